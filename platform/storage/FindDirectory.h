#pragma once

// find_directory: the standard directories of the old OS's layout, mapped
// onto Linux (or onto the sandbox under PLATFORM_ROOT).

#include <string>
#include <vector>

#include "SupportDefs.h"

class BPath;
class BVolume;

enum directory_which {
	B_BEOS_BIN_DIRECTORY = 1000,
	B_BEOS_ADDONS_DIRECTORY,

	B_COMMON_BIN_DIRECTORY = 2000,
	B_COMMON_ADDONS_DIRECTORY,

	B_USER_DIRECTORY = 3000,
	B_USER_CONFIG_DIRECTORY,
	B_USER_ADDONS_DIRECTORY,
	B_USER_SETTINGS_DIRECTORY,
	// What a program keeps between runs that is neither settings nor data,
	// such as a history: $XDG_STATE_HOME on Linux, the settings in a sandbox.
	B_USER_STATE_DIRECTORY,
};

// Sets path to the real path of the directory. With create, missing
// directories on the way are made (mode 0700). The volume is accepted for
// the old OS's signature and not used: Linux has one tree. B_BAD_VALUE for
// a null path or an unknown directory.
status_t find_directory(
	directory_which which, BPath* path, bool create = false, BVolume* volume = nullptr);

// The bin directories, whose programs a command may name, in the order the
// shell searches them. In a sandbox they are B_BEOS_BIN_DIRECTORY and
// B_COMMON_BIN_DIRECTORY, the one on PATH first (the old OS's order when
// neither or both stand there in that order); on Linux, the directories on
// PATH as search_path_directories gives them.
std::vector<std::string> find_bin_directories();
