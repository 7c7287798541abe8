#pragma once

// What a shell command writes to its standard output, as it wrote it;
// empty when the shell cannot be started. For the tools a test drives
// (xdotool, readelf, a script) and reads an answer from. ShellQuoted gives
// a word the shell takes literally, for such a command line.

#include <cstdio>
#include <string>

// Inside single quotes only a single quote is special: the quoted stretch
// is closed, an escaped quote added and a new stretch opened.
inline std::string ShellQuoted(const std::string& text)
{
	std::string quoted = "'";
	for (char c : text)
		quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return quoted + "'";
}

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
