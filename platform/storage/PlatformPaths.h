#pragma once

// PlatformPaths: the storage kit's internal mapping between the old OS's
// file layout and Linux, and between entry_refs and real paths. Every class
// of the kit that takes a path from a caller translates it here first;
// everything the kit hands back (BPath::Path() above all) is a real Linux
// path. The environment is read at each call, so a test that changes
// PLATFORM_ROOT or HOME sees the change at once. Stateless and thread-safe.

#include <string>
#include <vector>

#include "StorageDefs.h"

class PlatformPaths {
public:
	// The real, absolute and lexically clean path for a path of the old OS:
	// with PLATFORM_ROOT set, "/boot" and everything below it move under the
	// root; without it, "/boot/home/config/settings" moves to the user
	// settings directory and "/boot/home" to the home directory. Other
	// absolute paths stay as they are; relative ones are taken from the
	// working directory. Empty for a null or empty path.
	static std::string Translate(const char* path);

	// Removes repeated slashes, "." components and a trailing slash. ".."
	// stays: only the file system knows what it means behind a link.
	static std::string Clean(const std::string& path);
	// The directory's path with name appended; "." names the directory.
	static std::string Join(const std::string& directory, const char* name);
	// mkdir -p: every missing directory of an absolute path, from the top
	// down, each new one private to the user (mode 0700, as the desktop's
	// base directory rules ask); B_NOT_A_DIRECTORY where something else
	// stands.
	static status_t MakeDirectories(const std::string& path);
	// The directories of path that are missing, from the top down, as
	// MakeDirectories would make them; B_NOT_A_DIRECTORY where something
	// else stands. Only looks, so that what it finds can be made later by a
	// process that may not allocate (BFile::Replace's writer).
	static status_t MissingDirectories(const std::string& path, std::vector<std::string>* missing);
	// mkdir of the one directory, with mode; B_OK when a directory stands
	// there already, B_NOT_A_DIRECTORY when something else does.
	static status_t MakeDirectory(const std::string& path, mode_t mode);
	// Whether path is a regular file (through links) that the user may run.
	static bool IsExecutableFile(const std::string& path);

	// PLATFORM_ROOT made absolute, or false when it is unset or empty.
	static bool SandboxRoot(std::string* root);
	// The value of a variable by which a sandbox fixes what the desktop
	// would otherwise tell (PLATFORM_SCREEN, PLATFORM_DESKBAR), or null
	// outside a sandbox, where the desktop's own answer counts.
	static const char* SandboxVariable(const char* name);
	// $HOME (or the password database's home), $XDG_CONFIG_HOME (default
	// ~/.config), $XDG_DATA_HOME (default ~/.local/share) and
	// $XDG_STATE_HOME (default ~/.local/state). The XDG
	// variables count only when they hold absolute paths, as their
	// definition asks.
	static std::string HomeDirectory();
	static std::string ConfigHome();
	static std::string DataHome();
	static std::string StateHome();

	// The real path of the directory a reference points into. The path the
	// directory table recorded is trusted only while it still is that
	// directory, so a moved or replaced directory gives B_ENTRY_NOT_FOUND
	// rather than a path to some other file. A null reference, or a name
	// that is absent, empty, "..", or holds a slash, is B_BAD_VALUE.
	static status_t RefDirectory(const entry_ref* ref, std::string* path);
	// The real path of the entry the reference names (which need not exist).
	static status_t RefPath(const entry_ref* ref, std::string* path);
};
