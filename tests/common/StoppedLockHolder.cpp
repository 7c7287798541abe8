#include "StoppedLockHolder.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

StoppedLockHolder::StoppedLockHolder(const std::string& path)
{
	const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		ADD_FAILURE() << "cannot open " << path;
		return;
	}
	// The child makes only async-signal-safe calls: the test may run threads.
	fPid = fork();
	if (fPid == 0) {
		if (flock(fd, LOCK_EX) != 0)
			_exit(1);
		raise(SIGSTOP);
		_exit(0);
	}
	close(fd);
	int status = 0;
	if (fPid < 0 || waitpid(fPid, &status, WUNTRACED) != fPid || !WIFSTOPPED(status)) {
		ADD_FAILURE() << "the lock holder did not take the lock of " << path << " and stop";
		fPid = -1;
	}
}

StoppedLockHolder::~StoppedLockHolder()
{
	if (fPid <= 0)
		return;
	// A stopped process takes only SIGKILL at once.
	kill(fPid, SIGKILL);
	waitpid(fPid, nullptr, 0);
}
