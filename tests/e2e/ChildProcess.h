#pragma once

// ChildProcess: one program started by a test, with its standard input
// from /dev/null and, when asked, its standard output and standard error
// collected. Waits are
// bounded, and a child still running when the object goes is killed, so a
// hung program fails its test instead of outliving it. Used from one
// thread.

#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
public:
	ChildProcess() = default;
	~ChildProcess();
	ChildProcess(const ChildProcess&) = delete;
	ChildProcess& operator=(const ChildProcess&) = delete;

	// Starts argv[0], a path or a name found on PATH, with this process's
	// environment and the "NAME=value" settings of `environment` on top.
	// False (with errno's text in *error) when it cannot be started.
	bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
		bool collectOutput, std::string* error);
	// As above, with standard error collected too, apart from the output.
	bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
		bool collectOutput, bool collectErrors, std::string* error);

	// Waits up to timeoutMs for the child to end. True when it ended; its
	// exit status, or 128 + the signal that ended it, goes to *exitCode.
	bool Wait(int timeoutMs, int* exitCode);

	pid_t Pid() const { return fPid; }
	// What the child wrote to standard output, once Wait has returned true.
	const std::string& Output() const { return fOutput; }
	// What it wrote to standard error, likewise.
	const std::string& Errors() const { return fErrors; }

	// Runs a program to its end: true when it ended within timeoutMs with
	// status 0. Its output goes to *output when that is given.
	static bool Run(const std::vector<std::string>& argv,
		const std::vector<std::string>& environment, int timeoutMs, std::string* output = nullptr);

private:
	void ReadOutput();

	pid_t fPid = -1;
	int fOutputFd = -1;
	int fErrorsFd = -1;
	std::string fOutput;
	std::string fErrors;
};

// Starts a private session bus as `bus`, listening on the socket at
// `socketPath`, with the environment's settings on top of this process's,
// and waits until it listens; false, with why in *error, when it does not.
bool StartSessionBus(ChildProcess* bus, const std::string& socketPath,
	const std::vector<std::string>& environment, std::string* error);
