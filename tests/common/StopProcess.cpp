/*
 * Polls for the child's end every 10 ms, 300 times or about 3 seconds, before forcing it.
 */
#include "StopProcess.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

void StopProcess(pid_t pid)
{
	// For kill(), 0 and negative values mean groups of processes.
	if (pid <= 0)
		return;
	kill(pid, SIGTERM);
	for (int waited = 0; waited < 300; waited++) {
		if (waitpid(pid, nullptr, WNOHANG) == pid)
			return;
		usleep(10000);
	}
	kill(pid, SIGKILL);
	waitpid(pid, nullptr, 0);
}
