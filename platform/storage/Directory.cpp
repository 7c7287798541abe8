/*
 * Opens a directory by its canonical path and hands out its entries one by one. Both SetTo
 * overloads first drop the old state and then go through SetToReal, which sets fStatus to B_OK as
 * its last step; the other methods test fStatus before they touch the stream. GetNextRef,
 * GetNextEntry and CountEntries all read through NextEntry and so share one position, which Rewind
 * puts back to the start. create_directory stands apart and uses no BDirectory.
 */
#include "Directory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DirectoryTable.h"
#include "FileDescriptor.h"
#include "Entry.h"
#include "PlatformPaths.h"

BDirectory::BDirectory(const char* path)
{
	SetTo(path);
}

BDirectory::BDirectory(const entry_ref* ref)
{
	SetTo(ref);
}

BDirectory::~BDirectory()
{
	Unset();
}

status_t BDirectory::SetTo(const char* path)
{
	Unset();
	if (path == nullptr || path[0] == '\0')
		return fStatus = B_BAD_VALUE;
	return SetToReal(PlatformPaths::Translate(path));
}

status_t BDirectory::SetTo(const entry_ref* ref)
{
	Unset();
	std::string path;
	status_t status = PlatformPaths::RefPath(ref, &path);
	if (status != B_OK)
		return fStatus = status;
	return SetToReal(path);
}

// closedir also closes the descriptor, which the stream took over in SetToReal. Clearing fDir
// makes a second call harmless.
void BDirectory::Unset()
{
	if (fDir != nullptr)
		closedir(fDir);
	fDir = nullptr;
	fPath.clear();
	fDevice = -1;
	fNode = -1;
	fStatus = B_NO_INIT;
}

status_t BDirectory::GetEntry(BEntry* entry) const
{
	if (entry == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	return entry->SetToReal(fPath, false);
}

status_t BDirectory::GetNextRef(entry_ref* ref)
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	status_t status;
	struct dirent* dirent = NextEntry(&status);
	if (dirent == nullptr)
		return status;
	// The name is set first because that can fail; device and directory are written only after it
	// has worked.
	status = ref->set_name(dirent->d_name);
	if (status != B_OK)
		return status;
	ref->device = fDevice;
	ref->directory = fNode;
	return B_OK;
}

status_t BDirectory::GetNextEntry(BEntry* entry, bool traverse)
{
	if (entry == nullptr)
		return B_BAD_VALUE;
	status_t status;
	struct dirent* dirent = NextEntry(&status);
	if (dirent == nullptr)
		return status;

	// d_type comes with the directory read. A file system may leave it at DT_UNKNOWN, and then
	// BEntry has to ask with lstat when the answer matters.
	BEntry::LinkHint hint = BEntry::LinkHint::kNotLink;
	if (dirent->d_type == DT_LNK)
		hint = BEntry::LinkHint::kLink;
	else if (dirent->d_type == DT_UNKNOWN)
		hint = BEntry::LinkHint::kUnknown;
	status = entry->SetInDirectory(fPath, fDevice, fNode, dirent->d_name, traverse, hint);
	// Without traverse SetInDirectory just stores its arguments and succeeds, so a dangling link
	// comes out as itself with B_OK.
	if (status != B_OK && traverse)
		status = entry->SetInDirectory(fPath, fDevice, fNode, dirent->d_name, false, hint);
	return status;
}

status_t BDirectory::Rewind()
{
	if (fStatus != B_OK)
		return fStatus;
	rewinddir(fDir);
	return B_OK;
}

int32 BDirectory::CountEntries()
{
	if (fStatus != B_OK)
		return fStatus;
	// The position has to be taken before the rewind; it is restored below even when a read
	// failed.
	long position = telldir(fDir);
	rewinddir(fDir);
	int32 count = 0;
	status_t status;
	while (NextEntry(&status) != nullptr)
		count++;
	seekdir(fDir, position);
	// B_ENTRY_NOT_FOUND is the normal end of the loop; another status is a read error and is
	// returned in place of the count.
	return status == B_ENTRY_NOT_FOUND ? count : status;
}

bool BDirectory::Contains(const char* path) const
{
	if (fStatus != B_OK || path == nullptr || path[0] == '\0')
		return false;
	struct stat st;
	if (path[0] != '/')
		return fstatat(dirfd(fDir), path, &st, AT_SYMLINK_NOFOLLOW) == 0;
	std::string translated = PlatformPaths::Translate(path);
	// The closing slash keeps siblings out: with fPath "/a/b" the prefix is "/a/b/", which "/a/bc"
	// does not match. For "/" the size test excludes the directory itself.
	std::string prefix = fPath == "/" ? fPath : fPath + "/";
	return translated.compare(0, prefix.size(), prefix) == 0 && translated.size() > prefix.size()
		&& lstat(translated.c_str(), &st) == 0;
}

// Expects Unset to have run, since fDir is overwritten without being closed.
status_t BDirectory::SetToReal(const std::string& path)
{
	char* resolved = realpath(path.c_str(), nullptr);
	if (resolved == nullptr)
		return fStatus = status_from_errno(errno);
	std::string canonical = resolved;
	free(resolved);

	FileDescriptor fd;
	status_t status = fd.OpenDirectory(canonical);
	if (status != B_OK)
		return fStatus = status;
	struct stat st;
	int32 device;
	// Asks the open descriptor, not the path, so device and node belong to the directory that will
	// be read even if the path is renamed meanwhile.
	if (fstat(fd.Get(), &st) != 0)
		return fStatus = status_from_errno(errno);
	if (!DirectoryTable::DeviceOf(st.st_dev, &device))
		return fStatus = B_RESULT_NOT_REPRESENTABLE;
	fDir = fdopendir(fd.Get());
	if (fDir == nullptr)
		return fStatus = status_from_errno(errno);
	// From here on closedir closes the descriptor, so fd must give it up, but not before fdopendir
	// has succeeded.
	fd.Release();
	DirectoryTable::Enter(device, (int64)st.st_ino, canonical);
	fPath = canonical;
	fDevice = device;
	fNode = (int64)st.st_ino;
	return fStatus = B_OK;
}

struct dirent* BDirectory::NextEntry(status_t* status)
{
	if (fStatus != B_OK) {
		*status = fStatus;
		return nullptr;
	}
	for (;;) {
		// readdir returns null both at the end and on an error, and leaves errno alone at the end,
		// so errno must be zero beforehand to tell them apart.
		errno = 0;
		struct dirent* dirent = readdir(fDir);
		if (dirent == nullptr) {
			*status = errno != 0 ? status_from_errno(errno) : B_ENTRY_NOT_FOUND;
			return nullptr;
		}
		const char* name = dirent->d_name;
		if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
			continue;
		*status = B_OK;
		return dirent;
	}
}

status_t create_directory(const char* path, mode_t mode)
{
	const std::string real = PlatformPaths::Translate(path);
	if (real.empty())
		return B_BAD_VALUE;
	const size_t slash = real.rfind('/');
	// For "/a/b/c" the parent "/a/b" is made first; for "/c" the slash is at 0 and the parent is
	// the root, which needs no making.
	if (slash > 0) {
		status_t status = PlatformPaths::MakeDirectories(real.substr(0, slash));
		if (status != B_OK)
			return status;
	}
	return PlatformPaths::MakeDirectory(real, mode);
}
