#include "IBusDaemon.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "CommandOutput.h"
#include "OnPath.h"
#include "WaitFor.h"

namespace {

const char* const kXimServer = "/usr/libexec/ibus-x11";

// Ends a process that a script started, and the ones it started in turn
// (a daemon leads a group of its own); a stopped one is woken to hear it.
void End(pid_t pid, bool group)
{
	if (pid <= 0)
		return;
	const pid_t target = group ? -pid : pid;
	kill(target, SIGCONT);
	if (kill(target, SIGTERM) != 0 && group)
		kill(pid, SIGTERM);
}

// Whether a process has ended; what a script left behind may stay a
// zombie, as nobody reaps it.
bool Ended(pid_t pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string line;
	std::getline(stat, line);
	const size_t name = line.rfind(')');
	return name == std::string::npos || name + 2 >= line.size() || line[name + 2] == 'Z';
}

// Why the X input method server cannot be started; empty when it can.
std::string MissingXimServer()
{
	return access(kXimServer, X_OK) == 0
		? std::string()
		: std::string(kXimServer) + " (Debian's ibus) is the X input method server";
}

// The lines of a script that set its environment to the daemon's.
std::string Environment(const std::string& home)
{
	return "export HOME=" + ShellQuoted(home) + " XDG_CONFIG_HOME=" + ShellQuoted(home)
		+ "/.config XDG_CACHE_HOME=" + ShellQuoted(home) + "/.cache\n"
		+ "unset IBUS_ADDRESS XMODIFIERS\n";
}

} // namespace

std::string IBusDaemon::Start(
	const std::string& home, const std::string& engine, const std::string& ximName)
{
	if (!OnPath("ibus-daemon") || !OnPath("ibus") || !OnPath("dbus-daemon"))
		return "ibus-daemon, ibus and dbus-daemon (Debian's ibus, dbus-daemon) run the input "
			   "method";
	if (!ximName.empty() && !MissingXimServer().empty())
		return MissingXimServer();
	// Prints the session bus's pid, the daemon's and whether the engine
	// was selected, one a line.
	std::string script = Environment(home)
		+ "mkdir -p \"$HOME\" && cd \"$HOME\" || exit 1\n"
		  "dbus-daemon --session --fork --print-address=1 --print-pid=1 > bus.txt "
		  "2>/dev/null || exit 1\n"
		  "export DBUS_SESSION_BUS_ADDRESS=\"$(sed -n 1p bus.txt)\"\n"
		  "sed -n 2p bus.txt\n"
		  "ibus-daemon --daemonize --panel disable --replace </dev/null >/dev/null 2>&1\n"
		  "ok=0\n"
		  "for i in $(seq 100); do\n"
		  "  ibus engine "
		+ ShellQuoted(engine)
		+ " >/dev/null 2>&1\n"
		  "  [ \"$(ibus engine 2>/dev/null)\" = "
		+ ShellQuoted(engine)
		+ " ] && ok=1 && break\n"
		  "  sleep 0.05\n"
		  "done\n"
		  "sed -n 's/^IBUS_DAEMON_PID=//p' \"$XDG_CONFIG_HOME\"/ibus/bus/* | head -n 1\n";
	script += "echo $ok\n";
	std::istringstream lines(CommandOutput("sh -c " + ShellQuoted(script)));
	long bus = 0;
	long daemon = 0;
	int ok = 0;
	lines >> bus >> daemon >> ok;
	fHome = home;
	fBus = pid_t(bus);
	fDaemon = pid_t(daemon);
	if (fBus <= 0 || fDaemon <= 0) {
		Stop();
		return "the IBus daemon did not start";
	}
	if (ok != 1) {
		Stop();
		return "the engine " + engine + " (Debian's ibus-m17n and m17n-db) is not there";
	}
	return ximName.empty() ? std::string() : StartXim(ximName);
}

std::string IBusDaemon::StartXim(const std::string& ximName)
{
	if (fDaemon <= 0)
		return "no IBus daemon runs";
	if (!MissingXimServer().empty())
		return MissingXimServer();
	const std::string script = Environment(fHome)
		+ "export DBUS_SESSION_BUS_ADDRESS=\"$(sed -n 1p \"$HOME\"/bus.txt)\"\n" + kXimServer
		+ " --server-name=" + ShellQuoted(ximName) + " </dev/null >/dev/null 2>&1 &\necho $!\n";
	fXim = pid_t(atol(CommandOutput("sh -c " + ShellQuoted(script)).c_str()));
	return fXim > 0 ? std::string() : "the X input method server did not start";
}

void IBusDaemon::Stop()
{
	// The X server exits from inside its handler of SIGTERM, which can hang
	// it for good while it still holds its name on the display: the next
	// server of that name could not take it, and a window would speak to
	// the hung one. It is killed outright, and gone before the rest ends.
	if (fXim > 0) {
		kill(fXim, SIGKILL);
		WaitFor([&] {
			return Ended(fXim);
		});
	}
	End(fDaemon, true);
	End(fBus, false);
	fXim = fBus = fDaemon = -1;
}
