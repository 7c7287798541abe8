/*
 * Splits a path into a directory and a leaf name, and works on the file system through the path
 * joined from the two again. A SetTo that passes its checks ends either in SetToReal, which
 * resolves the directory and records it in the table, or in SetInDirectory, which takes over a
 * directory already known. No descriptor is held, so each operation acts on whatever stands at the
 * path at that moment. The methods test fStatus first, and a failed SetTo leaves the entry without
 * its former value.
 */
#include "Entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "Directory.h"
#include "DirectoryTable.h"
#include "Path.h"
#include "PlatformPaths.h"

BEntry::BEntry(const char* path, bool traverse)
{
	SetTo(path, traverse);
}

BEntry::BEntry(const entry_ref* ref, bool traverse)
{
	SetTo(ref, traverse);
}

BEntry::BEntry(const BDirectory* directory, const char* name, bool traverse)
{
	SetTo(directory, name, traverse);
}

status_t BEntry::SetTo(const char* path, bool traverse)
{
	Unset();
	if (path == nullptr || path[0] == '\0')
		return fStatus = B_BAD_VALUE;
	return SetToReal(PlatformPaths::Translate(path), traverse);
}

status_t BEntry::SetTo(const entry_ref* ref, bool traverse)
{
	Unset();
	std::string directory;
	status_t status = PlatformPaths::RefDirectory(ref, &directory);
	if (status != B_OK)
		return fStatus = status;
	return SetInDirectory(
		directory, ref->device, ref->directory, ref->name, traverse, LinkHint::kUnknown);
}

status_t BEntry::SetTo(const BDirectory* directory, const char* name, bool traverse)
{
	Unset();
	if (directory == nullptr || name == nullptr || name[0] == '\0')
		return fStatus = B_BAD_VALUE;
	// An absolute name does not depend on the directory, so this comes before the directory's
	// status is checked.
	if (name[0] == '/')
		return SetTo(name, traverse);
	if (directory->InitCheck() != B_OK)
		return fStatus = directory->InitCheck();
	// Such a name leads out of this directory, so its real parent must be looked up. A plain leaf
	// such as "a.txt" can keep the directory's known device and node.
	if (strchr(name, '/') != nullptr || strcmp(name, "..") == 0)
		return SetToReal(PlatformPaths::Join(directory->fPath, name), traverse);
	return SetInDirectory(
		directory->fPath, directory->fDevice, directory->fNode, name, traverse, LinkHint::kUnknown);
}

void BEntry::Unset()
{
	fDirectoryPath.clear();
	fDevice = -1;
	fDirectory = -1;
	fName.clear();
	fLinkHint = LinkHint::kUnknown;
	fStatus = B_NO_INIT;
}

bool BEntry::Exists() const
{
	struct stat st;
	return fStatus == B_OK && lstat(FullPath().c_str(), &st) == 0;
}

