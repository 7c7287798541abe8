#pragma once

// What a shell command writes to its standard output, as it wrote it;
// empty when the shell cannot be started. For the tools a test drives
// (xdotool, readelf, a script) and reads an answer from.

#include <cstdio>
#include <string>

inline std::string CommandOutput(const std::string& command)
{
	std::string output;
	FILE* pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return output;
	char buffer[4096];
	size_t got = 0;
	while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
		output.append(buffer, got);
	pclose(pipe);
	return output;
}
