/*
 * Rewrites paths that callers give into real Linux paths, finds the user's base directories,
 * resolves references through DirectoryTable and creates directories. Translate cleans its input
 * before it tests prefixes, because HasPrefix expects single slashes between components. A sandbox
 * root is asked for first and switches the home mappings off. Results are strings built anew for
 * each call, and status-returning methods write a path only on success.
 */
#include "PlatformPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DirectoryTable.h"

namespace {

// Whether path is prefix itself or lies below it; rest gets what follows.
bool HasPrefix(const std::string& path, const char* prefix, std::string* rest)
{
	size_t length = strlen(prefix);
	if (path.compare(0, length, prefix) != 0)
		return false;
	// Equal text is not enough: "/bootstrap" starts with "/boot", but its byte at index 5 is 's',
	// not a slash, so it is refused.
	if (path.size() != length && path[length] != '/')
		return false;
	*rest = path.substr(length);
	return true;
}

// An environment variable that holds an absolute path, cleaned.
bool AbsoluteVariable(const char* name, std::string* value)
{
	const char* text = getenv(name);
	if (text == nullptr || text[0] != '/')
		return false;
	*value = PlatformPaths::Clean(text);
	return true;
}

std::string WorkingDirectory()
{
	std::string buffer(256, '\0');
	while (getcwd(&buffer[0], buffer.size()) == nullptr) {
		// ERANGE means only that the buffer is too small, so it doubles and tries again. Other
		// errors, such as a removed working directory, would repeat forever and fall back to "/".
		if (errno != ERANGE)
			return "/";
		buffer.resize(buffer.size() * 2);
	}
	// Going through c_str() cuts the string at the terminator; the buffer itself would carry its
	// unused zero bytes along.
	return buffer.c_str();
}

// The sandbox's root as the environment gives it, or null when it is unset
// or empty: the one place the platform reads it.
const char* RootVariable()
{
	const char* root = getenv("PLATFORM_ROOT");
	return root != nullptr && root[0] != '\0' ? root : nullptr;
}

} // namespace

std::string PlatformPaths::Translate(const char* path)
{
	if (path == nullptr || path[0] == '\0')
		return std::string();

	std::string cleaned
		= Clean(path[0] == '/' ? std::string(path) : WorkingDirectory() + "/" + path);
	std::string rest;
	std::string root;
	// With the root "/tmp/box", "/boot/home/x" becomes "/tmp/box/boot/home/x", while "/etc/x" and
	// "/tmp/box/boot/home/x" come back unchanged.
	if (SandboxRoot(&root)) {
		// A real path inside the sandbox, such as one the kit handed out,
		// must not be moved under the root a second time.
		if (!HasPrefix(cleaned, root.c_str(), &rest) && HasPrefix(cleaned, "/boot", &rest))
			return Clean(root + cleaned);
		return cleaned;
	}
	// The longer prefix has to be tested first: "/boot/home" matches settings paths too and would
	// send them to config/settings below the home directory.
	if (HasPrefix(cleaned, "/boot/home/config/settings", &rest))
		return Clean(ConfigHome() + rest);
	if (HasPrefix(cleaned, "/boot/home", &rest))
		return Clean(HomeDirectory() + rest);
	return cleaned;
}

std::string PlatformPaths::Clean(const std::string& path)
{
	std::string result;
	result.reserve(path.size());
	size_t position = 0;
	// Each round handles the text up to the next slash; empty pieces and "." add nothing.
	// "//a/./b/" gives "/a" and then "/a/b".
	while (position < path.size()) {
		size_t end = path.find('/', position);
		if (end == std::string::npos)
			end = path.size();
		size_t length = end - position;
		if (length > 0 && !(length == 1 && path[position] == '.')) {
			if (!result.empty() || path[0] == '/')
				result += '/';
			result.append(path, position, length);
		}
		position = end + 1;
	}
	// No component was left: "//." becomes "/", while "." and the empty string become ".".
	if (result.empty())
		return path.empty() || path[0] != '/' ? "." : "/";
	return result;
}

std::string PlatformPaths::Join(const std::string& directory, const char* name)
{
	if (strcmp(name, ".") == 0)
		return directory;
	// The root already ends in its slash; adding another would give "//name".
	if (directory == "/")
		return directory + name;
	return directory + "/" + name;
}

bool PlatformPaths::SandboxRoot(std::string* root)
{
	const char* text = RootVariable();
	if (text == nullptr)
		return false;
	*root = Clean(text[0] == '/' ? std::string(text) : WorkingDirectory() + "/" + text);
	return true;
}

