/*
 * Checks how command words, PATH values and the choice of a terminal are resolved against small
 * trees of real files. The fixture lays out directories with a link, an executable, a plain file
 * and a directory that has the executable's name, and the tests compare results with tables of
 * expected ones. What is looked up through the environment needs PATH set first, while
 * search_path_directories gets its value as an argument. The terminal test does without the
 * fixture and builds a new sandbox and environment for each row, so that a program made for one
 * row cannot satisfy the next.
 */
#include "CommandPath.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "ScopedEnvironment.h"

namespace {

class CommandPathTest : public testing::Test {
protected:
	void SetUp() override
	{
		fSandbox.MakeDir("a");
		fSandbox.MakeDir("b");
		fSandbox.MakeDir("c");
		fSandbox.Symlink("a", "to-a");
		// Apart from their text, tool and plain differ in the mode: 0755 has the execute bits,
		// 0644 has none.
		fSandbox.WriteFile("b/tool", "#!/bin/sh\n", 0755);
		fSandbox.WriteFile("b/plain", "text\n", 0644);
		// A directory usually has execute permission too, so a lookup that tested only for that
		// would stop here whenever c stands before b on PATH.
		fSandbox.MakeDir("c/tool");
	}

	void SearchPath(const std::string& path) { fEnvironment.Set("PATH", path.c_str()); }

	Sandbox fSandbox;
	ScopedEnvironment fEnvironment;
};

TEST_F(CommandPathTest, PositionOnTheSearchPathComparesDirectoriesAsFiles)
{
	// The elements are b at 0, an empty one at 1, to-a at 2 and a at 3. The empty element still
	// takes up a number, which is why to-a is expected at 2 and not at 1.
	SearchPath(fSandbox.Path("b") + "::" + fSandbox.Path("to-a") + ":" + fSandbox.Path("a"));
	const struct {
		const char* directory;
		int32 position;
	} cases[] = {
		{"b", 0},
		// Reached through a link on PATH: the link's element counts.
		{"a", 2},
		{"to-a", 2},
		{"c", -1},
		{"missing", -1},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.directory);
		EXPECT_EQ(search_path_position(fSandbox.Path(c.directory).c_str()), c.position);
	}
	EXPECT_EQ(search_path_position(nullptr), -1);
	fEnvironment.Set("PATH", nullptr);
	// With PATH unset even b, which was at 0 above, has no position.
	EXPECT_EQ(search_path_position(fSandbox.Path("b").c_str()), -1);
}

TEST_F(CommandPathTest, TheShellFindsExecutableFilesOnly)
{
	// c stands first so that the search meets the directory c/tool before the file b/tool.
	SearchPath(fSandbox.Path("c") + ":" + fSandbox.Path("b"));
	EXPECT_TRUE(shell_finds_command("tool")); // the directory in c is passed over
	EXPECT_FALSE(shell_finds_command("plain"));
	EXPECT_FALSE(shell_finds_command("b/tool"));
	EXPECT_FALSE(shell_finds_command(""));
	EXPECT_FALSE(shell_finds_command(nullptr));
}

