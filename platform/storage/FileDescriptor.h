#pragma once

// FileDescriptor: one descriptor, owned: it is closed when the object goes
// or takes another. Every descriptor the storage kit opens by a path comes
// from here, close-on-exec and never the controlling terminal, and no open
// waits on what stands at the path: where a regular file is expected, a
// FIFO, a socket or a device is refused at once (B_BAD_VALUE) and a
// directory with B_IS_A_DIRECTORY. Movable, not copyable; one thread uses
// it at a time.

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "SupportDefs.h"

class FileDescriptor {
public:
	FileDescriptor() = default;
	~FileDescriptor() { Reset(); }
	FileDescriptor(FileDescriptor&& other) noexcept : fFd(other.Release()) {}
	FileDescriptor& operator=(FileDescriptor&& other) noexcept
	{
		Reset(other.Release());
		return *this;
	}
	FileDescriptor(const FileDescriptor&) = delete;
	FileDescriptor& operator=(const FileDescriptor&) = delete;

	// A regular file, with open's flags and mode; O_NONBLOCK is used for
	// the open alone and cleared again.
	status_t OpenFile(const std::string& path, int flags, mode_t mode = 0666);
	// Whatever stands at path, for its attributes: opened for reading
	// without blocking (and left non-blocking), or as a bare O_PATH where
	// reading is refused.
	status_t OpenNode(const std::string& path, bool* pathOnly);
	// A directory, for reading or (with O_PATH in flags) as a place.
	status_t OpenDirectory(const std::string& path, int flags = 0);
	// A regular file without a name in directory, for reading and
	// writing; B_NOT_SUPPORTED where the file system cannot make one.
	status_t OpenUnnamed(const std::string& directory, mode_t mode = 0666);
	// A file in memory alone, for reading and writing: no file system can
	// hold up what is written to it.
	status_t OpenMemory(const char* name);

	int Get() const { return fFd; }
	bool IsOpen() const { return fFd >= 0; }
	int Release()
	{
		int fd = fFd;
		fFd = -1;
		return fd;
	}
	void Reset(int fd = -1);
	// Closes it, with close's answer.
	status_t Close();
	// The exclusive advisory lock (flock) on the open file, waited for up to
	// kLockWait while another descriptor holds it, then B_TIMED_OUT: a
	// holder that stopped or hangs must not hold up its waiters for ever.
	// Unlock(), or closing, gives it up.
	static constexpr bigtime_t kLockWait = 1000000;
	status_t Lock() const;
	status_t Unlock() const;

	// Each goes on until size bytes are done, the file ends or an error
	// comes, retrying interruptions: the count of bytes done, or a
	// negative status when an error came before any. The forms without a
	// position move the file's position.
	ssize_t ReadAll(void* buffer, size_t size) const;
	ssize_t ReadAllAt(off_t position, void* buffer, size_t size) const;
	ssize_t WriteAll(const void* buffer, size_t size) const;
	ssize_t WriteAllAt(off_t position, const void* buffer, size_t size) const;

private:
	// Owns fd, what an open call gave: the call's errno where it failed.
	status_t Take(int fd);

	int fFd = -1;
};
