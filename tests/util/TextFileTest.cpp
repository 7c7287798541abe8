/*
 * Checks how TextFile splits a file's contents into lines and moves its position as they are read.
 * Most tests put a file into a Sandbox under a relative path, open the matching absolute path and
 * compare the lines read until the first null. The last test reads a real file of /sys instead,
 * without a Sandbox.
 */
#include "TextFile.h"

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <Entry.h>

#include "Sandbox.h"

namespace {

const char kPath[] = "/boot/home/text";

// Copies each line into a string before the next call, since ReadLine may reuse its buffer.
// Reading starts at the file's current position and leaves it at the end.
std::vector<std::string> AllLines(TextFile& file)
{
	std::vector<std::string> lines;
	while (const char* line = file.ReadLine())
		lines.push_back(line);
	return lines;
}

TEST(TextFileTest, HandsOutLinesWithoutTheirNewline)
{
	const std::string longLine(4096, 'x');
	const struct {
		const char* label;
		std::string contents;
		std::vector<std::string> lines;
		// A last line without a newline counts as if it had one: "a\nb" is 3 bytes but ends at 4,
		// and 4096 + 1 + 5 bytes end at 4103.
		off_t endPosition;
	} cases[] = {
		{"empty file", "", {}, 0},
		{"last line without newline", "a\nb", {"a", "b"}, 4},
		{"last line with newline", "a\nb\n", {"a", "b"}, 4},
		{"two newlines in a row", "a\n\nb", {"a", "", "b"}, 5},
		{"a lone newline", "\n", {""}, 1},
		{"carriage returns stay", "a\r\nb\r\n", {"a\r", "b\r"}, 6},
		{"NUL ends a line", std::string("a\0b", 3), {"a", "b"}, 4},
		{"4095 characters", std::string(4095, 'y'), {std::string(4095, 'y')}, 4096},
		{"4096 characters, then a short line", longLine + "\nshort", {longLine, "short"}, 4103},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.label);
		Sandbox sandbox;
		sandbox.WriteFile("boot/home/text", test.contents);
		TextFile file(kPath, B_READ_ONLY);
		// A failed ASSERT leaves the whole test, so the remaining cases do not run.
		ASSERT_EQ(file.InitCheck(), B_OK);
		EXPECT_EQ(AllLines(file), test.lines);
		EXPECT_EQ(file.Position(), test.endPosition);
		// Past the end it stays at null, and the position stays put.
		EXPECT_EQ(file.ReadLine(), nullptr);
		EXPECT_EQ(file.Position(), test.endPosition);
	}
}

TEST(TextFileTest, LineBufferGrowsForALongLineAndKeepsItsSize)
{
	Sandbox sandbox;
	sandbox.WriteFile(
		"boot/home/text", std::string(4095, 'a') + "\n" + std::string(4096, 'b') + "\nc\n");
	TextFile file(kPath, B_READ_ONLY);
	const char* fits = file.ReadLine();
	ASSERT_NE(fits, nullptr);
	// The text must be compared before the next ReadLine, which may replace the buffer; after
	// that, fits serves only as an address.
	EXPECT_EQ(std::string(fits), std::string(4095, 'a'));
	const char* grown = file.ReadLine();
	ASSERT_NE(grown, nullptr);
	EXPECT_EQ(std::string(grown), std::string(4096, 'b'));
	// A 4095-character line fitted the first buffer; the longer one needed
	// a new one, which the short line after it reuses.
	EXPECT_NE(grown, fits);
	const char* shorter = file.ReadLine();
	EXPECT_EQ(shorter, grown);
	EXPECT_STREQ(shorter, "c");
}

