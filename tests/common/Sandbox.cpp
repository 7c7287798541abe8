/*
 * Builds a directory tree for a test and removes it at the end. The constructor makes the root,
 * then the standard directories through MakeDir, and only then sets PLATFORM_ROOT; the helpers
 * resolve their relative names through Path, so they all work below fRoot. Errors in setting up
 * are reported as test failures, while the clean-up ignores them.
 */
#include "Sandbox.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

Sandbox::Sandbox()
{
	std::string pattern = (fs::temp_directory_path() / "ombrel-sandbox-XXXXXX").string();
	// mkdtemp replaces the X's in the pattern's own buffer, so pattern holds the real path
	// afterwards.
	char* made = mkdtemp(pattern.data());
	if (made == nullptr)
		ADD_FAILURE() << "cannot create a sandbox directory";
	fRoot = pattern;
	for (const char* dir : {kBeosBin, kCommonBin, kSettings})
		MakeDir(dir);
	setenv("PLATFORM_ROOT", fRoot.c_str(), 1);
}

Sandbox::~Sandbox()
{
	unsetenv("PLATFORM_ROOT");
	std::error_code error;
	// Restore write permission a test may have taken away, then remove.
	for (auto it = fs::recursive_directory_iterator(fRoot, error);
		 !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
		// is_directory follows links, so links are left out: otherwise a directory outside the
		// sandbox could have its permissions changed.
		if (it->is_directory(error) && !it->is_symlink(error))
			fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
	}
	fs::remove_all(fRoot, error);
}

std::string Sandbox::Path(const std::string& relative) const
{
	return fRoot + "/" + relative;
}

void Sandbox::MakeDir(const std::string& relative) const
{
	std::error_code error;
	fs::create_directories(Path(relative), error);
	if (error)
		ADD_FAILURE() << "cannot create " << relative << ": " << error.message();
}

void Sandbox::WriteFile(
	const std::string& relative, const std::string& contents, unsigned mode) const
{
	fs::path path = Path(relative);
	std::error_code error;
	fs::create_directories(path.parent_path(), error);
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << contents;
	// Closed before the check, so that an error in flushing the last bytes is seen too.
	out.close();
	if (!out)
		ADD_FAILURE() << "cannot write " << relative;
	// Set after writing, so that a mode such as 0444 does not block the write and the umask does
	// not alter it.
	fs::permissions(path, fs::perms(mode));
}

void Sandbox::Symlink(const std::string& target, const std::string& relative) const
{
	fs::path path = Path(relative);
	std::error_code error;
	fs::create_directories(path.parent_path(), error);
	fs::create_symlink(target, path, error);
	if (error)
		ADD_FAILURE() << "cannot link " << relative << ": " << error.message();
}

void Sandbox::MakeSocket(const std::string& relative) const
{
	const std::string path = Path(relative);
	std::error_code error;
	fs::create_directories(fs::path(path).parent_path(), error);
	struct sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	// The terminating null must fit as well: with Linux's 108 bytes, a path of 107 passes and one
	// of 108 is refused.
	if (path.size() >= sizeof(address.sun_path)) {
		ADD_FAILURE() << "too long for a socket: " << path;
		return;
	}
	strcpy(address.sun_path, path.c_str());
	const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	// bind creates the file; closing the descriptor does not remove it.
	if (fd < 0 || bind(fd, (struct sockaddr*)&address, sizeof(address)) != 0)
		ADD_FAILURE() << "cannot make the socket " << relative << ": " << strerror(errno);
	if (fd >= 0)
		close(fd);
}

std::string Sandbox::ReadFile(const std::string& relative) const
{
	std::ifstream in(Path(relative), std::ios::binary);
	std::stringstream contents;
	contents << in.rdbuf();
	return contents.str();
}
