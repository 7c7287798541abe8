#pragma once

// The path with every link and "." or ".." resolved, as the platform hands
// paths out; empty when it names nothing.

#include <cstdlib>
#include <string>

inline std::string RealPath(const std::string& path)
{
	char* resolved = realpath(path.c_str(), nullptr);
	std::string result = resolved != nullptr ? resolved : "";
	free(resolved);
	return result;
}