TEST(TextFileTest, FollowsTheFilePositionOverASnapshot)
{
	Sandbox sandbox;
	sandbox.WriteFile("boot/home/text", "first\nsecond\n");
	TextFile file(kPath, B_READ_WRITE);
	ASSERT_EQ(AllLines(file), (std::vector<std::string>{"first", "second"}));

	// Neither a write through this object nor one from outside reaches the
	// lines: they come from the copy made at opening.
	ASSERT_EQ(file.WriteAt(0, "FIRST", 5), 5);
	sandbox.WriteFile("boot/home/text", "changed\n");
	// AllLines left the position at the end, so without this seek ReadLine would give null.
	ASSERT_EQ(file.Seek(0, SEEK_SET), 0);
	EXPECT_STREQ(file.ReadLine(), "first");

	// "second" starts at offset 6, after "first" and its newline, so 8 falls on its "c": a line
	// read from the middle gives just its rest.
	ASSERT_EQ(file.Seek(8, SEEK_SET), 8);
	EXPECT_STREQ(file.ReadLine(), "cond");
	EXPECT_EQ(file.ReadLine(), nullptr);
}

TEST(TextFileTest, OpensThroughAReference)
{
	Sandbox sandbox;
	sandbox.WriteFile("boot/home/text", "via ref\n");
	entry_ref ref;
	ASSERT_EQ(BEntry(kPath).GetRef(&ref), B_OK);
	TextFile file(ref, B_READ_ONLY);
	EXPECT_EQ(AllLines(file), std::vector<std::string>{"via ref"});
}

TEST(TextFileTest, FileThatGivesNoContentHasNoLines)
{
	Sandbox sandbox;
	sandbox.WriteFile("boot/home/text", "unreadable\n");
	// A blocking open for reading would wait for a writer, and there is none, so it would hang the
	// test rather than fail it.
	ASSERT_EQ(mkfifo(sandbox.Path("boot/home/fifo").c_str(), 0644), 0);
	// Sparse, so it costs no disk space: too large for 32-bit line counts.
	sandbox.WriteFile("boot/home/huge", "");
	// 1 << 31 is 2147483648, one more than the largest int32; the cast comes first so that the
	// shift is done in off_t.
	ASSERT_EQ(truncate(sandbox.Path("boot/home/huge").c_str(), (off_t)1 << 31), 0);

	const struct {
		const char* path;
		uint32 mode;
	} cases[] = {
		{"/boot/home/missing", B_READ_ONLY},
		{"/boot/home", B_READ_ONLY},
		{"/boot/home/fifo", B_READ_ONLY},
		{"/dev/null", B_READ_ONLY},
		{"/boot/home/text", B_WRITE_ONLY},
		{"/boot/home/huge", B_READ_ONLY},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.path);
		// InitCheck is left unasserted: the cases share only the demand that ReadLine gives null,
		// again on a second call.
		TextFile file(test.path, test.mode);
		EXPECT_EQ(file.ReadLine(), nullptr);
		EXPECT_EQ(file.ReadLine(), nullptr);
	}
}

TEST(TextFileTest, ShortReadKeepsOnlyTheBytesRead)
{
	// Files of /sys report a whole page as their size and deliver less.
	const char* path = "/sys/devices/system/cpu/online";
	struct stat st;
	std::ifstream in(path);
	std::stringstream contents;
	contents << in.rdbuf();
	// stat comes first, so that st is read only once it is filled.
	if (stat(path, &st) != 0 || !in || (off_t)contents.str().size() >= st.st_size)
		GTEST_SKIP() << path << " does not report a size beyond its contents here";

	std::vector<std::string> expected;
	std::string line;
	while (std::getline(contents, line))
		expected.push_back(line);
	// With no expected lines, a TextFile that read nothing would pass too.
	ASSERT_FALSE(expected.empty());

	TextFile file(path, B_READ_ONLY);
	ASSERT_EQ(file.InitCheck(), B_OK);
	// A NUL ends a line, so zero bytes kept beyond those read would show up here as extra empty
	// lines.
	EXPECT_EQ(AllLines(file), expected);
}

} // namespace
