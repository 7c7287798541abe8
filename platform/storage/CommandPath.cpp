#include "CommandPath.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

bool shell_finds_command(const char* name)
{
	if (name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr)
		return false;
	const char* path = getenv("PATH");
	if (path == nullptr)
		return false;

	for (const char* start = path;; start++) {
		const char* end = strchr(start, ':');
		std::string directory(start, end != nullptr ? (size_t)(end - start) : strlen(start));
		// An empty element of PATH means the working directory to the shell.
		std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
		struct stat st;
		if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)
			&& access(candidate.c_str(), X_OK) == 0) {
			return true;
		}
		if (end == nullptr)
			return false;
		start = end;
	}
}
