#pragma once

// True when `name` is an executable file in a directory of PATH: whether a
// test can use a program that a Debian package brings, or must be skipped.

#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

inline bool OnPath(const char* name)
{
	std::istringstream path(getenv("PATH") != nullptr ? getenv("PATH") : "");
	std::string dir;
	while (std::getline(path, dir, ':')) {
		if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
			return true;
	}
	return false;
}
