#include "File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PlatformPaths.h"

namespace {

const uint32 kOpenFlags = O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC | O_APPEND;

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
		if (result < 0)
			return done > 0 ? (ssize_t)done : status_from_errno(errno);
		if (result == 0)
			break;
		done += (size_t)result;
	}
	return (ssize_t)done;
}

} // namespace

BFile::BFile(const char* path, uint32 openMode)
{
	SetTo(path, openMode);
}

BFile::BFile(const entry_ref* ref, uint32 openMode)
{
	SetTo(ref, openMode);
}

status_t BFile::SetTo(const char* path, uint32 openMode)
{
	Unset();
	if (path == nullptr || path[0] == '\0')
		return fStatus = B_BAD_VALUE;
	return _Open(PlatformPaths::Translate(path), openMode);
}

status_t BFile::SetTo(const entry_ref* ref, uint32 openMode)
{
	Unset();
	std::string path;
	status_t status = PlatformPaths::RefPath(ref, &path);
	if (status != B_OK)
		return fStatus = status;
	return _Open(path, openMode);
}

void BFile::Unset()
{
	BNode::Unset();
	fMode = 0;
}

bool BFile::IsReadable() const
{
	uint32 access = fMode & O_ACCMODE;
	return fStatus == B_OK && (access == O_RDONLY || access == O_RDWR);
}

bool BFile::IsWritable() const
{
	uint32 access = fMode & O_ACCMODE;
	return fStatus == B_OK && (access == O_WRONLY || access == O_RDWR);
}

status_t BFile::Sync()
{
	if (fStatus != B_OK)
		return fStatus;
	return fsync(fFd) == 0 ? B_OK : status_from_errno(errno);
}

ssize_t BFile::Read(void* buffer, size_t size)
{
	if (fStatus != B_OK)
		return fStatus;
	if (buffer == nullptr && size > 0)
		return B_BAD_VALUE;
	return Transfer(size, [&](size_t done) {
		return read(fFd, (char*)buffer + done, size - done);
	});
}

ssize_t BFile::Write(const void* buffer, size_t size)
{
	if (fStatus != B_OK)
		return fStatus;
	if (buffer == nullptr && size > 0)
		return B_BAD_VALUE;
	return Transfer(size, [&](size_t done) {
		return write(fFd, (const char*)buffer + done, size - done);
	});
}

ssize_t BFile::ReadAt(off_t position, void* buffer, size_t size)
{
	if (fStatus != B_OK)
		return fStatus;
	if (position < 0 || (buffer == nullptr && size > 0))
		return B_BAD_VALUE;
	return Transfer(size, [&](size_t done) {
		return pread(fFd, (char*)buffer + done, size - done, position + (off_t)done);
	});
}

ssize_t BFile::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (fStatus != B_OK)
		return fStatus;
	if (position < 0 || (buffer == nullptr && size > 0))
		return B_BAD_VALUE;
	return Transfer(size, [&](size_t done) {
		return pwrite(fFd, (const char*)buffer + done, size - done, position + (off_t)done);
	});
}

off_t BFile::Seek(off_t position, uint32 seekMode)
{
	if (fStatus != B_OK)
		return fStatus;
	if (seekMode != SEEK_SET && seekMode != SEEK_CUR && seekMode != SEEK_END)
		return B_BAD_VALUE;
	off_t result = lseek(fFd, position, (int)seekMode);
	return result < 0 ? status_from_errno(errno) : result;
}

off_t BFile::Position() const
{
	if (fStatus != B_OK)
		return fStatus;
	off_t result = lseek(fFd, 0, SEEK_CUR);
	return result < 0 ? status_from_errno(errno) : result;
}

status_t BFile::SetSize(off_t size)
{
	if (fStatus != B_OK)
		return fStatus;
	if (size < 0)
		return B_BAD_VALUE;
	return ftruncate(fFd, size) == 0 ? B_OK : status_from_errno(errno);
}

status_t BFile::GetSize(off_t* size) const
{
	return BNode::GetSize(size);
}

status_t BFile::_Open(const std::string& path, uint32 openMode)
{
	// O_NONBLOCK keeps the open itself from waiting for a FIFO's other end;
	// no FIFO is kept, and for a regular file the flag is cleared again.
	int flags = (int)(openMode & kOpenFlags) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
	int fd = open(path.c_str(), flags, 0666);
	if (fd < 0) {
		// A FIFO without a reader, or a socket, as the file system says.
		return fStatus = errno == ENXIO ? B_BAD_VALUE : status_from_errno(errno);
	}
	struct stat st;
	status_t status = B_OK;
	if (fstat(fd, &st) != 0)
		status = status_from_errno(errno);
	else if (S_ISDIR(st.st_mode))
		status = B_IS_A_DIRECTORY;
	else if (!S_ISREG(st.st_mode))
		status = B_BAD_VALUE;
	else if (fcntl(fd, F_SETFL, (int)(openMode & O_APPEND)) != 0)
		status = status_from_errno(errno);
	if (status != B_OK) {
		close(fd);
		return fStatus = status;
	}
	_Adopt(fd, path);
	fMode = openMode;
	return B_OK;
}
