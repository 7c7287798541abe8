// The layering of the display, read from the sources: the program's folders
// reach the screen only through the interface kit, the kit's public headers
// keep the seam's types out, and the backends do not reach up into the kit.
// Each rule lists the includes that break it.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kSource = SOURCE_DIR;

// The files under folders of the tree, with their subfolders when asked. A
// folder without any is a misspelt path, which would let every rule pass.
std::vector<fs::path> Sources(
	std::initializer_list<std::string> folders, bool recursive, bool headersOnly)
{
	std::vector<fs::path> files;
	auto take = [&](const fs::path& path) {
		const std::string extension = path.extension().string();
		if (extension == ".h" || (!headersOnly && (extension == ".cpp" || extension == ".c")))
			files.push_back(path);
	};
	for (const std::string& folder : folders) {
		const size_t before = files.size();
		if (recursive) {
			for (const auto& entry : fs::recursive_directory_iterator(kSource / folder))
				take(entry.path());
		} else {
			for (const auto& entry : fs::directory_iterator(kSource / folder))
				take(entry.path());
		}
		if (files.size() == before)
			ADD_FAILURE() << folder << " holds no sources";
	}
	return files;
}

// The names of the headers in a folder and its subfolders.
std::set<std::string> HeaderNames(const std::string& folder)
{
	std::set<std::string> names;
	for (const fs::path& path : Sources({folder}, true, true))
		names.insert(path.filename().string());
	return names;
}

std::vector<std::string> Includes(const fs::path& file)
{
	static const std::regex kInclude(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
	std::vector<std::string> includes;
	std::ifstream in(file);
	std::string line;
	std::smatch match;
	while (std::getline(in, line)) {
		if (std::regex_search(line, match, kInclude))
			includes.push_back(match[1]);
	}
	return includes;
}

// The host libraries' headers, by the start of their names.
const std::vector<std::string> kHostHeaders
	= {"X11/", "xcb/", "xcb-imdkit/", "xkbcommon/", "fontconfig/", "ft2build.h", "freetype"};

// "file: include" for each include of the files that is one of `headers` or
// begins with one of `prefixes`.
std::vector<std::string> Breaches(const std::vector<fs::path>& files,
	const std::set<std::string>& headers, const std::vector<std::string>& prefixes)
{
	std::vector<std::string> breaches;
	for (const fs::path& file : files) {
		for (const std::string& include : Includes(file)) {
			const bool prefixed
				= std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& prefix) {
					  return include.rfind(prefix, 0) == 0;
				  });
			if (prefixed || headers.count(include) != 0)
				breaches.push_back(fs::relative(file, kSource).string() + ": " + include);
		}
	}
	return breaches;
}

} // namespace

TEST(LayeringTest, TheProgramReachesTheScreenOnlyThroughTheInterfaceKit)
{
	EXPECT_EQ(Breaches(Sources({"app", "controls", "util"}, true, false),
				  HeaderNames("platform/display"), kHostHeaders),
		std::vector<std::string>());
}

TEST(LayeringTest, TheInterfaceKitsHeadersKeepTheSeamsTypesOut)
{
	std::set<std::string> display = HeaderNames("platform/display");
	// The key codes are the kit's own, defined below it for the backends.
	display.erase("KeyCodes.h");
	EXPECT_EQ(Breaches(Sources({"platform/interface"}, false, true), display, kHostHeaders),
		std::vector<std::string>());
}

TEST(LayeringTest, NothingBelowTheKitReachesUpIntoIt)
{
	EXPECT_EQ(
		Breaches(Sources({"platform/display"}, true, false), HeaderNames("platform/interface"), {}),
		std::vector<std::string>());
}

TEST(LayeringTest, OnlyTheX11BackendIncludesXHeaders)
{
	std::vector<fs::path> files
		= Sources({"platform/support", "platform/kernel", "platform/app", "platform/storage",
					  "platform/interface", "platform/display/headless", "tools"},
			true, false);
	for (const fs::path& file : Sources({"platform/display"}, false, false))
		files.push_back(file);
	EXPECT_EQ(Breaches(files, {}, {"X11/", "xcb", "xkbcommon/"}), std::vector<std::string>());
}
