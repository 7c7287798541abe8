#include "CommandPath.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Calls visit with each directory of PATH in order, until it returns true;
// an empty element means the working directory to the shell. Whether a
// visit returned true.
template <class Visit>
static bool VisitSearchPath(Visit visit)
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

bool shell_finds_command(const char* name)
{
	if (name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr)
		return false;
	return VisitSearchPath([name](const std::string& directory) {
		const std::string candidate = directory + "/" + name;
		struct stat st;
		return stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)
			&& access(candidate.c_str(), X_OK) == 0;
	});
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