// The bin directories of a Linux system: PATH's directories in its order,
// each once, whatever spelling reached it first.
TEST_F(CommandPathTest, SearchPathDirectoriesAreTheAbsoluteOnesEachOnce)
{
	// Gives the table a PATH element that exists but is no directory. The name "missing" is left
	// without anything behind it.
	fSandbox.WriteFile("file", "", 0644);
	const auto path = [&](const char* name) {
		return fSandbox.Path(name);
	};
	const struct {
		const char* name;
		std::string value;
		std::vector<std::string> directories;
	} cases[] = {
		{"PATH's order", path("b") + ":" + path("a"), {path("b"), path("a")}},
		{"a directory reached again through a link", path("a") + ":" + path("to-a"), {path("a")}},
		{"the first spelling stays", path("to-a") + ":" + path("b") + ":" + path("a"),
			{path("to-a"), path("b")}},
		{"another spelling of the same name",
			path("b") + ":" + path("b") + "/:" + path("b") + "//.", {path("b")}},
		{"relative and empty elements", ":.:relative:" + path("a") + "::", {path("a")}},
		{"missing ones and files", path("missing") + ":" + path("file") + ":" + path("c"),
			{path("c")}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// Comparing whole vectors checks the order and the number of directories as well, so a
		// repeated or an extra one fails.
		EXPECT_EQ(search_path_directories(c.value.c_str()), c.directories);
	}
	EXPECT_TRUE(search_path_directories(nullptr).empty());
}

// What the shell makes of a command's word: the file it runs, a builtin, a
// file it cannot start, or nothing.
TEST_F(CommandPathTest, FindCommandJudgesTheWordAsTheShellDoes)
{
	// These three may all be executed by their mode and differ in the first line: one names an
	// interpreter that does not exist, one has blanks before the interpreter and an option after
	// it, one names none. Only the first is expected to be refused.
	fSandbox.WriteFile("b/broken", "#!/no/such/interpreter -x\n", 0755);
	fSandbox.WriteFile("b/script", "#!  /bin/sh -e\n", 0755);
	fSandbox.WriteFile("b/bare", "echo no interpreter line\n", 0755);
	// Unlike c/tool, this directory has no file of its name further along PATH, so the word ends
	// as denied and not as found.
	fSandbox.MakeDir("c/dir");
	SearchPath(fSandbox.Path("c") + ":" + fSandbox.Path("b"));
	const struct {
		std::string word;
		status_t status;
		std::string path;
	} cases[] = {
		{"tool", B_OK, fSandbox.Path("b/tool")}, // the directory in c is passed over
		{"script", B_OK, fSandbox.Path("b/script")},
		{"bare", B_OK, fSandbox.Path("b/bare")},
		{"echo", B_OK, ""},
		{"cd", B_OK, ""},
		{"while", B_OK, ""},
		{".", B_OK, ""},
		{"plain", B_PERMISSION_DENIED, ""},
		{"broken", B_PERMISSION_DENIED, fSandbox.Path("b/broken")},
		{"dir", B_PERMISSION_DENIED, ""},
		{"nothing", B_ENTRY_NOT_FOUND, ""},
		{"", B_ENTRY_NOT_FOUND, ""},
		{fSandbox.Path("b/tool"), B_OK, fSandbox.Path("b/tool")},
		{fSandbox.Path("b/plain"), B_PERMISSION_DENIED, fSandbox.Path("b/plain")},
		{fSandbox.Path("c"), B_PERMISSION_DENIED, fSandbox.Path("c")},
		{fSandbox.Path("b/missing"), B_ENTRY_NOT_FOUND, ""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.word);
		// No row expects this value, so a row with an empty path shows that find_command clears
		// the string, on failure too, and does not just leave it alone.
		std::string found = "before";
		EXPECT_EQ(find_command(c.word.c_str(), &found), c.status);
		EXPECT_EQ(found, c.path);
	}
}

TEST(FindTerminalTest, ChoosesTheVariableThenDebiansNameThenTheList)
{
	struct Case {
		const char* name;
		const char* terminal; // null: unset
		std::vector<const char*> first;
		std::vector<const char*> second;
		const char* expected; // relative to the sandbox; null: none found
	};
	const Case cases[] = {
		{"variable by name", "myterm", {"myterm", "x-terminal-emulator"}, {}, "first/myterm"},
		{"variable by path", "SANDBOX/second/myterm", {"x-terminal-emulator"}, {"myterm"},
			"second/myterm"},
		// Set, the variable is the user's choice: no other is taken for it.
		{"variable naming nothing", "nosuchterm", {"x-terminal-emulator"}, {}, nullptr},
		{"empty variable counts as unset", "", {"xterm"}, {}, "first/xterm"},
		{"Debian's name before the list", nullptr, {"xterm"}, {"x-terminal-emulator"},
			"second/x-terminal-emulator"},
		{"list order, not PATH order", nullptr, {"xterm"}, {"konsole"}, "second/konsole"},
		{"PATH order for one name", nullptr, {"xterm"}, {"xterm"}, "first/xterm"},
		{"a file that is not executable", nullptr, {}, {}, nullptr},
		{"nothing at all", nullptr, {}, {}, nullptr},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Sandbox sandbox;
		for (const char* name : c.first)
			sandbox.WriteFile(std::string("first/") + name, "#!/bin/sh\n", 0755);
		for (const char* name : c.second)
			sandbox.WriteFile(std::string("second/") + name, "#!/bin/sh\n", 0755);
		// Each row has this file, without execute permission, in the first directory on PATH. In
		// the rows with two empty lists it is the only file there, so nothing may be found.
		sandbox.WriteFile("first/urxvt", "not a program\n", 0644);
		ScopedEnvironment environment;
		environment.Set("PATH", (sandbox.Path("first") + ":" + sandbox.Path("second")).c_str());
		std::string variable = c.terminal != nullptr ? c.terminal : "";
		// The table cannot know where the sandbox will be, so a leading "SANDBOX/" marks a path
		// inside it. Its 8 characters are cut off, and "SANDBOX/second/myterm" becomes the full
		// path of second/myterm.
		if (variable.rfind("SANDBOX/", 0) == 0)
			variable = sandbox.Path(variable.substr(8));
		// The string is empty both for a null and for an empty table value, so the null has to be
		// tested again here to keep "unset" and "set but empty" apart.
		environment.Set("TERMINAL", c.terminal != nullptr ? variable.c_str() : nullptr);

		std::string terminal;
		const bool found = find_terminal(&terminal);
		if (c.expected == nullptr) {
			EXPECT_FALSE(found) << terminal;
			continue;
		}
		ASSERT_TRUE(found);
		EXPECT_EQ(terminal, sandbox.Path(c.expected));
	}
}

} // namespace
