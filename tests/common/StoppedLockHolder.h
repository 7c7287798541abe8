#pragma once

// StoppedLockHolder: another process that takes the exclusive flock of a
// file or directory and then stops (SIGSTOP), as a suspended or hung
// program would: it never lets go until the holder object goes, which
// kills it. Used from one thread of a test.

#include <string>
#include <sys/types.h>

class StoppedLockHolder {
public:
	// Fails the test when the lock cannot be taken or the process does
	// not stop.
	explicit StoppedLockHolder(const std::string& path);
	~StoppedLockHolder();
	StoppedLockHolder(const StoppedLockHolder&) = delete;
	StoppedLockHolder& operator=(const StoppedLockHolder&) = delete;

	pid_t Pid() const { return fPid; }

private:
	pid_t fPid = -1;
};
