// The resource tools run as programs, as the build runs them: rescomp on the
// application's definitions, reslist and iconpng on what it wrote, and the
// small program that the build gives the application's resources.

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <gtest/gtest.h>

#include "ColorMap.h"
#include "Message.h"
#include "Resources.h"
#include "Sandbox.h"

// Handed to posix_spawn() so that the tools run with the test's own environment.
extern char** environ;

namespace {

// The paths come from macros that must be defined as string literals when this is compiled.
const char* const kRescomp = RESCOMP_PATH;
const char* const kReslist = RESLIST_PATH;
const char* const kIconpng = ICONPNG_PATH;
const char* const kRestarget = RESTARGET_PATH;
const char* const kDefinitions = DEFINITIONS_PATH;
const char* const kObjcopy = OBJCOPY_PATH;
const char* const kStrip = STRIP_PATH;

// Bytes in one version record. An APPV resource holds two, the application's and then the
// system's: 2 * 340 = 680.
const size_t kVersionInfoSize = 340;
// Bytes kept for the short description with its closing NUL, which leaves 63 for the text.
const size_t kShortInfoSize = 64;

// What one run left behind. An exit code is never -1, so a program that did not start or was
// killed by a signal cannot pass a check for 0 or 1.
struct Result {
	int status = -1;
	std::string out;
	std::string err;
};

// Runs the tools and gathers what they print. GoogleTest builds a new fixture, and with it a new
// fSandbox, for each test. Run() uses the same two output files each time, so runs must follow one
// another; the Result it returns holds copies and stays valid after the next run.
class ResourceToolsTest : public ::testing::Test {
protected:
	// Runs a program with its output caught in files of the sandbox; status
	// is its exit code, or -1 when it did not exit normally.
	Result Run(const std::vector<std::string>& command)
	{
		// The pointers lead into the strings of command, which outlive the call. The const_cast is
		// there because posix_spawn() takes char* and not const char*, and the array has to end
		// with a null pointer.
		std::vector<char*> argv;
		for (const std::string& word : command)
			argv.push_back(const_cast<char*>(word.c_str()));
		argv.push_back(nullptr);
		std::string out = fSandbox.Path("run/out");
		std::string err = fSandbox.Path("run/err");
		// Must come before the spawn, because the child opens its output files in this directory.
		fSandbox.MakeDir("run");
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		// Opens the file as descriptor 1 in the child, and the next call does the same for
		// descriptor 2. O_TRUNC drops the text of an earlier run, whose tail would otherwise
		// remain after a shorter one.
		posix_spawn_file_actions_addopen(
			&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		posix_spawn_file_actions_addopen(
			&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		Result result;
		pid_t pid;
		// posix_spawn() does not search PATH, so the first word of a command has to be a path to
		// the program.
		int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
		posix_spawn_file_actions_destroy(&actions);
		// posix_spawn() returns its error number instead of setting errno, so strerror() gets the
		// return value.
		if (spawned != 0) {
			ADD_FAILURE() << "cannot run " << command[0] << ": " << strerror(spawned);
			return result;
		}
		int status = 0;
		// The output is read after the child has ended, so it is complete. Since it goes to files
		// and not to pipes, the child cannot block on a full pipe while this waits.
		waitpid(pid, &status, 0);
		if (WIFEXITED(status))
			result.status = WEXITSTATUS(status);
		result.out = fSandbox.ReadFile("run/out");
		result.err = fSandbox.ReadFile("run/err");
		return result;
	}

	// A copy of a built program in the sandbox, runnable.
	std::string CopyProgram(const char* from, const std::string& name)
	{
		// Tests that strip a program or add a section to it work on such a copy, so the built
		// program stays as it was for the other tests.
		std::string path = "bin/" + name;
		fSandbox.WriteFile(path, ReadAll(from), 0755);
		return fSandbox.Path(path);
	}

	// ADD_FAILURE records the error and lets the function go on to return an empty string; the
	// ASSERT macros cannot be used in a function that returns a value.
	static std::string ReadAll(const std::string& path)
	{
		std::string contents;
		FILE* file = fopen(path.c_str(), "rb");
		if (file == nullptr) {
			ADD_FAILURE() << "cannot read " << path;
			return contents;
		}
		char buffer[65536];
		size_t count;
		while ((count = fread(buffer, 1, sizeof(buffer), file)) > 0)
			contents.append(buffer, count);
		fclose(file);
		return contents;
	}

	// Takes the expected bytes from BMessage itself, so the sizes checked below follow its
	// flattened form. The buffer gets its full size first, because Flatten() writes into memory
	// that the caller provides.
	static std::string FlattenedEmptyMessage()
	{
		BMessage message(0);
		std::string flat((size_t)message.FlattenedSize(), '\0');
		EXPECT_EQ(B_OK, message.Flatten(&flat[0], (ssize_t)flat.size()));
		return flat;
	}

	Sandbox fSandbox;
};

uint32 GetUint32(const char* bytes)
{
	// Puts the value together from its lowest byte up, so neither alignment nor the byte order of
	// the host matters: 05 00 00 00 gives 5. Reading through unsigned char keeps bytes of 0x80 and
	// above from being sign-extended.
	const unsigned char* b = (const unsigned char*)bytes;
	return (uint32)b[0] | (uint32)b[1] << 8 | (uint32)b[2] << 16 | (uint32)b[3] << 24;
}

TEST_F(ResourceToolsTest, CompiledDefinitionsHoldTheApplicationsResources)
{
	std::string container = fSandbox.Path("out/container");
	fSandbox.MakeDir("out");
	Result result = Run({kRescomp, "-o", container, kDefinitions});
	ASSERT_EQ(0, result.status) << result.err;
	EXPECT_EQ("", result.err);

	BResources resources;
	ASSERT_EQ(B_OK, resources.SetTo(container.c_str()));

	struct Expected {
		type_code type;
		int32 id;
		const char* name;
		size_t size;
	};
	// Row i is compared with resource i, so the order counts. Icons take one byte per pixel, 32 *
	// 32 = 1024 and 16 * 16 = 256. The string sizes include the closing NUL: the signature has 31
	// characters and so takes 32 bytes.
	const Expected expected[] = {
		{'ICON', 101, "BEOS:L:STD_ICON", 1024},
		{'MICN', 101, "BEOS:M:STD_ICON", 256},
		{'MSGG', 1, "BEOS:FILE_TYPES", FlattenedEmptyMessage().size()},
		{'MIMS', 1, "BEOS:APP_SIG", 32},
		{'MIMS', 2, "BEOS:TYPE", 35},
		{'APPV', 1, "BEOS:APP_VERSION", 680},
		{'APPF', 1, "BEOS:APP_FLAGS", 4},
	};
	for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); i++) {
		const Expected& want = expected[i];
		SCOPED_TRACE(want.name);
		type_code type;
		int32 id;
		const char* name;
		size_t size;
		// The four outputs start uninitialised, so a failed lookup must end the test before they
		// are read.
		ASSERT_TRUE(resources.GetResourceInfo((int32)i, &type, &id, &name, &size));
		EXPECT_EQ(want.type, type);
		EXPECT_EQ(want.id, id);
		EXPECT_STREQ(want.name, name);
		EXPECT_EQ(want.size, size);
	}
	// The table has seven rows, 0 to 6, so this shows that the container holds nothing more.
	EXPECT_FALSE(resources.GetResourceInfo(7, nullptr, nullptr, nullptr, nullptr));

