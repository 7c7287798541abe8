#include "CommandLine.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include <Entry.h>
#include <Path.h>

#include "Sandbox.h"

namespace {

entry_ref RefOf(const std::string& path)
{
	entry_ref ref;
	EXPECT_EQ(BEntry(path.c_str()).GetRef(&ref), B_OK) << path;
	return ref;
}

std::string Slurp(const std::string& path)
{
	std::ifstream in(path);
	std::stringstream contents;
	contents << in.rdbuf();
	return contents.str();
}

struct LineCase {
	const char* typed;
	const char* expectedWord; // what the lookup must be asked
	bool found;
	const char* expected; // with P for the quoted path
};

} // namespace

TEST(BuildCommandLine, FormsTheLineFromTheFirstWord)
{
	Sandbox sandbox;
	sandbox.WriteFile("boot/beos/bin/ls", "#!/bin/sh\n", 0755);
	entry_ref ls = RefOf(sandbox.Path("boot/beos/bin/ls"));
	const std::string quoted = "'" + sandbox.Path("boot/beos/bin/ls") + "'";

	const LineCase cases[] = {
		{"ls -l /boot", "ls", true, "P -l /boot"},
		{"ls", "ls", true, "P"},
		{"LS", "LS", true, "P"},
		{"ls  -l", "ls", true, "P  -l"},
		{"ls ", "ls", true, "P "},
		{"qqq -x", "qqq", false, "qqq -x"},
		{" ls -l", " ls -l", false, " ls -l"},
		{"/boot/home/script.sh arg", "/boot/home/script.sh", false, "/boot/home/script.sh arg"},
		{"tool &", "tool", true, "P &"},
		{"ls | wc -l > 'out' &", "ls", true, "P | wc -l > 'out' &"},
		{"\"ls a\" b", "\"ls", false, "\"ls a\" b"},
		{"", "", false, ""},
		{"", "", true, "P"},
	};
	for (const LineCase& c : cases) {
		SCOPED_TRACE(std::string("typed: [") + c.typed + "]");
		std::vector<std::string> asked;
		BString line = BuildCommandLine(c.typed, [&](const char* word) {
			asked.push_back(word);
			return c.found ? &ls : nullptr;
		});
		std::string expected = c.expected;
		if (expected.find('P') == 0)
			expected.replace(0, 1, quoted);
		EXPECT_EQ(std::string(line.String()), expected);
		ASSERT_EQ(asked.size(), 1u);
		EXPECT_EQ(asked[0], c.expectedWord);
	}
}

TEST(BuildCommandLine, QuotedPathReachesTheProgramWhole)
{
	Sandbox sandbox;
	// A program whose path holds a space and a single quote, and whose
	// name would be shell syntax if it were not quoted.
	const std::string dir = "boot/home/config/bin/my tools";
	const std::string argsFile = sandbox.Path("args");
	const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + argsFile + "'\n";
	sandbox.WriteFile(dir + "/it's;$(touch pwned)", script, 0755);
	entry_ref program = RefOf(sandbox.Path(dir + "/it's;$(touch pwned)"));

	BString line = BuildCommandLine("it a 'b c'", [&](const char*) {
		return &program;
	});
	ASSERT_EQ(system(line.String()), 0) << line.String();
	EXPECT_EQ(Slurp(argsFile), sandbox.Path(dir + "/it's;$(touch pwned)") + "\na\nb c\n");
	EXPECT_FALSE(BEntry(sandbox.Path("pwned").c_str()).Exists());
	EXPECT_FALSE(BEntry("pwned").Exists());
}

TEST(BuildCommandLine, EntryWithoutAPathLeavesTheTextUnchanged)
{
	Sandbox sandbox;
	sandbox.WriteFile("boot/beos/bin/gone/tool", "", 0755);
	entry_ref tool = RefOf(sandbox.Path("boot/beos/bin/gone/tool"));
	// The directory moves away: the reference no longer names a file.
	ASSERT_EQ(rename(sandbox.Path("boot/beos/bin/gone").c_str(),
				  sandbox.Path("boot/beos/bin/moved").c_str()),
		0);
	BString line = BuildCommandLine("tool -x", [&](const char*) {
		return &tool;
	});
	EXPECT_STREQ(line.String(), "tool -x");
}

namespace {

// Records the launch's calls to the window and the field, in order.
struct FakeWindow {
	std::vector<std::string>* calls;
	std::string marker;
	void Hide() { calls->push_back("Hide"); }
	void PostMessage(uint32 what)
	{
		// The shell must have finished before the quit is asked for.
		bool ran = BEntry(marker.c_str()).Exists();
		calls->push_back(what == B_QUIT_REQUESTED && ran ? "Quit after run" : "other");
	}
};

struct FakeField {
	std::vector<std::string>* calls;
	std::string text;
	const char* Text()
	{
		calls->push_back("Text");
		return text.c_str();
	}
};

} // namespace

TEST(LaunchCommand, HidesReadsRunsAndWaitsThenQuits)
{
	Sandbox sandbox;
	const std::string marker = sandbox.Path("marker");
	sandbox.WriteFile(
		"boot/beos/bin/mark", "#!/bin/sh\nsleep 0.2\necho \"$1\" > '" + marker + "'\n", 0755);
	entry_ref mark = RefOf(sandbox.Path("boot/beos/bin/mark"));

	std::vector<std::string> calls;
	FakeWindow window{&calls, marker};
	FakeField field{&calls, "ma done"};
	LaunchCommand(window, field, [&](const char* word) {
		return std::string(word) == "ma" ? &mark : nullptr;
	});
	EXPECT_EQ(calls, (std::vector<std::string>{"Hide", "Text", "Quit after run"}));
	EXPECT_EQ(Slurp(marker), "done\n");
}
