#include "Volume.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include "Directory.h"
#include "DirectoryTable.h"
#include "LineSplitter.h"
#include "PlatformPaths.h"

namespace {

// A mount point as mountinfo writes it, with space, tab, newline and
// backslash as three-digit octal escapes.
bool IsOctal(char c)
{
	return c >= '0' && c <= '7';
}

// A mount point as mountinfo writes it, with space, tab, newline and
// backslash as three-digit octal escapes.
std::string Unescape(const std::string& field)
{
	std::string result;
	for (size_t i = 0; i < field.size(); i++) {
		if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1])
			&& IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
			result += (char)((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8
				+ (field[i + 3] - '0'));
			i += 3;
		} else {
			result += field[i];
		}
	}
	return result;
}

} // namespace

BVolume::BVolume(int32 device)
{
	SetTo(device);
}

status_t BVolume::SetTo(int32 device)
{
	Unset();
	int32 bootDevice;
	std::string bootRoot;
	if (BootVolume(&bootDevice, &bootRoot) == B_OK && device == bootDevice) {
		fDevice = device;
		fRoot = bootRoot;
		fName = "boot";
		fBoot = true;
		return fStatus = B_OK;
	}
	for (const Mount& mount : Mounts()) {
		if (mount.device != device)
			continue;
		fDevice = device;
		fRoot = mount.mountPoint;
		size_t slash = fRoot.rfind('/');
		fName = fRoot == "/" ? mount.type : fRoot.substr(slash + 1);
		return fStatus = B_OK;
	}
	return fStatus = B_BAD_VALUE;
}

void BVolume::Unset()
{
	fDevice = -1;
	fRoot.clear();
	fName.clear();
	fBoot = false;
	fStatus = B_NO_INIT;
}

status_t BVolume::GetRootDirectory(BDirectory* directory) const
{
	if (directory == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	// The root is a real path already: a volume mounted on /boot must not
	// be moved under the sandbox root as a path of the old OS would be.
	directory->Unset();
	return directory->SetToReal(fRoot);
}

status_t BVolume::GetName(char* name) const
{
	if (name == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	size_t length = std::min(fName.size(), (size_t)B_FILE_NAME_LENGTH - 1);
	memcpy(name, fName.data(), length);
	name[length] = '\0';
	return B_OK;
}

bool BVolume::KnowsAttr() const
{
	if (fStatus != B_OK)
		return false;
	// Asking for an attribute nobody sets tells whether the file system
	// has user attributes at all without changing anything.
	char value;
	return getxattr(fRoot.c_str(), "user.ombrel-probe", &value, sizeof(value)) >= 0
		|| errno == ENODATA || errno == ERANGE;
}

bool BVolume::KnowsQuery() const
{
	return fStatus == B_OK && fBoot;
}

bool BVolume::operator==(const BVolume& other) const
{
	return fDevice == other.fDevice;
}

status_t BVolume::BootVolume(int32* device, std::string* root)
{
	std::string path;
	if (!PlatformPaths::SandboxRoot(&path))
		path = "/";
	char* resolved = realpath(path.c_str(), nullptr);
	if (resolved == nullptr)
		return status_from_errno(errno);
	*root = resolved;
	free(resolved);
	struct stat st;
	if (stat(root->c_str(), &st) != 0)
		return status_from_errno(errno);
	if (!DirectoryTable::DeviceOf(st.st_dev, device))
		return B_RESULT_NOT_REPRESENTABLE;
	return B_OK;
}

std::vector<BVolume::Mount> BVolume::Mounts()
{
	std::vector<Mount> mounts;
	std::ifstream in("/proc/self/mountinfo");
	std::ostringstream table;
	table << in.rdbuf();
	const std::string text = table.str();
	LineSplitter splitter(text);
	for (std::string_view line; splitter.Next(&line);) {
		// id parent major:minor root mount-point options [optional...] - type ...
		std::istringstream fields{std::string(line)};
		std::string id, parent, numbers, root, mountPoint, options, field, type;
		if (!(fields >> id >> parent >> numbers >> root >> mountPoint >> options))
			continue;
		while (fields >> field && field != "-") {
		}
		if (field != "-" || !(fields >> type))
			continue;
		unsigned major, minor;
		char colon;
		std::istringstream pair(numbers);
		int32 device;
		if (!(pair >> major >> colon >> minor) || colon != ':'
			|| !DirectoryTable::DeviceOf(makedev(major, minor), &device)) {
			continue;
		}
		mounts.push_back(Mount{device, Unescape(mountPoint), type});
	}
	return mounts;
}
