#pragma once

// IBusDaemon: a real IBus daemon for the tests of input methods, started
// its default way but on a session bus of its own, with its home (and so
// its settings and the file that gives its address) in the sandbox, for
// the X display in DISPLAY. Optionally an X input method server of IBus
// under another name, as another input method's server would be.

#include <string>
#include <sys/types.h>

class IBusDaemon {
public:
	IBusDaemon() = default;
	~IBusDaemon() { Stop(); }
	IBusDaemon(const IBusDaemon&) = delete;
	IBusDaemon& operator=(const IBusDaemon&) = delete;

	// Starts it with `engine` selected (e.g. "m17n:ru:translit"), and the
	// X server named `ximName` when not empty; empty when it runs, or why
	// it does not (missing packages among others).
	std::string Start(const std::string& home, const std::string& engine,
		const std::string& ximName = std::string());
	// The X server named `ximName` for the daemon that runs, started later
	// than the daemon; empty when it was started.
	std::string StartXim(const std::string& ximName);
	void Stop();

	pid_t DaemonPid() const { return fDaemon; }

private:
	std::string fHome;
	pid_t fBus = -1;
	pid_t fDaemon = -1;
	pid_t fXim = -1;
};