	size_t size;
	const char* signature = (const char*)resources.LoadResource('MIMS', 1, &size);
	ASSERT_NE(nullptr, signature);
	// The explicit lengths bring the closing NUL into the comparison; a string built from the
	// literal alone would stop before it.
	EXPECT_EQ(std::string("application/x-vnd.zelkor-Ombrel\0", 32), std::string(signature, size));
	const char* fileType = (const char*)resources.LoadResource('MIMS', "BEOS:TYPE", &size);
	ASSERT_NE(nullptr, fileType);
	EXPECT_EQ(std::string("application/x-vnd.Be-elfexecutable\0", 35), std::string(fileType, size));

	const char* flags = (const char*)resources.LoadResource('APPF', 1, &size);
	ASSERT_NE(nullptr, flags);
	EXPECT_EQ(5u, GetUint32(flags));

	const char* types = (const char*)resources.LoadResource('MSGG', 1, &size);
	ASSERT_NE(nullptr, types);
	// Starts with another code and a field of its own, so the checks below show that Unflatten()
	// replaces old contents and does not add to them.
	BMessage message('junk');
	message.AddInt32("stale", 1);
	ASSERT_EQ(B_OK, message.Unflatten(types, size));
	EXPECT_EQ(0u, message.what);
	EXPECT_TRUE(message.IsEmpty());
}

TEST_F(ResourceToolsTest, VersionRecordsHoldTheApplicationAndAnEmptySystemVersion)
{
	BResources resources;
	// Opens the program itself and not a separate container, so SetTo() has to find the resources
	// inside an executable.
	ASSERT_EQ(B_OK, resources.SetTo(kRestarget));
	size_t size = 0;
	const char* version = (const char*)resources.LoadResource('APPV', 1, &size);
	ASSERT_NE(nullptr, version);
	ASSERT_EQ(2 * kVersionInfoSize, size);

	// Five 32-bit numbers open the record. They take 20 bytes, which is why the short description
	// is read at offset 20.
	const uint32 numbers[] = {1, 0, 0, 3, 1};
	for (int i = 0; i < 5; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(numbers[i], GetUint32(version + 4 * i));
	}
	const char* shortInfo = version + 20;
	// strnlen() returns 64 when the field has no NUL. A smaller result shows that the text ends
	// inside its field, which strstr() below relies on.
	size_t length = strnlen(shortInfo, kShortInfoSize);
	EXPECT_GT(length, 0u);
	EXPECT_LT(length, kShortInfoSize);
	EXPECT_NE(nullptr, strstr(shortInfo, "command"));
	// Everything after the short description, its long description and the
	// whole system record, is NUL.
	EXPECT_EQ(std::string(2 * kVersionInfoSize - 20 - length, '\0'),
		std::string(shortInfo + length, 2 * kVersionInfoSize - 20 - length));
}

TEST_F(ResourceToolsTest, IconsAreColourMappedWithATransparentSurround)
{
	BResources resources;
	ASSERT_EQ(B_OK, resources.SetTo(kRestarget));
	struct Icon {
		type_code type;
		const char* typeName;
		int side;
	};
	const Icon icons[] = {{'ICON', "ICON", 32}, {'MICN', "MICN", 16}};
	const int scale = 3;
	for (const Icon& icon : icons) {
		SCOPED_TRACE(icon.typeName);
		size_t size = 0;
		const uint8* bits = (const uint8*)resources.LoadResource(icon.type, 101, &size);
		ASSERT_NE(nullptr, bits);
		ASSERT_EQ((size_t)(icon.side * icon.side), size);

		// Every pixel of the outer frame is transparent, and the picture
		// inside is not.
		int opaque = 0;
		for (int y = 0; y < icon.side; y++) {
			for (int x = 0; x < icon.side; x++) {
				uint8 index = bits[y * icon.side + x];
				bool frame = x == 0 || y == 0 || x == icon.side - 1 || y == icon.side - 1;
				if (frame) {
					EXPECT_EQ(B_TRANSPARENT_MAGIC_CMAP8, index) << x << "," << y;
				}
				opaque += index != B_TRANSPARENT_MAGIC_CMAP8;
			}
		}
		// Guards against a nearly blank picture: at least 342 of the 1024 pixels, or 86 of the
		// 256, must have a colour.
		EXPECT_GT(opaque, icon.side * icon.side / 3);

		// iconpng draws each pixel as a scale x scale block of its colour,
		// the transparent ones with alpha 0.
		std::string png = fSandbox.Path(std::string("out/") + icon.typeName + ".png");
		fSandbox.MakeDir("out");
		Result result
			= Run({kIconpng, kRestarget, icon.typeName, "101", png, std::to_string(scale)});
		ASSERT_EQ(0, result.status) << result.err;

		png_image image;
		// The simplified libpng interface needs a zeroed structure with its version set before the
		// first call.
		memset(&image, 0, sizeof(image));
		image.version = PNG_IMAGE_VERSION;
		ASSERT_NE(0, png_image_begin_read_from_file(&image, png.c_str())) << image.message;
		// Set after the header is read and before the buffer is sized: PNG_IMAGE_SIZE depends on
		// the format, and libpng converts the pixels to it, four bytes each.
		image.format = PNG_FORMAT_RGBA;
		std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
		ASSERT_NE(0, png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
			<< image.message;
		ASSERT_EQ((png_uint_32)(icon.side * scale), image.width);
		ASSERT_EQ((png_uint_32)(icon.side * scale), image.height);
		// Mismatches are counted and checked once, so a broken picture gives one failure and not
		// up to 96 * 96 of them.
		int wrong = 0;
		for (png_uint_32 y = 0; y < image.height; y++) {
			for (png_uint_32 x = 0; x < image.width; x++) {
				// Integer division leads each 3 x 3 block back to its source pixel: in the 32-wide
				// icon, x = 7 and y = 4 come from column 2 of row 1, which is index 1 * 32 + 2 =
				// 34.
				uint8 index = bits[(y / scale) * icon.side + x / scale];
				const png_byte* p = &pixels[(y * image.width + x) * 4];
				// The colour under a transparent pixel does not matter, so only its alpha is
				// checked.
				if (index == B_TRANSPARENT_MAGIC_CMAP8) {
					wrong += p[3] != 0;
					continue;
				}
				rgb_color color = system_colors()->color_list[index];
				wrong += p[0] != color.red || p[1] != color.green || p[2] != color.blue
					|| p[3] != 255;
			}
		}
		EXPECT_EQ(0, wrong);
	}
}

TEST_F(ResourceToolsTest, TheBuiltProgramReadsItsOwnResources)
{
	Result result = Run({kRestarget});
	EXPECT_EQ(0, result.status) << result.err;
	EXPECT_EQ("application/x-vnd.zelkor-Ombrel\n", result.out);

	Result listed = Run({kReslist, kRestarget});
	EXPECT_EQ(0, listed.status) << listed.err;
	// One line for each resource, in stored order: type, id, quoted name and size in bytes.
	EXPECT_EQ("ICON 101 \"BEOS:L:STD_ICON\" 1024\n"
			  "MICN 101 \"BEOS:M:STD_ICON\" 256\n"
			  "MSGG 1 \"BEOS:FILE_TYPES\" "
			+ std::to_string(FlattenedEmptyMessage().size())
			+ "\n"
			  "MIMS 1 \"BEOS:APP_SIG\" 32\n"
			  "MIMS 2 \"BEOS:TYPE\" 35\n"
			  "APPV 1 \"BEOS:APP_VERSION\" 680\n"
			  "APPF 1 \"BEOS:APP_FLAGS\" 4\n",
		listed.out);
}

TEST_F(ResourceToolsTest, ResourcesInTheirSectionSurviveStrip)
{
	// The built program, stripped as a packager strips it, still reads and
	// lists its own resources.
	const std::string expected = Run({kReslist, kRestarget}).out;
	std::string stripped = CopyProgram(kRestarget, "restarget");
	ASSERT_EQ(0, Run({kStrip, stripped}).status);
	// A smaller file shows that strip did remove something; without that the checks after it would
	// say little.
	EXPECT_GT(ReadAll(kRestarget).size(), ReadAll(stripped).size());
	Result own = Run({stripped});
	EXPECT_EQ(0, own.status) << own.err;
	EXPECT_EQ("application/x-vnd.zelkor-Ombrel\n", own.out);
	EXPECT_EQ(expected, Run({kReslist, stripped}).out);

	// A program without resources gets them as the build gives them, and
	// still runs: a copy of reslist lists its own, before and after strip.
	std::string reslist = CopyProgram(kReslist, "reslist");
	// The copy is both the program that runs and the file it reads, so it reports on itself.
	Result bare = Run({reslist, reslist});
	EXPECT_EQ(1, bare.status);
	EXPECT_NE(std::string::npos, bare.err.find("has no resources")) << bare.err;
	std::string container = fSandbox.Path("bin/reslist.resources");
	ASSERT_EQ(0, Run({kRescomp, "-o", container, kDefinitions}).status);
	// With no output file named, objcopy rewrites the copy in place. Both options must name the
	// same section, or the flags would not apply to the one just added.
	Result added = Run({kObjcopy, "--add-section", ".ombrel.resources=" + container,
		"--set-section-flags", ".ombrel.resources=readonly,contents", reslist});
	ASSERT_EQ(0, added.status) << added.err;
	Result listed = Run({reslist, reslist});
	EXPECT_EQ(0, listed.status) << listed.err;
	// The listing can equal that of kRestarget only if both programs carry the same resources, in
	// the same order.
	EXPECT_EQ(expected, listed.out);
	ASSERT_EQ(0, Run({kStrip, reslist}).status);
	listed = Run({reslist, reslist});
	EXPECT_EQ(0, listed.status) << listed.err;
	EXPECT_EQ(expected, listed.out);
}

TEST_F(ResourceToolsTest, ReslistRefusesFilesWithoutResources)
{
	fSandbox.WriteFile("files/plain", std::string(100, 'x'));
	struct Case {
		const char* what;
		std::string path;
		const char* says;
	};
	// The first row uses rescomp merely as a file to read: an executable that carries no
	// resources.
	const Case cases[] = {
		{"a program without resources", kRescomp, "has no resources"},
		{"a plain file", fSandbox.Path("files/plain"), "has no resources"},
		{"a missing file", fSandbox.Path("files/missing"), "cannot open"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		Result result = Run({kReslist, c.path});
		EXPECT_EQ(1, result.status);
		EXPECT_EQ("", result.out);
		EXPECT_NE(std::string::npos, result.err.find(c.says)) << result.err;
		// Exactly one newline means a message of one line, with nothing after it.
		EXPECT_EQ(1, std::count(result.err.begin(), result.err.end(), '\n')) << result.err;
	}
}

TEST_F(ResourceToolsTest, RescompNamesThePlaceOfAMistake)
{
	struct Case {
		const char* what;
		const char* definitions;
		const char* place;
		const char* says;
	};
	const Case cases[] = {
		{"unknown statement", "\n  bogus 1\n", ":2:3:", "expected 'legend' or 'resource'"},
		{"type code of three characters", "resource 'ICO' 1 \"n\" uint32 1\n",
			":1:10:", "four characters"},
		{"string not closed", "resource 'MIMS' 1 \"n\"\n\tstring \"abc\n", ":2:9:", "not closed"},
		{"value missing", "resource 'APPF' 1 \"f\"\n", ":2:1:", "expected a value"},
		{"unknown value", "resource 'APPF' 1 \"f\" int7 3\n", ":1:23:", "unknown value"},
		{"number too large", "resource 'APPF' 1 \"f\" uint32 4294967296\n",
			":1:30:", "out of range"},
		{"same type and id twice",
			"resource 'APPF' 1 \"f\" uint32 1\n# again\nresource 'APPF' 1 \"g\" uint32 2\n",
			":3:1:", "defined twice"},
		{"short description too long",
			"resource 'APPV' 1 \"v\" version {\n\tshort "
			"\"0123456789012345678901234567890123456789012345678901234567890123\"\n}\n",
			":2:8:", "at most 63"},
		{"unknown version field", "resource 'APPV' 1 \"v\" version { major 1 patch 2 }\n",
			":1:41:", "unknown version field"},
		{"pixel without a legend",
			"legend '.' 255\nresource 'ICON' 1 \"i\" icon 3 1 {\n\t\".x.\"\n}\n",
			":3:4:", "no legend"},
		{"row of the wrong width",
			"legend '.' 255\nresource 'ICON' 1 \"i\" icon 2 2 {\n\t\"..\"\n\t\"...\"\n}\n",
			":4:2:", "2 wide"},
		{"too few rows", "legend '.' 255\nresource 'ICON' 1 \"i\" icon 2 2 {\n\t\"..\"\n}\n",
			":4:1:", "1 of its 2 rows"},
		{"legend given twice", "legend '.' 255\nlegend '.' 0\n", ":2:8:", "already"},
		{"legend index too large", "legend 'x' 256\n", ":1:12:", "out of range"},
	};
	// An earlier output that a failed run must leave alone.
	const std::string image = "a container, not to be touched";
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		fSandbox.WriteFile("defs/broken.rdef", c.definitions);
		// Written anew for each row, so that damage done by one run is not blamed on the next.
		fSandbox.WriteFile("bin/program", image, 0755);
		std::string definitions = fSandbox.Path("defs/broken.rdef");
		Result result = Run({kRescomp, "-o", fSandbox.Path("bin/program"), definitions});
		EXPECT_EQ(1, result.status);
		// Position 0 means that the message begins with the path and the place, and does not
		// merely contain them.
		EXPECT_EQ(0u, result.err.find(definitions + c.place)) << result.err;
		EXPECT_NE(std::string::npos, result.err.find(c.says)) << result.err;
		EXPECT_EQ(image, fSandbox.ReadFile("bin/program"));
	}
}

TEST_F(ResourceToolsTest, ToolsRefuseBadArguments)
{
	fSandbox.WriteFile("bin/program", "image", 0755);
	std::string program = fSandbox.Path("bin/program");
	std::string png = fSandbox.Path("bin/icon.png");
	// The rows cover missing arguments, a missing -o, an input that does not exist, an output in a
	// missing directory, a malformed type, id or scale, a resource that is absent or no icon, and
	// a file without resources.
	const std::vector<std::vector<std::string>> commands = {
		{kRescomp},
		{kRescomp, kDefinitions},
		{kRescomp, "-o", program},
		{kRescomp, kDefinitions, program},
		{kRescomp, "-o", program, fSandbox.Path("defs/missing.rdef")},
		{kRescomp, "-o", fSandbox.Path("missing/program"), kDefinitions},
		{kReslist},
		{kIconpng, kRestarget, "ICON", "101"},
		{kIconpng, kRestarget, "ICO", "101", png},
		{kIconpng, kRestarget, "ICON", "1x1", png},
		{kIconpng, kRestarget, "ICON", "101", png, "0"},
		{kIconpng, kRestarget, "ICON", "102", png},
		{kIconpng, kRestarget, "APPV", "1", png},
		{kIconpng, program, "ICON", "101", png},
	};
	for (const std::vector<std::string>& command : commands) {
		std::string line;
		for (const std::string& word : command)
			line += word + " ";
		SCOPED_TRACE(line);
		Result result = Run(command);
		EXPECT_EQ(1, result.status);
		EXPECT_NE("", result.err);
	}
	// Several commands above name this file as their output, so it is checked once they have all
	// been refused.
	EXPECT_EQ("image", fSandbox.ReadFile("bin/program"));
}

} // namespace
