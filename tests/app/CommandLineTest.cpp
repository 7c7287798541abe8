#include "CommandLine.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include <Entry.h>
#include <Path.h>

#include "Sandbox.h"
#include "ScopedEnvironment.h"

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
	void ShowFailure(const char* message) { calls->push_back(std::string("Failure: ") + message); }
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

namespace {

// The history file in a sandbox.
const char* const kHistoryFile = "boot/home/config/settings/ombrel/history";

} // namespace

TEST(LaunchCommand, AFailureShowsTheWindowAgainAndKeepsNoHistory)
{
	Sandbox sandbox;
	std::vector<std::string> calls;
	FakeWindow window{&calls, sandbox.Path("marker")};
	FakeField field{&calls, "no-such-command-of-ombrel -x"};
	LaunchCommand(window, field, [](const char*) {
		return nullptr;
	});
	EXPECT_EQ(calls,
		(std::vector<std::string>{
			"Hide", "Text", "Failure: \"no-such-command-of-ombrel\" was not found"}));
	EXPECT_FALSE(BEntry(sandbox.Path(kHistoryFile).c_str()).Exists());

	// The line that runs is kept.
	calls.clear();
	field.text = "true ran";
	LaunchCommand(window, field, [](const char*) {
		return nullptr;
	});
	EXPECT_EQ(calls, (std::vector<std::string>{"Hide", "Text", "other"}));
	EXPECT_EQ(sandbox.ReadFile(kHistoryFile), "true ran\n");
}

// How the first two seconds of a command decide between a failure said and
// a launch under way.
TEST(StartCommand, SaysWhatFailedAndLetsEverythingElseRun)
{
	Sandbox sandbox;
	sandbox.WriteFile("notes.txt", "not a program\n", 0644);
	sandbox.WriteFile("boot/beos/bin/gone", "#!/no/such/interpreter\n", 0755);
	entry_ref gone = RefOf(sandbox.Path("boot/beos/bin/gone"));
	const std::string notes = sandbox.Path("notes.txt");
	const std::string tooLong = "true " + std::string(200000, 'x');
	struct Case {
		std::string text;
		const char* failure; // empty: none
		bool running;        // the shell is still to be waited for
	};
	const Case cases[] = {
		{"xtrem", "\"xtrem\" was not found", false},
		{"  xtrem  -a", "\"xtrem\" was not found", false},
		{notes + " arg", nullptr, false},
		{"gone", "\"gone\" was not found", false},
		{"exit 3", "", false},
		{"exit 0", "", false},
		{"sleep 3; exit 127", "", true},
		{tooLong, "The command is too long to run", false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text.substr(0, 40));
		team_id shell = -2;
		const BString failure = StartCommand(
			c.text.c_str(),
			[&](const char* word) {
				return std::string(word) == "gone" ? &gone : nullptr;
			},
			false, &shell);
		const std::string expected
			= c.failure != nullptr ? c.failure : "\"" + notes + "\" cannot be run";
		EXPECT_EQ(std::string(failure.String()), expected);
		EXPECT_EQ(shell >= 0, c.running);
		if (shell >= 0) {
			int status = -1;
			EXPECT_EQ(wait_for_shell(shell, B_INFINITE_TIMEOUT, &status), B_OK);
			EXPECT_EQ(WEXITSTATUS(status), 127);
		}
	}
}

// A terminal runs the line when asked, or when the program's desktop entry
// asks for one: its -e gets the shell and the line as separate words.
TEST(StartCommand, RunsTheLineInATerminalWhenAskedOrNeeded)
{
	Sandbox sandbox;
	const std::string record = sandbox.Path("terminal-args");
	sandbox.WriteFile("term/myterm", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\n", 0755);
	sandbox.WriteFile("boot/beos/bin/top", "#!/bin/sh\n", 0755);
	sandbox.WriteFile("boot/beos/bin/plain", "#!/bin/sh\n", 0755);
	sandbox.WriteFile("boot/common/data/applications/top.desktop",
		"[Desktop Entry]\nType=Application\nName=top\nExec=" + sandbox.Path("boot/beos/bin/top")
			+ "\nTerminal=true\n");
	entry_ref top = RefOf(sandbox.Path("boot/beos/bin/top"));
	entry_ref plain = RefOf(sandbox.Path("boot/beos/bin/plain"));
	const IndexLookup lookup = [&](const char* word) {
		const std::string name = word;
		return name == "top" ? &top : name == "plain" ? &plain : nullptr;
	};
	ScopedEnvironment environment;
	environment.Set("TERMINAL", sandbox.Path("term/myterm").c_str());

	const std::string topPath = sandbox.Path("boot/beos/bin/top");
	const std::string plainPath = sandbox.Path("boot/beos/bin/plain");
	struct Case {
		const char* text;
		bool inTerminal;
		// The terminal's arguments, or empty when it must not run.
		std::string arguments;
	};
	const Case cases[] = {
		{"plain -a 'b c'", true, "-e\n/bin/sh\n-c\n'" + plainPath + "' -a 'b c'\n"},
		{"top -d 1", false, "-e\n/bin/sh\n-c\n'" + topPath + "' -d 1\n"},
		{"plain -a", false, ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text);
		unlink(record.c_str());
		team_id shell = -1;
		EXPECT_STREQ(StartCommand(c.text, lookup, c.inTerminal, &shell).String(), "");
		if (shell >= 0)
			wait_for_shell(shell, B_INFINITE_TIMEOUT, nullptr);
		if (c.arguments.empty())
			EXPECT_FALSE(BEntry(record.c_str()).Exists());
		else
			EXPECT_EQ(Slurp(record), c.arguments);
	}

	// No terminal at all: said as a failure, and nothing runs.
	environment.Set("TERMINAL", nullptr);
	environment.Set("PATH", sandbox.Path("empty").c_str());
	team_id shell = -1;
	EXPECT_STREQ(
		StartCommand("plain", lookup, true, &shell).String(), "No terminal program was found");
	EXPECT_EQ(shell, -1);
}
