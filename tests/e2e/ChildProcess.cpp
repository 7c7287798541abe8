/*
 * Spawns a child program and gathers what it writes through non-blocking pipes. Start merges the
 * environment, wires the descriptors and spawns; Wait then alternates between checking for the
 * child's end and draining the pipes into strings, so the collected text is complete only after
 * Wait succeeds. A positive fPid means a child not yet reaped, which the destructor must still
 * kill.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "WaitFor.h"

extern char** environ;

ChildProcess::~ChildProcess()
{
	// The guard matters: kill with a pid of -1 would signal every process this user may signal.
	// The waitpid after it reaps the child, so no zombie stays.
	if (fPid > 0) {
		kill(fPid, SIGKILL);
		waitpid(fPid, nullptr, 0);
	}
	for (int fd : {fOutputFd, fErrorsFd}) {
		if (fd >= 0)
			close(fd);
	}
}

// The read end of a pipe whose write end goes to the child's descriptor
// `target`; -1 when no pipe can be made.
static int CollectInto(posix_spawn_file_actions_t* actions, int target, int* childEnd)
{
	int pipeFds[2];
	// Close-on-exec keeps both pipe ends out of spawned programs; the copy that dup2 makes at
	// `target` lacks the flag and survives the exec.
	if (pipe2(pipeFds, O_CLOEXEC) != 0)
		return -1;
	posix_spawn_file_actions_adddup2(actions, pipeFds[1], target);
	*childEnd = pipeFds[1];
	// An empty pipe then ends a read at once instead of blocking ReadOutput past Wait's timeout.
	fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
	return pipeFds[0];
}

bool ChildProcess::Start(const std::vector<std::string>& argv,
	const std::vector<std::string>& environment, bool collectOutput, std::string* error)
{
	return Start(argv, environment, collectOutput, false, error);
}

bool ChildProcess::Start(const std::vector<std::string>& argv,
	const std::vector<std::string>& environment, bool collectOutput, bool collectErrors,
	std::string* error)
{
	// Later settings replace earlier ones of the same name.
	std::map<std::string, std::string> settings;
	for (char** entry = environ; *entry != nullptr; entry++) {
		const std::string setting(*entry);
		settings[setting.substr(0, setting.find('='))] = setting;
	}
	for (const std::string& setting : environment)
		settings[setting.substr(0, setting.find('='))] = setting;

	std::vector<char*> args;
	for (const std::string& arg : argv)
		args.push_back(const_cast<char*>(arg.c_str()));
	args.push_back(nullptr);
	// These pointers lead into the strings of `settings`, which must stay unchanged until the
	// spawn.
	std::vector<char*> env;
	for (auto& [name, setting] : settings)
		env.push_back(setting.data());
	env.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	int childEnds[2] = {-1, -1};
	if (collectOutput)
		fOutputFd = CollectInto(&actions, 1, &childEnds[0]);
	if (collectErrors)
		fErrorsFd = CollectInto(&actions, 2, &childEnds[1]);
	const bool piped = (!collectOutput || fOutputFd >= 0) && (!collectErrors || fErrorsFd >= 0);
	const int result
		= piped ? posix_spawnp(&fPid, args[0], &actions, nullptr, args.data(), env.data()) : errno;
	posix_spawn_file_actions_destroy(&actions);
	// The child has its own copies by now; while ours stayed open, the read ends would never reach
	// end of file.
	for (int fd : childEnds) {
		if (fd >= 0)
			close(fd);
	}
	// posix_spawnp returns its error number and may leave fPid unspecified, so it is reset for
	// Wait and the destructor.
	if (result != 0) {
		fPid = -1;
		*error = strerror(result);
		return false;
	}
	return true;
}

void ChildProcess::ReadOutput()
{
	char buffer[4096];
	ssize_t got;
	while (fOutputFd >= 0 && (got = read(fOutputFd, buffer, sizeof(buffer))) > 0)
		fOutput.append(buffer, size_t(got));
	while (fErrorsFd >= 0 && (got = read(fErrorsFd, buffer, sizeof(buffer))) > 0)
		fErrors.append(buffer, size_t(got));
}

bool ChildProcess::Wait(int timeoutMs, int* exitCode)
{
	if (fPid <= 0)
		return false;
	return WaitFor(
		[&] {
			int status = 0;
			// Checked before the read: once the child has ended, all it wrote is already in the
			// pipe, so the last read misses nothing.
			const pid_t ended = waitpid(fPid, &status, WNOHANG);
			ReadOutput();
			if (ended == fPid) {
				// The pid is reaped and may be reused, so the destructor must not signal it. A
				// child ended by SIGKILL (9) gives 137.
				fPid = -1;
				*exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
				return true;
			}
			// Wakes early when output comes, so a chatty child never fills
			// a pipe and stalls. A descriptor of -1 is passed over.
			pollfd ready[] = {{fOutputFd, POLLIN, 0}, {fErrorsFd, POLLIN, 0}};
			poll(ready, 2, 2);
			return false;
		},
		std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(0));
}

bool ChildProcess::Run(const std::vector<std::string>& argv,
	const std::vector<std::string>& environment, int timeoutMs, std::string* output)
{
	ChildProcess child;
	std::string error;
	int exitCode = -1;
	// After a timeout the child is still running, and leaving this scope kills it.
	if (!child.Start(argv, environment, output != nullptr, &error)
		|| !child.Wait(timeoutMs, &exitCode))
		return false;
	if (output != nullptr)
		*output = child.Output();
	return exitCode == 0;
}

bool StartSessionBus(ChildProcess* bus, const std::string& socketPath,
	const std::vector<std::string>& environment, std::string* error)
{
	// With --nofork the daemon stays the direct child, so `bus` holds its pid and ends it.
	if (!bus->Start({"dbus-daemon", "--session", "--nofork", "--nopidfile",
						"--address=unix:path=" + socketPath},
			environment, false, error))
		return false;
	if (WaitFor([&] {
			return access(socketPath.c_str(), F_OK) == 0;
		}))
		return true;
	*error = "it never listened";
	return false;
}
