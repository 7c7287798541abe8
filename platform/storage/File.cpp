/*
 * Opens regular files and passes reads, writes and seeks on to the descriptor once fStatus and the
 * arguments have been checked. Both SetTo overloads close the former file and go through OpenFile,
 * which hands the new descriptor over with Adopt and keeps the open mode in fMode. Replace saves a
 * whole file by another route: it fills a temporary in the target's directory, flushes it and
 * renames it over the target. The helpers at the top give that temporary its name and clear away
 * those of dead processes.
 */
#include "File.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PlatformPaths.h"

namespace {

const char kTemporarySuffix[] = ".tmp";

// Whether name is "leaf.PID.tmp" or "leaf.PID.TID.tmp"; pid gets PID.
bool IsTemporaryOf(const char* name, const std::string& leaf, pid_t* pid)
{
	// For leaf "a.txt", both "a.txt.812.tmp" and "a.txt.812.813.tmp" match with pid 812, while
	// "a.txt.bak" fails for want of a number.
	if (strncmp(name, leaf.c_str(), leaf.size()) != 0 || name[leaf.size()] != '.')
		return false;
	const char* at = name + leaf.size() + 1;
	char* end;
	long number = strtol(at, &end, 10);
	// strtol would accept leading spaces and a sign, so the first character must be a digit. Zero
	// is refused because kill with pid 0 addresses the caller's own process group.
	if (end == at || *at < '0' || *at > '9' || number <= 0)
		return false;
	if (*end == '.' && end[1] >= '0' && end[1] <= '9')
		strtol(end + 1, &end, 10);
	*pid = (pid_t)number;
	return strcmp(end, kTemporarySuffix) == 0;
}

// Removes the temporaries of leaf in directory whose process is gone.
void RemoveStaleTemporaries(const std::string& directory, const std::string& leaf)
{
	// Cleaning up is optional: when the directory cannot be opened, the save goes on without it.
	FileDescriptor fd;
	if (fd.OpenDirectory(directory) != B_OK)
		return;
	DIR* dir = fdopendir(fd.Get());
	if (dir == nullptr)
		return;
	// The stream owns the descriptor now; the number stays usable for unlinkat until closedir.
	int dirFd = fd.Release();
	while (struct dirent* entry = readdir(dir)) {
		pid_t pid;
		// Signal 0 tests for the process without sending anything. Only ESRCH means it is gone;
		// EPERM means it exists under another user. This process is left out, as another of its
		// threads may be saving.
		if (IsTemporaryOf(entry->d_name, leaf, &pid) && pid != getpid() && kill(pid, 0) != 0
			&& errno == ESRCH) {
			unlinkat(dirFd, entry->d_name, 0);
		}
	}
	closedir(dir);
}

// Gives the unnamed file fd the name path.
status_t LinkUnnamed(int fd, const std::string& path)
{
	// The /proc entry is a link to the open file, so AT_SYMLINK_FOLLOW is needed to link the file
	// and not the entry.
	std::string proc = "/proc/self/fd/" + std::to_string(fd);
	if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
		return B_OK;
	// Without /proc, the descriptor itself (which needs a privilege).
	if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
		return B_OK;
	return status_from_errno(errno);
}

} // namespace

status_t BFile::Replace(const char* path, const std::function<status_t(BFile* file)>& write)
{
	std::string target = PlatformPaths::Translate(path);
	if (target.empty() || target == "/")
		return B_BAD_VALUE;
	size_t slash = target.rfind('/');
	std::string directory = slash == 0 ? "/" : target.substr(0, slash);
	std::string leaf = target.substr(slash + 1);
	status_t status = PlatformPaths::MakeDirectories(directory);
	if (status != B_OK)
		return status;
	RemoveStaleTemporaries(directory, leaf);

	// Process and thread number keep simultaneous saves apart: "/a/b" becomes "/a/b.812.813.tmp"
	// for process 812, thread 813. Being in the same directory, it can be renamed without crossing
	// file systems.
	std::string temporary = target + "." + std::to_string(getpid()) + "." + std::to_string(gettid())
		+ kTemporarySuffix;
	FileDescriptor fd;
	// Whatever the reason OpenUnnamed fails, the named temporary is tried instead; a real problem
	// with the directory shows up again there.
	bool unnamed = fd.OpenUnnamed(directory) == B_OK;
	if (!unnamed) {
		status = fd.OpenFile(temporary, O_RDWR | O_CREAT | O_TRUNC);
		if (status != B_OK)
			return status;
	}
	BFile file;
	file.Adopt(std::move(fd), temporary);
	// OpenFile is not used here, so the mode is set by hand; otherwise IsWritable would say no
	// inside write.
	file.fMode = B_READ_WRITE;
	status = write(&file);
	// The data must reach the device before the rename, or a crash could leave the target's name
	// on an incomplete file.
	if (status == B_OK)
		status = file.Sync();
	// Named only now, and only for the moment before the rename.
	bool named = !unnamed;
	if (status == B_OK && unnamed) {
		// Has to come before the close: an unnamed file vanishes with its last descriptor.
		status = LinkUnnamed(file.fFd.Get(), temporary);
		named = status == B_OK;
	}
	// Closed explicitly because an error reported by close must still stop the rename.
	if (status == B_OK)
		status = file.fFd.Close();
	file.Unset();
	if (status == B_OK && rename(temporary.c_str(), target.c_str()) != 0)
		status = status_from_errno(errno);
	if (status != B_OK && named)
		unlink(temporary.c_str());
	return status;
}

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
	return OpenFile(PlatformPaths::Translate(path), openMode);
}

