// The built program and its installation through the build's own install
// rules, stripped as make install and a packager strip it, into a prefix
// inside a sandbox root so that the marking reaches only the sandbox's
// attribute index.

#include <algorithm>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <Node.h>
#include <Path.h>
#include <Query.h>
#include <Resources.h>
#include <TypeConstants.h>
#include <Volume.h>
#include <VolumeRoster.h>

#include "App.h"
#include "CommandOutput.h"
#include "Sandbox.h"

namespace {

const char* const kElfType = "application/x-vnd.Be-elfexecutable";
// What reslist says of the program's resources.
const char* const kListing = "ICON 101 \"BEOS:L:STD_ICON\" 1024\n"
							 "MICN 101 \"BEOS:M:STD_ICON\" 256\n"
							 "MSGG 1 \"BEOS:FILE_TYPES\" 16\n"
							 "MIMS 1 \"BEOS:APP_SIG\" 32\n"
							 "MIMS 2 \"BEOS:TYPE\" 35\n"
							 "APPV 1 \"BEOS:APP_VERSION\" 680\n"
							 "APPF 1 \"BEOS:APP_FLAGS\" 4\n";

// Whether the file has a symbol table, as readelf lists its sections.
bool HasSymbols(const std::string& path)
{
	return CommandOutput("'" READELF_PATH "' -S -W '" + path + "'").find(" .symtab ")
		!= std::string::npos;
}

std::string Contents(const std::string& path)
{
	std::ifstream file(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The MIME string attribute's bytes, or a note of what is wrong with it.
std::string MimeAttribute(const std::string& path, const char* name)
{
	BNode node(path.c_str());
	attr_info info;
	if (node.GetAttrInfo(name, &info) != B_OK)
		return "<no attribute>";
	if (info.type != B_MIME_STRING_TYPE)
		return "<not a MIME string>";
	std::vector<char> value(info.size);
	if (node.ReadAttr(name, info.type, 0, value.data(), value.size()) != info.size)
		return "<unreadable>";
	return std::string(value.begin(), value.end());
}

TEST(InstallTest, TheBuiltProgramCarriesTheApplicationResources)
{
	EXPECT_EQ(CommandOutput(std::string(RESLIST_PATH) + " " + OMBREL_PATH), kListing);

	// The signature the application object gives the platform is the one
	// the executable declares.
	BResources resources;
	ASSERT_EQ(resources.SetTo(OMBREL_PATH), B_OK);
	size_t size = 0;
	const char* signature
		= (const char*)resources.LoadResource(B_MIME_STRING_TYPE, "BEOS:APP_SIG", &size);
	ASSERT_NE(signature, nullptr);
	EXPECT_EQ(std::string(signature, size), std::string(App::kSignature) + '\0');
}

TEST(InstallTest, InstallsTheProgramItsEntryAndIconsAndMarksTheProgram)
{
	Sandbox sandbox;
	const std::string prefix = sandbox.Path("boot/system");
	const std::string log = sandbox.Path("install.log");
	ASSERT_EQ(system(("'" CMAKE_COMMAND_PATH "' --install '" BUILD_DIR "' --prefix '" + prefix
				  + "' --strip >'" + log + "' 2>&1")
						 .c_str()),
		0)
		<< Contents(log);

	// Stripped, with its resources still there, and it runs: without a
	// display it says so in its one line and exits 1.
	const std::string program = prefix + "/bin/ombrel";
	struct stat st;
	ASSERT_EQ(stat(program.c_str(), &st), 0);
	EXPECT_NE(st.st_mode & S_IXUSR, 0u);
	ASSERT_TRUE(HasSymbols(OMBREL_PATH));
	EXPECT_FALSE(HasSymbols(program));
	EXPECT_LT(Contents(program).size(), Contents(OMBREL_PATH).size());
	EXPECT_EQ(CommandOutput(std::string(RESLIST_PATH) + " '" + program + "'"), kListing);
	EXPECT_EQ(
		CommandOutput("env -u DISPLAY -u WAYLAND_DISPLAY '" + program + "' 2>&1; echo \"exit $?\""),
		"ombrel: cannot open the display (DISPLAY is not set)\nexit 1\n");

	EXPECT_EQ(MimeAttribute(program, "BEOS:APP_SIG"), std::string(App::kSignature) + '\0');
	EXPECT_EQ(MimeAttribute(program, "BEOS:TYPE"), std::string(kElfType) + '\0');

	// The applications query finds it through the volume's index.
	BVolume boot;
	ASSERT_EQ(BVolumeRoster().GetBootVolume(&boot), B_OK);
	BQuery query;
	query.SetVolume(&boot);
	query.SetPredicate("BEOS:APP_SIG == \"application/x-vnd.zelkor-Ombrel\"");
	ASSERT_EQ(query.Fetch(), B_OK);
	std::set<std::string> found;
	entry_ref ref;
	while (query.GetNextRef(&ref) == B_OK)
		found.insert(BPath(&ref).Path());
	EXPECT_EQ(found, std::set<std::string>{program});

	std::ifstream entry(prefix + "/share/applications/ombrel.desktop");
	std::set<std::string> lines;
	for (std::string line; std::getline(entry, line);)
		lines.insert(line);
	EXPECT_TRUE(lines.count("Name=Run\xE2\x80\xA6"));
	EXPECT_TRUE(lines.count("Exec=ombrel"));
	EXPECT_TRUE(lines.count("Icon=ombrel"));
	for (const char* key : {"GenericName=", "Comment=", "Keywords=", "Categories="}) {
		SCOPED_TRACE(key);
		EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
			return line.rfind(key, 0) == 0;
		}));
	}
	// The desktop's own checker, where it is installed.
	if (system("command -v desktop-file-validate >/dev/null") == 0) {
		EXPECT_EQ(CommandOutput("desktop-file-validate '" + prefix
					  + "/share/applications/ombrel.desktop' 2>&1"),
			"");
	}

	struct IconCase {
		const char* folder;
		unsigned side;
	};
	for (const IconCase& icon :
		{IconCase{"16x16", 16}, IconCase{"32x32", 32}, IconCase{"48x48", 48}}) {
		SCOPED_TRACE(icon.folder);
		const std::string png
			= Contents(prefix + "/share/icons/hicolor/" + icon.folder + "/apps/ombrel.png");
		// The signature, then the header chunk with the big-endian width
		// and height.
		ASSERT_GE(png.size(), 24u);
		EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
		EXPECT_EQ(png.compare(12, 4, "IHDR"), 0);
		const auto number = [&](size_t at) {
			return (unsigned)(uint8)png[at] << 24 | (unsigned)(uint8)png[at + 1] << 16
				| (unsigned)(uint8)png[at + 2] << 8 | (unsigned)(uint8)png[at + 3];
		};
		EXPECT_EQ(number(16), icon.side);
		EXPECT_EQ(number(20), icon.side);
	}
}

} // namespace
