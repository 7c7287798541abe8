/*
 * Ends a child by polling waitpid for three seconds after SIGTERM, then blocking on it after
 * SIGKILL.
 */
#include "StopProcess.h"

#include "WaitFor.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

void StopProcess(pid_t pid)
{
	if (pid <= 0)
		return;
	kill(pid, SIGTERM);
	if (WaitFor(
			[pid] {
				return waitpid(pid, nullptr, WNOHANG) == pid;
			},
			std::chrono::seconds(3)))
		return;
	kill(pid, SIGKILL);
	waitpid(pid, nullptr, 0);
}