const char* PlatformPaths::SandboxVariable(const char* name)
{
	return RootVariable() != nullptr ? getenv(name) : nullptr;
}

std::string PlatformPaths::HomeDirectory()
{
	std::string home;
	if (AbsoluteVariable("HOME", &home))
		return home;
	struct passwd* entry = getpwuid(getuid());
	if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
		return Clean(entry->pw_dir);
	return "/";
}

std::string PlatformPaths::ConfigHome()
{
	std::string config;
	if (AbsoluteVariable("XDG_CONFIG_HOME", &config))
		return config;
	return Join(HomeDirectory(), ".config");
}

std::string PlatformPaths::DataHome()
{
	std::string data;
	if (AbsoluteVariable("XDG_DATA_HOME", &data))
		return data;
	return Join(HomeDirectory(), ".local/share");
}

std::string PlatformPaths::StateHome()
{
	std::string state;
	if (AbsoluteVariable("XDG_STATE_HOME", &state))
		return state;
	return Join(HomeDirectory(), ".local/state");
}

status_t PlatformPaths::RefDirectory(const entry_ref* ref, std::string* path)
{
	// "." passes this test, and RefPath's Join then turns it into the directory itself.
	if (ref == nullptr || ref->name == nullptr || ref->name[0] == '\0'
		|| strchr(ref->name, '/') != nullptr || strcmp(ref->name, "..") == 0) {
		return B_BAD_VALUE;
	}
	std::string recorded;
	if (!DirectoryTable::Find(ref->device, ref->directory, &recorded))
		return B_ENTRY_NOT_FOUND;

	struct stat st;
	int32 device;
	// ref->device holds the number DeviceOf gives, not the raw st_dev, so the device found here is
	// converted before it is compared.
	if (stat(recorded.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)
		|| !DirectoryTable::DeviceOf(st.st_dev, &device) || device != ref->device
		|| (int64)st.st_ino != ref->directory) {
		return B_ENTRY_NOT_FOUND;
	}
	*path = recorded;
	return B_OK;
}

status_t PlatformPaths::RefPath(const entry_ref* ref, std::string* path)
{
	std::string directory;
	status_t status = RefDirectory(ref, &directory);
	if (status != B_OK)
		return status;
	*path = Join(directory, ref->name);
	return B_OK;
}

status_t PlatformPaths::MakeDirectories(const std::string& path)
{
	std::vector<std::string> missing;
	status_t status = MissingDirectories(path, &missing);
	// Stops at the first failure; directories made before it stay.
	for (size_t i = 0; status == B_OK && i < missing.size(); i++)
		status = MakeDirectory(missing[i], 0700);
	return status;
}

status_t PlatformPaths::MissingDirectories(
	const std::string& path, std::vector<std::string>* missing)
{
	// From the bottom up: where the directory itself stands, one look.
	for (std::string directory = path; directory.size() > 1;) {
		struct stat st;
		if (stat(directory.c_str(), &st) == 0)
			return S_ISDIR(st.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
		// Only ENOENT counts as missing. On another error the walk ends, and the vector may
		// already hold deeper directories.
		if (errno != ENOENT)
			return status_from_errno(errno);
		// Inserting at the front turns the upward walk into top-down order: if only "/a" exists,
		// "/a/b/c" yields "/a/b", then "/a/b/c".
		missing->insert(missing->begin(), directory);
		const size_t slash = directory.rfind('/');
		if (slash == std::string::npos)
			break;
		// Keeps at least the leading slash: "/a" shrinks to "/", whose size of 1 ends the loop.
		directory.resize(std::max<size_t>(slash, 1));
	}
	return B_OK;
}

status_t PlatformPaths::MakeDirectory(const std::string& path, mode_t mode)
{
	// Looked at first: on a frozen file system even a mkdir that would find
	// the directory there waits for the thaw.
	struct stat st;
	if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
		return B_OK;
	// EEXIST can mean that another process made the directory since the first look, so a second
	// stat decides.
	if (mkdir(path.c_str(), mode) != 0
		&& (errno != EEXIST || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
		// errno is still EEXIST if the second stat found something other than a directory; if that
		// stat failed, as on a dangling link, errno now holds its error.
		return errno == EEXIST ? B_NOT_A_DIRECTORY : status_from_errno(errno);
	}
	return B_OK;
}

bool PlatformPaths::IsExecutableFile(const std::string& path)
{
	struct stat st;
	// The file type is tested as well because X_OK on a directory means permission to search it.
	return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}
