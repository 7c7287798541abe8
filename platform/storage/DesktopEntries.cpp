#include "DesktopEntries.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>

#include "AttributeIndex.h"
#include "CommandPath.h"
#include "FileDescriptor.h"
#include "LineSplitter.h"
#include "PlatformPaths.h"

namespace {

const char kSuffix[] = ".desktop";
const size_t kSuffixLength = sizeof(kSuffix) - 1;
// Entry files are a few hundred bytes; a larger one is not read beyond this.
const size_t kMaxEntrySize = 1 << 20;

bool IsBlank(char c)
{
	return c == ' ' || c == '\t';
}

std::string Trim(const std::string& text)
{
	size_t start = 0;
	size_t end = text.size();
	while (start < end && IsBlank(text[start]))
		start++;
	while (end > start && (IsBlank(text[end - 1]) || text[end - 1] == '\r'))
		end--;
	return text.substr(start, end - start);
}

// The escapes of an entry's string values: \s, \n, \t, \r and \\.
std::string UnescapeValue(const std::string& value)
{
	std::string result;
	for (size_t i = 0; i < value.size(); i++) {
		if (value[i] != '\\' || i + 1 == value.size()) {
			result += value[i];
			continue;
		}
		switch (value[++i]) {
			case 's':
				result += ' ';
				break;
			case 'n':
				result += '\n';
				break;
			case 't':
				result += '\t';
				break;
			case 'r':
				result += '\r';
				break;
			case '\\':
				result += '\\';
				break;
			default:
				result += '\\';
				result += value[i];
				break;
		}
	}
	return result;
}

// Exec's words, split at blanks outside double quotes, a backslash taking
// the next character as it is, field codes (%f, %U...) dropped and %%
// standing for %.
std::vector<std::string> SplitExec(const std::string& exec)
{
	std::vector<std::string> words;
	std::string word;
	bool inWord = false;
	bool quoted = false;
	for (size_t i = 0; i < exec.size(); i++) {
		char c = exec[i];
		if (!quoted && (IsBlank(c) || c == '\n')) {
			if (inWord)
				words.push_back(word);
			word.clear();
			inWord = false;
			continue;
		}
		inWord = true;
		if (c == '"') {
			quoted = !quoted;
		} else if (c == '\\' && i + 1 < exec.size()) {
			word += exec[++i];
		} else if (c == '%' && i + 1 < exec.size()) {
			char code = exec[++i];
			if (code == '%')
				word += '%';
		} else {
			word += c;
		}
	}
	if (inWord)
		words.push_back(word);
	return words;
}

// NAME=value, as env takes it.
bool IsAssignment(const std::string& word)
{
	size_t equals = word.find('=');
	if (equals == 0 || equals == std::string::npos)
		return false;
	for (size_t i = 0; i < equals; i++) {
		char c = word[i];
		bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
		if (!letter && !(i > 0 && c >= '0' && c <= '9'))
			return false;
	}
	return true;
}

bool IsEnv(const std::string& word)
{
	return word == "env"
		|| (word.size() > 4 && word[0] == '/' && word.compare(word.size() - 4, 4, "/env") == 0);
}

// What an entry file holds, read without blocking on anything that is not
// a regular file.
bool ReadEntryFile(const std::string& path, std::string* text)
{
	FileDescriptor fd;
	struct stat st;
	if (fd.OpenFile(path, O_RDONLY) != B_OK || fstat(fd.Get(), &st) != 0)
		return false;
	text->resize(std::min((size_t)st.st_size, kMaxEntrySize));
	ssize_t done = fd.ReadAll(&(*text)[0], text->size());
	text->resize(done > 0 ? (size_t)done : 0);
	return true;
}

// Calls found(id, text) for each entry file of an applications directory
// that can be read, in directory order, until it answers true; whether it
// did.
template <class Found>
bool ForEachEntryFile(const std::string& path, const Found& found)
{
	FileDescriptor fd;
	DIR* dir = fd.OpenDirectory(path) == B_OK ? fdopendir(fd.Get()) : nullptr;
	if (dir == nullptr)
		return false;
	fd.Release();
	bool stopped = false;
	while (struct dirent* dirent = readdir(dir)) {
		std::string name = dirent->d_name;
		if (name.size() <= kSuffixLength
			|| name.compare(name.size() - kSuffixLength, kSuffixLength, kSuffix) != 0) {
			continue;
		}
		std::string text;
		if (ReadEntryFile(PlatformPaths::Join(path, name.c_str()), &text)
			&& found(name.substr(0, name.size() - kSuffixLength), text)) {
			stopped = true;
			break;
		}
	}
	closedir(dir);
	return stopped;
}

// The keys of an entry's main group, the first of repeated keys counting.
std::map<std::string, std::string> MainGroup(const std::string& text)
{
	bool inMainGroup = false;
	std::map<std::string, std::string> keys;
	LineSplitter splitter(text);
	for (std::string_view piece; splitter.Next(&piece);) {
		std::string line = Trim(std::string(piece));
		if (line.empty() || line[0] == '#')
			continue;
		if (line[0] == '[') {
			inMainGroup = line == "[Desktop Entry]";
			continue;
		}
		size_t equals = line.find('=');
		if (inMainGroup && equals != std::string::npos)
			keys.emplace(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
	}
	return keys;
}

std::string ShownProgram(std::map<std::string, std::string>& keys)
{
	if (keys["Type"] != "Application" || keys["Hidden"] == "true")
		return std::string();
	return DesktopEntries::ExecProgram(UnescapeValue(keys["Exec"]));
}

std::vector<DesktopEntries::Entry> ReadEntries(const std::string& path)
{
	std::vector<DesktopEntries::Entry> entries;
	ForEachEntryFile(path, [&](const std::string& id, const std::string& text) {
		entries.push_back({id, DesktopEntries::EntryProgram(text)});
		return false;
	});
	std::sort(entries.begin(), entries.end(),
		[](const DesktopEntries::Entry& a, const DesktopEntries::Entry& b) {
			return a.id < b.id;
		});
	return entries;
}

// PATH's absolute directories (a launcher's working directory is
// arbitrary, so relative ones count not), as search_path_directories gives
// them: looked at once for all the entries that a call resolves, when the
// first bare name comes.
using SearchPath = std::optional<std::vector<std::string>>;

// The first executable of that name in the search path's directories.
bool FindInPath(const std::string& name, SearchPath* searchPath, std::string* path)
{
	if (!searchPath->has_value())
		*searchPath = search_path_directories(getenv("PATH"));
	for (const std::string& directory : **searchPath) {
		std::string candidate = PlatformPaths::Join(directory, name.c_str());
		if (PlatformPaths::IsExecutableFile(candidate)) {
			*path = candidate;
			return true;
		}
	}
	return false;
}

// The program's directory resolved to its real path, its own name kept.
bool RealDirectory(const std::string& path, std::string* result)
{
	size_t slash = path.rfind('/');
	std::string directory = slash == 0 ? "/" : path.substr(0, slash);
	char* resolved = realpath(directory.c_str(), nullptr);
	if (resolved == nullptr)
		return false;
	*result = PlatformPaths::Join(resolved, path.c_str() + slash + 1);
	free(resolved);
	return true;
}

// The real path by which the index knows an entry's program word.
bool ResolveProgram(const std::string& word, SearchPath* searchPath, std::string* real)
{
	std::string path;
	if (word.empty())
		return false;
	if (word[0] == '/')
		path = PlatformPaths::Clean(word);
	else if (word.find('/') != std::string::npos || !FindInPath(word, searchPath, &path))
		return false;
	return RealDirectory(path, real);
}

int64 ModificationTime(const std::string& path)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
		return -1;
	return (int64)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

std::vector<std::string> DesktopEntries::DirectoryPaths()
{
	std::vector<std::string> paths;
	std::string root;
	if (PlatformPaths::SandboxRoot(&root)) {
		paths.push_back(root + "/boot/home/config/data/applications");
		paths.push_back(root + "/boot/common/data/applications");
		return paths;
	}
	paths.push_back(PlatformPaths::Join(PlatformPaths::DataHome(), "applications"));
	const char* variable = getenv("XDG_DATA_DIRS");
	std::string list
		= variable != nullptr && variable[0] != '\0' ? variable : "/usr/local/share:/usr/share";
	size_t start = 0;
	for (;;) {
		size_t end = list.find(':', start);
		std::string directory = list.substr(start, end == std::string::npos ? end : end - start);
		// Only absolute paths count, as the variable's definition asks.
		if (!directory.empty() && directory[0] == '/') {
			std::string path = PlatformPaths::Join(PlatformPaths::Clean(directory), "applications");
			if (std::find(paths.begin(), paths.end(), path) == paths.end())
				paths.push_back(path);
		}
		if (end == std::string::npos)
			return paths;
		start = end + 1;
	}
}

bool DesktopEntries::Update(std::vector<Directory>* directories, int64 now)
{
	std::vector<Directory> current;
	bool changed = false;
	for (const std::string& path : DirectoryPaths()) {
		auto old = std::find_if(
			directories->begin(), directories->end(), [&](const Directory& directory) {
				return directory.path == path;
			});
		int64 modified = ModificationTime(path);
		if (old != directories->end() && old->modified == modified
			&& (modified < 0 || old->checked - modified >= AttributeIndex::kSettleTime)) {
			current.push_back(std::move(*old));
			continue;
		}
		Directory fresh;
		fresh.path = path;
		fresh.modified = modified;
		fresh.checked = now;
		if (modified >= 0)
			fresh.entries = ReadEntries(path);
		current.push_back(std::move(fresh));
		changed = true;
	}
	// A directory that is no longer one of the applications directories
	// (the data directories were changed) is forgotten.
	changed = changed || current.size() != directories->size();
	*directories = std::move(current);
	return changed;
}

std::vector<DesktopEntries::Program> DesktopEntries::Programs(
	const std::vector<Directory>& directories)
{
	std::map<std::string, const Entry*> winners;
	for (const Directory& directory : directories) {
		for (const Entry& entry : directory.entries)
			winners.emplace(entry.id, &entry);
	}
	SearchPath searchPath;
	std::vector<Program> programs;
	for (const auto& [id, entry] : winners) {
		std::string real;
		if (ResolveProgram(entry->program, &searchPath, &real))
			programs.push_back({real, kSignaturePrefix + id});
	}
	return programs;
}

std::string DesktopEntries::EntryProgram(const std::string& text)
{
	std::map<std::string, std::string> keys = MainGroup(text);
	return ShownProgram(keys);
}

bool DesktopEntries::WantsTerminal(const std::string& program)
{
	SearchPath searchPath;
	std::string target;
	if (!ResolveProgram(program, &searchPath, &target))
		return false;
	// Read afresh at each launch: the index keeps no such flag, and one
	// read of the entries costs little beside starting a program.
	std::set<std::string> seen;
	for (const std::string& directory : DirectoryPaths()) {
		bool wants = false;
		if (ForEachEntryFile(directory, [&](const std::string& id, const std::string& text) {
				if (!seen.insert(id).second)
					return false;
				std::map<std::string, std::string> keys = MainGroup(text);
				std::string real;
				if (!ResolveProgram(ShownProgram(keys), &searchPath, &real) || real != target)
					return false;
				wants = keys["Terminal"] == "true";
				return true;
			})) {
			return wants;
		}
	}
	return false;
}

std::string DesktopEntries::ExecProgram(const std::string& exec)
{
	for (const std::string& word : SplitExec(exec)) {
		if (word.empty() || IsEnv(word) || IsAssignment(word))
			continue;
		return word;
	}
	return std::string();
}

bool DesktopEntries::IsElf(const std::string& path)
{
	FileDescriptor fd;
	char magic[4];
	return fd.OpenFile(path, O_RDONLY) == B_OK
		&& fd.ReadAllAt(0, magic, sizeof(magic)) == (ssize_t)sizeof(magic)
		&& memcmp(magic,
			   "\x7f"
			   "ELF",
			   sizeof(magic))
		== 0;
}