status_t BFile::SetTo(const entry_ref* ref, uint32 openMode)
{
	Unset();
	std::string path;
	status_t status = PlatformPaths::RefPath(ref, &path);
	if (status != B_OK)
		return fStatus = status;
	return OpenFile(path, openMode);
}

void BFile::Unset()
{
	BNode::Unset();
	fMode = 0;
}

bool BFile::IsReadable() const
{
	// The access mode is a value to compare, not a set of bits: O_RDONLY is 0 on Linux and cannot
	// be tested with a mask alone.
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
	return fsync(fFd.Get()) == 0 ? B_OK : status_from_errno(errno);
}

ssize_t BFile::Read(void* buffer, size_t size)
{
	if (fStatus != B_OK)
		return fStatus;
	// A null buffer is fine for size 0, where ReadAll makes no call and returns 0.
	if (buffer == nullptr && size > 0)
		return B_BAD_VALUE;
	return fFd.ReadAll(buffer, size);
}

ssize_t BFile::Write(const void* buffer, size_t size)
{
	if (fStatus != B_OK)
		return fStatus;
	if (buffer == nullptr && size > 0)
		return B_BAD_VALUE;
	return fFd.WriteAll(buffer, size);
}

ssize_t BFile::ReadAt(off_t position, void* buffer, size_t size)
{
	if (fStatus != B_OK)
		return fStatus;
	if (position < 0 || (buffer == nullptr && size > 0))
		return B_BAD_VALUE;
	// Reads at the given offset and leaves the file position where it was, unlike Read.
	return fFd.ReadAllAt(position, buffer, size);
}

ssize_t BFile::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (fStatus != B_OK)
		return fStatus;
	if (position < 0 || (buffer == nullptr && size > 0))
		return B_BAD_VALUE;
	return fFd.WriteAllAt(position, buffer, size);
}

off_t BFile::Seek(off_t position, uint32 seekMode)
{
	if (fStatus != B_OK)
		return fStatus;
	if (seekMode != SEEK_SET && seekMode != SEEK_CUR && seekMode != SEEK_END)
		return B_BAD_VALUE;
	off_t result = lseek(fFd.Get(), position, (int)seekMode);
	return result < 0 ? status_from_errno(errno) : result;
}

off_t BFile::Position() const
{
	if (fStatus != B_OK)
		return fStatus;
	// Moving by 0 from the current position reports it without changing it.
	off_t result = lseek(fFd.Get(), 0, SEEK_CUR);
	return result < 0 ? status_from_errno(errno) : result;
}

status_t BFile::SetSize(off_t size)
{
	if (fStatus != B_OK)
		return fStatus;
	if (size < 0)
		return B_BAD_VALUE;
	// Growing the file adds bytes that read as zero; the file position does not move.
	return ftruncate(fFd.Get(), size) == 0 ? B_OK : status_from_errno(errno);
}

status_t BFile::GetSize(off_t* size) const
{
	return BNode::GetSize(size);
}

status_t BFile::OpenFile(const std::string& path, uint32 openMode)
{
	// Only these bits reach open. O_NONBLOCK is not among them, so FileDescriptor::OpenFile
	// switches the file back to blocking; fMode still keeps openMode as it was given.
	const uint32 kOpenFlags = O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC | O_APPEND;
	FileDescriptor fd;
	status_t status = fd.OpenFile(path, (int)(openMode & kOpenFlags));
	if (status != B_OK)
		return fStatus = status;
	Adopt(std::move(fd), path);
	fMode = openMode;
	return B_OK;
}
