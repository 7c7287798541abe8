#include "File.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "OS.h"
#include "PlatformPaths.h"

namespace {

const char kTemporarySuffix[] = ".tmp";
const int32 kMaxLinks = 40;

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

// The temporaries of leaf in directory whose process is gone.
std::vector<std::string> StaleTemporaries(const std::string& directory, const std::string& leaf)
{
	std::vector<std::string> stale;
	FileDescriptor fd;
	if (fd.OpenDirectory(directory) != B_OK)
		return stale;
	DIR* dir = fdopendir(fd.Get());
	if (dir == nullptr)
		return stale;
	fd.Release();
	while (struct dirent* entry = readdir(dir)) {
		pid_t pid;
		if (IsTemporaryOf(entry->d_name, leaf, &pid) && pid != getpid() && kill(pid, 0) != 0
			&& errno == ESRCH) {
			stale.push_back(PlatformPaths::Join(directory, entry->d_name));
		}
	}
	closedir(dir);
	return stale;
}

// The file that path names, following links at its end (a relative one
// from the link's own directory); *link tells whether there was one.
status_t FollowLinks(std::string* path, bool* link)
{
	*link = false;
	for (int32 depth = 0; depth < kMaxLinks; depth++) {
		char target[PATH_MAX];
		const ssize_t length = readlink(path->c_str(), target, sizeof(target));
		if (length < 0)
			return errno == EINVAL || errno == ENOENT ? B_OK : status_from_errno(errno);
		if ((size_t)length == sizeof(target))
			return B_NAME_TOO_LONG;
		*link = true;
		const std::string next(target, (size_t)length);
		*path = next[0] == '/' ? next : path->substr(0, path->rfind('/') + 1) + next;
	}
	return B_LINK_LIMIT;
}

// What a replacement does on the file system, worked out before it starts
// so that a process of its own can carry it out: forked from one with
// threads, that process may make system calls only.
struct Commit {
	std::vector<std::string> directories;
	std::vector<std::string> stale;
	std::string directory;
	std::string target;
	std::string temporary;
	// The new contents, a file in memory that the caller's BFile owns;
	// none to make an empty file.
	const FileDescriptor* contents = nullptr;
	mode_t mode = 0666;
	// The mode is that of the file replaced, kept whatever the umask says.
	bool keepMode = false;
};

// Gives the unnamed file fd the name path.
status_t LinkUnnamed(int fd, const std::string& path)
{
	// The number is written without the C library's formatting, which a
	// forked child may not use.
	char proc[32] = "/proc/self/fd/";
	char digits[12];
	int32 count = 0;
	for (int number = fd; count == 0 || number > 0; number /= 10)
		digits[count++] = char('0' + number % 10);
	size_t at = strlen(proc);
	while (count > 0)
		proc[at++] = digits[--count];
	proc[at] = '\0';
	if (linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
		return B_OK;
	// Without /proc, the descriptor itself (which needs a privilege).
	if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
		return B_OK;
	return status_from_errno(errno);
}

status_t CopyContents(const FileDescriptor& from, const FileDescriptor& to)
{
	char buffer[16384];
	for (off_t position = 0;;) {
		const ssize_t read = from.ReadAllAt(position, buffer, sizeof(buffer));
		if (read <= 0)
			return read == 0 ? B_OK : (status_t)read;
		const ssize_t written = to.WriteAll(buffer, (size_t)read);
		if (written != read)
			return written < 0 ? (status_t)written : B_IO_ERROR;
		position += read;
	}
}

// The contents into the open temporary, flushed to its device and renamed
// over the target; *named tells whether the temporary has a name that a
// failure must take away again.
status_t WriteAndRename(const Commit& commit, FileDescriptor* fd, bool unnamed, bool* named)
{
	*named = !unnamed;
	if (commit.keepMode && fchmod(fd->Get(), commit.mode) != 0)
		return status_from_errno(errno);
	status_t status = CopyContents(*commit.contents, *fd);
	if (status != B_OK)
		return status;
	if (fsync(fd->Get()) != 0)
		return status_from_errno(errno);
	// Named only now, and only for the moment before the rename.
	if (unnamed) {
		status = LinkUnnamed(fd->Get(), commit.temporary);
		if (status != B_OK)
			return status;
		*named = true;
	}
	status = fd->Close();
	if (status != B_OK)
		return status;
	if (rename(commit.temporary.c_str(), commit.target.c_str()) != 0)
		return status_from_errno(errno);
	return B_OK;
}

status_t Carry(const Commit& commit)
{
	for (const std::string& directory : commit.directories) {
		status_t status = PlatformPaths::MakeDirectory(directory, 0700);
		if (status != B_OK)
			return status;
	}
	// Without contents, the file is only made, empty, unless one is there.
	if (commit.contents == nullptr) {
		FileDescriptor made;
		const status_t status = made.OpenFile(commit.target, O_RDWR | O_CREAT, commit.mode);
		if (status != B_OK)
			return status;
		return made.Close();
	}
	for (const std::string& stale : commit.stale)
		unlink(stale.c_str());

	FileDescriptor fd;
	const bool unnamed = fd.OpenUnnamed(commit.directory, commit.mode) == B_OK;
	if (!unnamed) {
		const status_t opened
			= fd.OpenFile(commit.temporary, O_RDWR | O_CREAT | O_TRUNC, commit.mode);
		if (opened != B_OK)
			return opened;
	}
	bool named = false;
	const status_t status = WriteAndRename(commit, &fd, unnamed, &named);
	if (status != B_OK && named)
		unlink(commit.temporary.c_str());
	return status;
}

// Carries the commit out in a child process and waits up to timeout for
// it, so that a file system that is frozen or whose writes hang holds that
// process and never the caller: no process can end while one of its threads waits
// on such a file system. A child out of time is killed; it ends when the
// file system lets it go, leaving the old file or, when its rename was
// under way, the new one, and stays unreaped until the caller's process
// ends, since waiting for it is what the timeout spares the caller.
// Carried out here when no process can be made.
status_t CarryAside(const Commit& commit, bigtime_t timeout)
{
	void* shared = mmap(
		nullptr, sizeof(status_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (shared == MAP_FAILED)
		return Carry(commit);
	volatile status_t* result = static_cast<status_t*>(shared);
	*result = B_ERROR;
	const pid_t parent = getpid();
	const pid_t child = fork();
	if (child == 0) {
		// Given up with the thread that waits for it, even when that thread
		// ends with the process before the wait is over.
		if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
			_exit(0);
		// Nothing of the caller's but the contents stays open in it: a
		// child that outlives the caller must not keep its display
		// connection or its pipes.
		const int contents = commit.contents != nullptr ? commit.contents->Get() : -1;
		if (contents > 0)
			close_range(0, (unsigned)contents - 1, 0);
		close_range((unsigned)std::max(contents + 1, 0), ~0U, 0);
		*result = Carry(commit);
		_exit(0);
	}
	status_t status;
	if (child < 0) {
		status = Carry(commit);
	} else {
		int ended = 0;
		// The writer is a child process as a shell is; the wait serves both.
		status = wait_for_shell(child, timeout, &ended);
		if (status == B_TIMED_OUT) {
			kill(child, SIGKILL);
			waitpid(child, nullptr, WNOHANG);
		} else if (status == B_OK) {
			status = WIFEXITED(ended) ? *result : B_INTERRUPTED;
		}
	}
	munmap(shared, sizeof(status_t));
	return status;
}

// Works out the commit that replaces or makes the file at path, up to its
// contents; *exists tells whether a file stands there.
status_t Prepare(const char* path, mode_t mode, Commit* commit, bool* exists)
{
	commit->target = PlatformPaths::Translate(path);
	if (commit->target.empty() || commit->target == "/")
		return B_BAD_VALUE;
	bool link;
	status_t status = FollowLinks(&commit->target, &link);
	if (status != B_OK)
		return status;
	size_t slash = commit->target.rfind('/');
	commit->directory = slash == 0 ? "/" : commit->target.substr(0, slash);
	// A link's own directory is there; where it points is its business.
	if (!link) {
		status = PlatformPaths::MissingDirectories(commit->directory, &commit->directories);
		if (status != B_OK)
			return status;
	}
	commit->temporary = commit->target + "." + std::to_string(getpid()) + "."
		+ std::to_string(gettid()) + kTemporarySuffix;
	struct stat st;
	*exists = lstat(commit->target.c_str(), &st) == 0;
	commit->keepMode = *exists && S_ISREG(st.st_mode);
	commit->mode = commit->keepMode ? st.st_mode & 07777 : mode;
	return B_OK;
}

} // namespace

status_t BFile::Replace(const char* path, const std::function<status_t(BFile* file)>& write,
	mode_t mode, bigtime_t timeout)
{
	Commit commit;
	bool exists;
	status_t status = Prepare(path, mode, &commit, &exists);
	if (status != B_OK)
		return status;
	const std::string leaf = commit.target.substr(commit.target.rfind('/') + 1);
	commit.stale = StaleTemporaries(commit.directory, leaf);
	// This thread's own name goes too: only a writer of this thread's that
	// was killed out of time can have left it, and while it stands no
	// later save of the thread could give its temporary that name.
	commit.stale.push_back(commit.temporary);

	FileDescriptor contents;
	status = contents.OpenMemory(leaf.c_str());
	if (status != B_OK)
		return status;
	BFile file;
	file.Adopt(std::move(contents), commit.target);
	file.fMode = B_READ_WRITE;
	status = write(&file);
	if (status != B_OK)
		return status;
	commit.contents = &file.fFd;
	return CarryAside(commit, timeout);
}

status_t BFile::Create(const char* path, mode_t mode, bigtime_t timeout)
{
	Commit commit;
	bool exists;
	status_t status = Prepare(path, mode, &commit, &exists);
	if (status != B_OK || exists)
		return status;
	return CarryAside(commit, timeout);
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