bool BEntry::IsSymLink() const
{
	if (fStatus != B_OK)
		return false;
	// A hint answers as of the directory read; only an unknown state costs an lstat here.
	if (fLinkHint != LinkHint::kUnknown)
		return fLinkHint == LinkHint::kLink;
	struct stat st;
	return lstat(FullPath().c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

status_t BEntry::GetRef(entry_ref* ref) const
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	status_t status = ref->set_name(fName.c_str());
	if (status != B_OK)
		return status;
	ref->device = fDevice;
	ref->directory = fDirectory;
	return B_OK;
}

status_t BEntry::GetPath(BPath* path) const
{
	if (path == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	return path->SetToReal(FullPath(), false);
}

status_t BEntry::GetName(char* buffer) const
{
	if (buffer == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	// The longest name that fits has B_FILE_NAME_LENGTH - 1 bytes, as the copy below includes the
	// terminating null.
	if (fName.size() >= B_FILE_NAME_LENGTH)
		return B_NAME_TOO_LONG;
	memcpy(buffer, fName.c_str(), fName.size() + 1);
	return B_OK;
}

status_t BEntry::GetParent(BEntry* parent) const
{
	if (parent == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	std::string path = FullPath();
	if (path == "/")
		return B_ENTRY_NOT_FOUND;
	size_t slash = path.rfind('/');
	// "/a/b" gives "/a"; for "/a" the slash is at 0 and substr would be empty, hence the explicit
	// "/". The path is a local copy, so parent may be this very entry.
	return parent->SetToReal(slash == 0 ? "/" : path.substr(0, slash), false);
}

status_t BEntry::Rename(const char* path, bool clobber)
{
	if (fStatus != B_OK)
		return fStatus;
	if (path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;

	std::string target = path[0] == '/'
		? PlatformPaths::Translate(path)
		: PlatformPaths::Clean(PlatformPaths::Join(fDirectoryPath, path));
	std::string source = FullPath();
	// rename replaces an existing target in one step, so other processes see either the old file
	// or the new one.
	if (clobber) {
		if (rename(source.c_str(), target.c_str()) != 0)
			return status_from_errno(errno);
	} else if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE)
		!= 0) {
		// EINVAL alone leads to the fallback; other errors, an existing target among them, are
		// final and leave the entry at its old name.
		if (errno != EINVAL)
			return status_from_errno(errno);
		// A file system without the no-replace flag: test first, accepting
		// the small window in which another process may create the target.
		struct stat st;
		if (lstat(target.c_str(), &st) == 0)
			return B_FILE_EXISTS;
		if (rename(source.c_str(), target.c_str()) != 0)
			return status_from_errno(errno);
	}
	// Without traverse, so that a moved link stays the link itself. If this fails the move has
	// still taken place, but the entry is left uninitialised.
	return SetToReal(target, false);
}

status_t BEntry::Remove()
{
	if (fStatus != B_OK)
		return fStatus;
	std::string path = FullPath();
	if (unlink(path.c_str()) == 0)
		return B_OK;
	// Linux reports EISDIR when unlink meets a directory. If rmdir fails too, errno is its own,
	// for example ENOTEMPTY, and that is what gets returned.
	if (errno == EISDIR && rmdir(path.c_str()) == 0)
		return B_OK;
	return status_from_errno(errno);
}

status_t BEntry::SetToReal(const std::string& path, bool traverse)
{
	Unset();
	std::string target = PlatformPaths::Clean(path);
	if (target.empty() || target[0] != '/')
		return fStatus = B_BAD_VALUE;

	// realpath() follows the whole chain of links (bounded by ELOOP), and
	// its answer needs no further resolution. Without traverse only the
	// directory part is resolved: the leaf stays what it is, link or not.
	// A leaf where nothing stands yet has no link to follow and is taken
	// as it is; a link that leads nowhere is an error.
	bool canonical = false;
	size_t slash = target.rfind('/');
	// A leaf ".." is resolved even without traverse, because it names a directory whose parent is
	// not the text before it: "/a/b/.." becomes "/a", stored as "/" and "a" when no links are
	// involved.
	if (traverse || target.compare(slash + 1, std::string::npos, "..") == 0) {
		char* resolved = realpath(target.c_str(), nullptr);
		struct stat st;
		if (resolved != nullptr) {
			target = resolved;
			free(resolved);
			canonical = true;
			// The target has changed, so the old slash position no longer fits it.
			slash = target.rfind('/');
		} else if (errno != ENOENT || lstat(target.c_str(), &st) == 0) {
			return fStatus = status_from_errno(errno);
		}
	}

	// "/a/b" splits into "/a" and "b", "/c" into "/" and "c". The root has no leaf and gets ".",
	// so the name is not left empty.
	std::string directory = slash == 0 ? "/" : target.substr(0, slash);
	std::string name = target.substr(slash + 1);
	if (target == "/")
		name = ".";
	// The directory must exist even though the leaf need not; a missing one ends here with an
	// error.
	if (!canonical && directory != "/") {
		char* resolved = realpath(directory.c_str(), nullptr);
		if (resolved == nullptr)
			return fStatus = status_from_errno(errno);
		directory = resolved;
		free(resolved);
	}

	struct stat st;
	if (stat(directory.c_str(), &st) != 0)
		return fStatus = status_from_errno(errno);
	// realpath also accepts a regular file, so "/a/file/x" is turned down at this point.
	if (!S_ISDIR(st.st_mode))
		return fStatus = B_NOT_A_DIRECTORY;
	int32 device;
	if (!DirectoryTable::DeviceOf(st.st_dev, &device))
		return fStatus = B_RESULT_NOT_REPRESENTABLE;
	DirectoryTable::Enter(device, (int64)st.st_ino, directory);

	// The fields are filled only after every check has passed. fLinkHint stays kUnknown from
	// Unset, so IsSymLink will ask the file system.
	fDirectoryPath = directory;
	fDevice = device;
	fDirectory = (int64)st.st_ino;
	fName = name;
	return fStatus = B_OK;
}

status_t BEntry::SetInDirectory(const std::string& directoryPath, int32 device, int64 node,
	const char* name, bool traverse, LinkHint hint)
{
	Unset();
	// Without traverse, or when the entry is known not to be a link, no system call is made; this
	// keeps listings cheap.
	if (traverse && hint != LinkHint::kNotLink) {
		std::string path = PlatformPaths::Join(directoryPath, name);
		bool link = hint == LinkHint::kLink;
		struct stat st;
		// If lstat fails, link stays false and the entry is stored as it is, since it may name
		// something that does not exist yet.
		if (hint == LinkHint::kUnknown && lstat(path.c_str(), &st) == 0)
			link = S_ISLNK(st.st_mode);
		// The final target may lie in another directory, where the given device and node do not
		// apply, so everything is worked out anew.
		if (link)
			return SetToReal(path, true);
	}
	fDirectoryPath = directoryPath;
	fDevice = device;
	fDirectory = node;
	fName = name;
	fLinkHint = hint;
	return fStatus = B_OK;
}

std::string BEntry::FullPath() const
{
	return PlatformPaths::Join(fDirectoryPath, fName.c_str());
}
