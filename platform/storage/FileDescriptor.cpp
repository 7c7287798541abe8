#include "FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include "OS.h"

namespace {

// Close-on-exec keeps descriptors out of programs started later, and O_NOCTTY stops a terminal
// from becoming the controlling one.
const int kAlways = O_CLOEXEC | O_NOCTTY;

// Runs one read or write call until size bytes are done, the file ends or
// an error comes, retrying interruptions.
template <typename Call>
ssize_t Transfer(size_t size, Call call)
{
	size_t done = 0;
	while (done < size) {
		ssize_t result = call(done);
		if (result < 0 && errno == EINTR)
			continue;
		// Bytes already moved take precedence over the error: if 60 of 100 are done when a call
		// fails, the result is 60, not the status.
		if (result < 0)
			return done > 0 ? (ssize_t)done : status_from_errno(errno);
		if (result == 0)
			break;
		done += (size_t)result;
	}
	return (ssize_t)done;
}

status_t RegularOnly(int fd)
{
	struct stat st;
	if (fstat(fd, &st) != 0)
		return status_from_errno(errno);
	if (S_ISDIR(st.st_mode))
		return B_IS_A_DIRECTORY;
	return S_ISREG(st.st_mode) ? B_OK : B_BAD_VALUE;
}

} // namespace

status_t FileDescriptor::OpenFile(const std::string& path, int flags, mode_t mode)
{
	Reset();
	// O_NONBLOCK keeps the open itself from waiting for a FIFO's other end
	// or a device; what is opened so is looked at before anything is read.
	int fd = open(path.c_str(), flags | kAlways | O_NONBLOCK, mode);
	if (fd < 0) {
		// A FIFO without a reader, or a socket, as the file system says.
		return errno == ENXIO ? B_BAD_VALUE : status_from_errno(errno);
	}
	// Stored before the checks, so that the Reset on failure closes it.
	Reset(fd);
	status_t status = RegularOnly(fd);
	// O_NONBLOCK was only for the open; it is removed again unless the caller asked for it.
	if (status == B_OK && (flags & O_NONBLOCK) == 0) {
		int current = fcntl(fd, F_GETFL);
		if (current < 0 || fcntl(fd, F_SETFL, current & ~O_NONBLOCK) != 0)
			status = status_from_errno(errno);
	}
	// The status was taken from errno before this, as the close inside Reset may change errno.
	if (status != B_OK)
		Reset();
	return status;
}

status_t FileDescriptor::OpenNode(const std::string& path, bool* pathOnly)
{
	Reset();
	*pathOnly = false;
	int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | kAlways);
	if (fd < 0 && (errno == EACCES || errno == EPERM || errno == ENXIO)) {
		fd = open(path.c_str(), O_PATH | O_CLOEXEC);
		*pathOnly = fd >= 0;
	}
	return Take(fd);
}

status_t FileDescriptor::OpenDirectory(const std::string& path, int flags)
{
	Reset();
	// O_DIRECTORY refuses anything else before it is opened.
	return Take(open(path.c_str(), O_RDONLY | flags | O_DIRECTORY | kAlways));
}

status_t FileDescriptor::OpenUnnamed(const std::string& directory, mode_t mode)
{
	Reset();
	const int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | kAlways, mode);
	if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR))
		return B_NOT_SUPPORTED;
	return Take(fd);
}

status_t FileDescriptor::OpenMemory(const char* name)
{
	Reset();
	return Take(memfd_create(name, MFD_CLOEXEC));
}

void FileDescriptor::Reset(int fd)
{
	// Setting the same descriptor again must not close it.
	if (fFd >= 0 && fFd != fd)
		close(fFd);
	fFd = fd;
}

status_t FileDescriptor::Take(int fd)
{
	if (fd < 0)
		return status_from_errno(errno);
	Reset(fd);
	return B_OK;
}

status_t FileDescriptor::Close()
{
	// Released before the close, because Linux frees the number even when close reports an error;
	// a second close could hit a descriptor opened since.
	int fd = Release();
	if (fd < 0)
		return B_OK;
	return close(fd) == 0 ? B_OK : status_from_errno(errno);
}

status_t FileDescriptor::Lock() const
{
	// flock has no timed form: tries without waiting, with naps that grow
	// from a millisecond, so a lock let go at once costs little.
	const bigtime_t deadline = system_time() + kLockWait;
	bigtime_t nap = 1000;
	while (flock(fFd, LOCK_EX | LOCK_NB) != 0) {
		if (errno != EWOULDBLOCK && errno != EINTR)
			return status_from_errno(errno);
		const bigtime_t left = deadline - system_time();
		if (left <= 0)
			return B_TIMED_OUT;
		snooze(std::min(nap, left));
		nap = std::min<bigtime_t>(nap * 2, 50000);
	}
	return B_OK;
}

status_t FileDescriptor::Unlock() const
{
	return flock(fFd, LOCK_UN) == 0 ? B_OK : status_from_errno(errno);
}

ssize_t FileDescriptor::ReadAll(void* buffer, size_t size) const
{
	return Transfer(size, [&](size_t done) {
		return read(fFd, (char*)buffer + done, size - done);
	});
}

ssize_t FileDescriptor::ReadAllAt(off_t position, void* buffer, size_t size) const
{
	return Transfer(size, [&](size_t done) {
		// The offset advances with the bytes done: from position 10, after 4 bytes, the next call
		// reads at 14.
		return pread(fFd, (char*)buffer + done, size - done, position + (off_t)done);
	});
}

ssize_t FileDescriptor::WriteAll(const void* buffer, size_t size) const
{
	return Transfer(size, [&](size_t done) {
		return write(fFd, (const char*)buffer + done, size - done);
	});
}

ssize_t FileDescriptor::WriteAllAt(off_t position, const void* buffer, size_t size) const
{
	return Transfer(size, [&](size_t done) {
		return pwrite(fFd, (const char*)buffer + done, size - done, position + (off_t)done);
	});
}
