// The layering of the display, read from the sources: the program's folders
// reach the screen only through the interface kit, the kit's public headers
// keep the seam's types out, and the backends do not reach up into the kit.
// Each rule lists the includes that break it.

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

// The files under a folder of the tree, with its subfolders when asked.
std::vector<fs::path> Sources(const std::string& folder, bool recursive, bool headersOnly)
{
	std::vector<fs::path> files;
	auto take = [&](const fs::path& path) {
		const std::string extension = path.extension().string();
		if (extension == ".h" || (!headersOnly && (extension == ".cpp" || extension == ".c")))
			files.push_back(path);
	};
	if (recursive) {
		for (const auto& entry : fs::recursive_directory_iterator(kSource / folder))
			take(entry.path());
	} else {
		for (const auto& entry : fs::directory_iterator(kSource / folder))
			take(entry.path());
	}
	return files;
}

// The names of the headers in a folder and its subfolders.
std::set<std::string> HeaderNames(const std::string& folder)
{
	std::set<std::string> names;
	for (const fs::path& path : Sources(folder, true, true))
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

bool IsHostHeader(const std::string& include)
{
	for (const char* prefix :
		{"X11/", "xcb/", "xcb-imdkit/", "xkbcommon/", "fontconfig/", "ft2build.h", "freetype"}) {
		if (include.rfind(prefix, 0) == 0)
			return true;
	}
	return false;
}

// "file: include" for each include of the files that `forbidden` refuses.
template <typename Forbidden>
std::vector<std::string> Breaches(const std::vector<fs::path>& files, Forbidden forbidden)
{
	std::vector<std::string> breaches;
	for (const fs::path& file : files) {
		for (const std::string& include : Includes(file)) {
			if (forbidden(include))
				breaches.push_back(fs::relative(file, kSource).string() + ": " + include);
		}
	}
	return breaches;
}

} // namespace

TEST(LayeringTest, TheProgramReachesTheScreenOnlyThroughTheInterfaceKit)
{
	const std::set<std::string> display = HeaderNames("platform/display");
	std::vector<fs::path> files;
	for (const char* folder : {"app", "controls", "util"}) {
		const std::vector<fs::path> more = Sources(folder, true, false);
		files.insert(files.end(), more.begin(), more.end());
	}
	ASSERT_FALSE(files.empty());
	EXPECT_EQ(Breaches(files,
				  [&](const std::string& include) {
					  return IsHostHeader(include) || display.count(include) != 0;
				  }),
		std::vector<std::string>());
}

TEST(LayeringTest, TheInterfaceKitsHeadersKeepTheSeamsTypesOut)
{
	std::set<std::string> display = HeaderNames("platform/display");
	// The key codes are the kit's own, defined below it for the backends.
	display.erase("KeyCodes.h");
	const std::vector<fs::path> headers = Sources("platform/interface", false, true);
	ASSERT_FALSE(headers.empty());
	EXPECT_EQ(Breaches(headers,
				  [&](const std::string& include) {
					  return IsHostHeader(include) || display.count(include) != 0;
				  }),
		std::vector<std::string>());
}

TEST(LayeringTest, NothingBelowTheKitReachesUpIntoIt)
{
	const std::set<std::string> interface = HeaderNames("platform/interface");
	const std::vector<fs::path> files = Sources("platform/display", true, false);
	ASSERT_FALSE(files.empty());
	EXPECT_EQ(Breaches(files,
				  [&](const std::string& include) {
					  return interface.count(include) != 0;
				  }),
		std::vector<std::string>());
}

TEST(LayeringTest, OnlyTheX11BackendIncludesXHeaders)
{
	std::vector<fs::path> files;
	for (const char* folder : {"platform/support", "platform/kernel", "platform/app",
			 "platform/storage", "platform/interface", "platform/display/headless", "tools"}) {
		const std::vector<fs::path> more = Sources(folder, true, false);
		files.insert(files.end(), more.begin(), more.end());
	}
	for (const fs::path& file : Sources("platform/display", false, false))
		files.push_back(file);
	EXPECT_EQ(Breaches(files,
				  [](const std::string& include) {
					  return include.rfind("X11/", 0) == 0 || include.rfind("xcb", 0) == 0
						  || include.rfind("xkbcommon/", 0) == 0;
				  }),
		std::vector<std::string>());
}
