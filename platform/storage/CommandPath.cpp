#include "CommandPath.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

#include "FileDescriptor.h"
#include "PlatformPaths.h"

namespace {

// Debian's own name first: it follows the system's choice, and its -e
// takes separate words whichever emulator stands behind it. The others
// take them so too; emulators whose -e takes the command as one string
// would misread the line, and are reached through Debian's name only.
const char* const kTerminals[] = {"x-terminal-emulator", "konsole", "alacritty", "urxvt", "xterm"};

// The builtins and reserved words of /bin/sh, Debian's dash: words the
// shell runs without looking for a file.
const char* const kShellWords[]
	= {"!", ".", ":", "[", "{", "}", "alias", "bg", "break", "case", "cd", "chdir", "command",
		"continue", "do", "done", "echo", "elif", "else", "esac", "eval", "exec", "exit", "export",
		"false", "fg", "fi", "for", "getopts", "hash", "if", "in", "jobs", "kill", "local",
		"printf", "pwd", "read", "readonly", "return", "set", "shift", "test", "then", "times",
		"trap", "true", "type", "ulimit", "umask", "unalias", "unset", "until", "wait", "while"};

// Calls visit with each element of a search path's value in order, until
// it returns true; an empty element means the working directory to the
// shell. Whether a visit returned true.
template <class Visit>
bool VisitSearchPath(const char* path, Visit visit)
{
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

template <class Visit>
bool VisitSearchPath(Visit visit)
{
	return VisitSearchPath(getenv("PATH"), visit);
}

// Whether the kernel starts the executable file: a script ("#!") also
// needs its interpreter. Any other file starts, as a program or, through
// the shell's fallback, as a shell script.
bool CanStart(const std::string& path)
{
	if (!PlatformPaths::IsExecutableFile(path))
		return false;
	FileDescriptor fd;
	char head[256];
	const ssize_t length
		= fd.OpenFile(path, O_RDONLY) == B_OK ? fd.ReadAllAt(0, head, sizeof(head)) : 0;
	if (length < 2 || head[0] != '#' || head[1] != '!')
		return true;
	const char* end = head + length;
	const char* start = head + 2;
	while (start < end && (*start == ' ' || *start == '\t'))
		start++;
	const char* stop = start;
	while (stop < end && *stop != ' ' && *stop != '\t' && *stop != '\n' && *stop != '\0')
		stop++;
	// A line longer than what was read is left to the kernel.
	if (start == stop || stop == end)
		return true;
	return PlatformPaths::IsExecutableFile(std::string(start, stop));
}

} // namespace

bool find_on_search_path(const char* name, std::string* path)
{
	if (name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr)
		return false;
	return VisitSearchPath([&](const std::string& directory) {
		const std::string candidate = directory + "/" + name;
		if (!PlatformPaths::IsExecutableFile(candidate))
			return false;
		*path = candidate;
		return true;
	});
}

bool shell_finds_command(const char* name)
{
	std::string found;
	return find_on_search_path(name, &found);
}

status_t find_command(const char* word, std::string* path)
{
	path->clear();
	if (word == nullptr || word[0] == '\0')
		return B_ENTRY_NOT_FOUND;
	struct stat st;
	if (strchr(word, '/') != nullptr) {
		if (stat(word, &st) != 0)
			return B_ENTRY_NOT_FOUND;
		*path = word;
		return CanStart(*path) ? B_OK : B_PERMISSION_DENIED;
	}
	const auto isShellWord = [word](const char* shellWord) {
		return strcmp(shellWord, word) == 0;
	};
	if (std::any_of(std::begin(kShellWords), std::end(kShellWords), isShellWord))
		return B_OK;
	if (find_on_search_path(word, path))
		return CanStart(*path) ? B_OK : B_PERMISSION_DENIED;
	// The shell tries whatever stands under the name, a file it may not run
	// or a directory, and fails to run it.
	const bool present = VisitSearchPath([&](const std::string& directory) {
		return stat((directory + "/" + word).c_str(), &st) == 0;
	});
	return present ? B_PERMISSION_DENIED : B_ENTRY_NOT_FOUND;
}

std::vector<std::string> search_path_directories(const char* path)
{
	std::vector<std::string> directories;
	std::vector<std::pair<dev_t, ino_t>> seen;
	VisitSearchPath(path, [&](const std::string& element) {
		struct stat st;
		if (element[0] != '/' || stat(element.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
			return false;
		const std::pair<dev_t, ino_t> file(st.st_dev, st.st_ino);
		if (std::find(seen.begin(), seen.end(), file) != seen.end())
			return false;
		seen.push_back(file);
		directories.push_back(PlatformPaths::Clean(element));
		return false;
	});
	return directories;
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
			return find_on_search_path(chosen, terminal);
		*terminal = chosen;
		return PlatformPaths::IsExecutableFile(chosen);
	}
	for (const char* name : kTerminals) {
		if (find_on_search_path(name, terminal))
			return true;
	}
	return false;
}
