/*
 * Maps a directory constant to a path through one of two tables: the old layout under the sandbox
 * root when PlatformPaths reports one, otherwise the Linux places. find_directory picks the table,
 * makes the directories if asked and hands the result to the caller's BPath. find_bin_directories
 * uses the sandbox table too, but on Linux it takes its list from PATH instead.
 */
#include "FindDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "CommandPath.h"
#include "Path.h"
#include "PlatformPaths.h"

namespace {

// Where a directory lies under the sandbox root, in the old OS's layout.
const char* SandboxLocation(directory_which which)
{
	// The results start with a slash and are appended to the root as they are: a root of
	// "/tmp/box" gives "/tmp/box/boot/home" for B_USER_DIRECTORY.
	switch (which) {
		case B_BEOS_BIN_DIRECTORY:
			return "/boot/beos/bin";
		case B_BEOS_ADDONS_DIRECTORY:
			return "/boot/beos/system/add-ons";
		case B_COMMON_BIN_DIRECTORY:
			return "/boot/home/config/bin";
		case B_COMMON_ADDONS_DIRECTORY:
		case B_USER_ADDONS_DIRECTORY:
			return "/boot/home/config/add-ons";
		case B_USER_DIRECTORY:
			return "/boot/home";
		case B_USER_CONFIG_DIRECTORY:
			return "/boot/home/config";
		case B_USER_SETTINGS_DIRECTORY:
		case B_USER_STATE_DIRECTORY:
			return "/boot/home/config/settings";
	}
	// Reached by a number cast to the enum without a case above; find_directory turns the null
	// into B_BAD_VALUE.
	return nullptr;
}

// Where a directory lies on a Linux system. The user's configuration and
// settings are both the XDG configuration folder: Linux keeps no separate
// place for the old OS's config tree.
bool LinuxLocation(directory_which which, std::string* path)
{
	switch (which) {
		case B_BEOS_BIN_DIRECTORY:
			*path = "/usr/bin";
			return true;
		case B_BEOS_ADDONS_DIRECTORY:
			*path = "/usr/lib/ombrel-platform/add-ons";
			return true;
		case B_COMMON_BIN_DIRECTORY:
			*path = "/usr/local/bin";
			return true;
		case B_COMMON_ADDONS_DIRECTORY:
			*path = "/usr/local/lib/ombrel-platform/add-ons";
			return true;
		case B_USER_DIRECTORY:
			*path = PlatformPaths::HomeDirectory();
			return true;
		case B_USER_CONFIG_DIRECTORY:
		case B_USER_SETTINGS_DIRECTORY:
			*path = PlatformPaths::ConfigHome();
			return true;
		case B_USER_ADDONS_DIRECTORY:
			*path = PlatformPaths::Join(PlatformPaths::DataHome(), "ombrel-platform/add-ons");
			return true;
		case B_USER_STATE_DIRECTORY:
			*path = PlatformPaths::StateHome();
			return true;
	}
	return false;
}

} // namespace

status_t find_directory(directory_which which, BPath* path, bool create, BVolume* volume)
{
	B_UNUSED(volume);
	if (path == nullptr)
		return B_BAD_VALUE;

	std::string location;
	std::string root;
	if (PlatformPaths::SandboxRoot(&root)) {
		const char* relative = SandboxLocation(which);
		if (relative == nullptr)
			return B_BAD_VALUE;
		location = root + relative;
	} else if (!LinuxLocation(which, &location)) {
		return B_BAD_VALUE;
	}

	// Done before path is set, so a failure here leaves the caller's BPath as it was.
	if (create) {
		status_t status = PlatformPaths::MakeDirectories(location);
		if (status != B_OK)
			return status;
	}
	return path->SetTo(location.c_str());
}

std::vector<std::string> find_bin_directories()
{
	std::string root;
	if (!PlatformPaths::SandboxRoot(&root))
		return search_path_directories(getenv("PATH"));
	// Both constants have a case in SandboxLocation, so neither addition meets a null pointer.
	std::vector<std::string> directories = {root + SandboxLocation(B_BEOS_BIN_DIRECTORY),
		root + SandboxLocation(B_COMMON_BIN_DIRECTORY)};
	const int32 beos = search_path_position(directories[0].c_str());
	const int32 common = search_path_position(directories[1].c_str());
	// A negative position counts as not on PATH. With beos at 2 and common at 0, or beos at -1 and
	// common at 3, the two are swapped; with common at -1 they stay.
	if (common >= 0 && (beos < 0 || common < beos))
		std::swap(directories[0], directories[1]);
	return directories;
}
