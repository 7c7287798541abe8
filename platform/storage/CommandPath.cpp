#include "CommandPath.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "PlatformPaths.h"

namespace {

// Debian's own name first: it follows the system's choice, and its -e
// takes separate words whichever emulator stands behind it. The others
// take them so too; emulators whose -e takes the command as one string
// would misread the line, and are reached through Debian's name only.
const char* const kTerminals[] = {"x-terminal-emulator", "konsole", "alacritty", "urxvt", "xterm"};

// Calls visit with each directory of PATH in order, until it returns true;
// an empty element means the working directory to the shell. Whether a
// visit returned true.
template <class Visit>
bool VisitSearchPath(Visit visit)
{
	const char* path = getenv("PATH");
	if (path == nullptr)
		return false;
	for (const char* start = path;; start++) {
		const char* end = strchr(start, ':');
		std::string directory(start, end != nullptr ? (size_t)(end - start) : strlen(start));
		if (visit(directory.empty() ? std::string(".") : directory))
			return true;
		if (end == nullptr)
			return false;
		start = end;
	}
}

// The file the shell would run for a command name, as it finds it on PATH.
bool FindOnPath(const char* name, std::string* found)
{
	if (name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr)
		return false;
	return VisitSearchPath([&](const std::string& directory) {
		const std::string candidate = directory + "/" + name;
		if (!PlatformPaths::IsExecutableFile(candidate))
			return false;
		*found = candidate;
		return true;
	});
}

} // namespace

bool shell_finds_command(const char* name)
{
	std::string found;
	return FindOnPath(name, &found);
}

int32 search_path_position(const char* directory)
{
	struct stat wanted;
	if (directory == nullptr || stat(directory, &wanted) != 0)
		return -1;
	int32 position = 0;
	const bool found = VisitSearchPath([&](const std::string& element) {
		struct stat st;
		if (stat(element.c_str(), &st) == 0 && st.st_dev == wanted.st_dev
			&& st.st_ino == wanted.st_ino) {
			return true;
		}
		position++;
		return false;
	});
	return found ? position : -1;
}

bool find_terminal(std::string* terminal)
{
	const char* chosen = getenv("TERMINAL");
	if (chosen != nullptr && chosen[0] != '\0') {
		if (strchr(chosen, '/') == nullptr)
			return FindOnPath(chosen, terminal);
		*terminal = chosen;
		return PlatformPaths::IsExecutableFile(chosen);
	}
	for (const char* name : kTerminals) {
		if (FindOnPath(name, terminal))
			return true;
	}
	return false;
}
