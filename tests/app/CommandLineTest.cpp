#include "CommandLine.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <Entry.h>
#include <Path.h>

#include "ExeBoxIndex.h"
#include "Sandbox.h"
#include "ScopedEnvironment.h"

namespace {

entry_ref RefOf(const std::string& path)
{
	entry_ref ref;
	EXPECT_EQ(BEntry(path.c_str()).GetRef(&ref), B_OK) << path;
	return ref;
}

// A missing file reads as an empty string, so a script that never ran shows up as a failed
// comparison.
std::string Slurp(const std::string& path)
{
	std::ifstream in(path);
	std::stringstream contents;
	contents << in.rdbuf();
	return contents.str();
}

// A lookup that finds nothing, which leaves the typed text to the shell.
entry_ref* NoEntry(const char*)
{
	return nullptr;
}

// The word lookup answers with the entry of ls whatever it is asked, so "tool &" also expects the
// path of ls.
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
	// The shell finds none of the names on its own.
	ScopedEnvironment environment;
	environment.Set("PATH", sandbox.Path("empty").c_str());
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
		std::vector<std::string> named;
		BString line = BuildCommandLine(
			c.typed,
			[&](const char* text) {
				named.push_back(text);
				return nullptr;
			},
			[&](const char* word) {
				asked.push_back(word);
				return c.found ? &ls : nullptr;
			});
		std::string expected = c.expected;
		if (expected.find('P') == 0)
			expected.replace(0, 1, quoted);
		EXPECT_EQ(std::string(line.String()), expected);
		ASSERT_EQ(asked.size(), 1u);
		EXPECT_EQ(asked[0], c.expectedWord);
		EXPECT_EQ(named, std::vector<std::string>{c.typed});
	}
}

TEST(BuildCommandLine, QuotedPathReachesTheProgramWhole)
{
	Sandbox sandbox;
	// A program whose path holds a space and a single quote, and whose
	// name would be shell syntax if it were not quoted.
	const std::string dir = "boot/home/config/bin/my tools";
	const std::string argsFile = sandbox.Path("args");
	// The script writes its own path and then each argument on a line of its own, so both the
	// quoting of the path and the splitting of the arguments can be read back.
	const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + argsFile + "'\n";
	sandbox.WriteFile(dir + "/it's;$(touch pwned)", script, 0755);
	entry_ref program = RefOf(sandbox.Path(dir + "/it's;$(touch pwned)"));

	BString line = BuildCommandLine("it a 'b c'", NoEntry, [&](const char*) {
		return &program;
	});
	ASSERT_EQ(system(line.String()), 0) << line.String();
	// The typed 'b c' arrives as one argument without its quotes: the rest of the line is still
	// shell text, and only the path is quoted by the launcher.
	EXPECT_EQ(Slurp(argsFile), sandbox.Path(dir + "/it's;$(touch pwned)") + "\na\nb c\n");
	EXPECT_FALSE(BEntry(sandbox.Path("pwned").c_str()).Exists());
	// The shell inherits the test's working directory, so a relative touch would leave its file
	// there and not in the sandbox.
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
	BString line = BuildCommandLine("tool -x", NoEntry, [&](const char*) {
		return &tool;
	});
	// A first-word match without a path falls back to the bare text, unlike a whole-name match,
	// which is quoted as typed.
	EXPECT_STREQ(line.String(), "tool -x");
}

namespace {

// Appends its own path and its arguments, each ended by a NUL, to a log:
// what ran, and with what, can be read back exactly, whatever bytes the
// names hold.
std::string RecorderScript(const std::string& log)
{
	// printf repeats its format for each argument. The log is appended to, so a program that ran
	// twice would leave two records and fail the comparison.
	return "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" >> '" + log + "'\n";
}

std::string Record(const std::string& program, const std::vector<std::string>& args)
{
	// The NUL is added as a char; as a string literal it would add nothing. The path /p with the
	// argument a gives /p, NUL, a, NUL.
	std::string record = program + '\0';
	for (const std::string& arg : args)
		record += arg + '\0';
	return record;
}

// Runs the shell in a directory of the sandbox, where a command that got
// out of its name would leave its marker.
class WorkingDirectory {
public:
	// The working directory belongs to the whole process. Declare this after the Sandbox, so that
	// it is destroyed first and the old directory is back before the sandbox goes.
	explicit WorkingDirectory(const std::string& path)
	{
		EXPECT_NE(getcwd(fOld, sizeof(fOld)), nullptr);
		EXPECT_EQ(chdir(path.c_str()), 0) << path;
	}
	~WorkingDirectory() { EXPECT_EQ(chdir(fOld), 0); }

private:
	char fOld[4096] = {};
};

// An index of the test's own for the program's lookups.
class LaunchIndex {
public:
	LaunchIndex() { sPathData = new IndexList; }
	~LaunchIndex()
	{
		delete sPathData;
		sPathData = nullptr;
	}
	void Add(const std::string& path) { sPathData->AddItem(RefOf(path)); }
};

struct HostileCase {
	const char* what;
	std::string typed;
	std::string program; // the name of the one that must run
	std::vector<std::string> args;
};

} // namespace

TEST(BuildCommandLine, HostileNamesRunExactlyTheNamedProgramWithTheTypedArguments)
{
	Sandbox sandbox;
	sandbox.MakeDir("work");
	const std::string log = sandbox.Path("log");
	// The readable part is 20 bytes, so 235 x's bring the name to 255, the longest file name
	// common Linux file systems take.
	const std::string longName = "long $(touch pwned) " + std::string(255 - 20, 'x');
	ASSERT_EQ(longName.size(), 255u);
	// Nearly every name holds a command that would create the file pwned if the shell read the
	// name as syntax. "with" and "with space" are there to compete for the same typed text.
	const std::vector<std::string> names
		= {"with", "with space", "zz $(touch pwned)", "bq `touch pwned`", "semi;touch pwned",
			"pipe|touch pwned", "amp&touch pwned&", "sq'$(touch pwned)'", "dq\"$(touch pwned)\"",
			"nl\ntouch pwned", "bad\xff\xc3 $(touch pwned)", "-x $(touch pwned)", longName};
	LaunchIndex index;
	for (const std::string& name : names) {
		sandbox.WriteFile(std::string(Sandbox::kCommonBin) + "/" + name, RecorderScript(log), 0755);
		index.Add(sandbox.Path(std::string(Sandbox::kCommonBin) + "/" + name));
	}

	// In "with spacer" the name "with space" is followed by an r, not a blank, so "with" wins and
	// "spacer" is its argument. "zz arg1" holds no whole name, so the first word alone finds the
	// program by its beginning.
	const HostileCase cases[] = {
		{"the longest whole name wins", "with space arg1", "with space", {"arg1"}},
		{"a longer name that is not whole does not", "with spacer", "with", {"spacer"}},
		{"command substitution", "zz $(touch pwned) arg1 'a b'", "zz $(touch pwned)",
			{"arg1", "a b"}},
		{"a prefix only: the first word's rule", "zz arg1", "zz $(touch pwned)", {"arg1"}},
		{"the whole name in another case", "ZZ $(TOUCH PWNED) arg1", "zz $(touch pwned)", {"arg1"}},
		{"backquotes", "bq `touch pwned` x", "bq `touch pwned`", {"x"}},
		{"a semicolon, no arguments", "semi;touch pwned", "semi;touch pwned", {}},
		{"a pipe", "pipe|touch pwned a", "pipe|touch pwned", {"a"}},
		{"ampersands", "amp&touch pwned& a", "amp&touch pwned&", {"a"}},
		{"single quotes", "sq'$(touch pwned)' \"a b\"", "sq'$(touch pwned)'", {"a b"}},
		{"double quotes", "dq\"$(touch pwned)\" a", "dq\"$(touch pwned)\"", {"a"}},
		{"a newline", "nl\ntouch pwned a", "nl\ntouch pwned", {"a"}},
		{"invalid UTF-8", "bad\xff\xc3 $(touch pwned) a", "bad\xff\xc3 $(touch pwned)", {"a"}},
		{"a leading dash", "-x $(touch pwned) -y", "-x $(touch pwned)", {"-y"}},
		{"255 bytes", longName + " a", longName, {"a"}},
	};
	WorkingDirectory inSandbox(sandbox.Path("work"));
	for (const HostileCase& c : cases) {
		SCOPED_TRACE(c.what);
		// The recorder appends, so the record of the case before must go first.
		remove(log.c_str());
		BString line = BuildCommandLine(c.typed.c_str(), FindWholeNameMatch, FindLaunchMatch);
		EXPECT_EQ(system(line.String()), 0) << line.String();
		// Comparing the whole log shows that the right program ran, once, and with exactly these
		// arguments.
		EXPECT_EQ(Slurp(log),
			Record(sandbox.Path(std::string(Sandbox::kCommonBin) + "/" + c.program), c.args))
			<< line.String();
		EXPECT_FALSE(BEntry("pwned").Exists()) << line.String();
	}
}

TEST(BuildCommandLine, AWholeNameWithoutAPathIsQuotedAsTyped)
{
	Sandbox sandbox;
	sandbox.MakeDir("work");
	const std::string dir = std::string(Sandbox::kCommonBin) + "/gone";
	sandbox.WriteFile(dir + "/zz $(touch pwned)", "#!/bin/sh\n", 0755);
	LaunchIndex index;
	index.Add(sandbox.Path(dir + "/zz $(touch pwned)"));
	// The directory moves away: the reference no longer names a file.
	ASSERT_EQ(rename(sandbox.Path(dir).c_str(), sandbox.Path(dir + "-moved").c_str()), 0);

	BString line = BuildCommandLine("zz $(touch pwned) a", FindWholeNameMatch, FindLaunchMatch);
	EXPECT_STREQ(line.String(), "'zz $(touch pwned)' a");
	WorkingDirectory inSandbox(sandbox.Path("work"));
	// The quoted name matches no command, so the shell's failing status is expected and not
	// checked; only the marker matters.
	system(line.String());
	EXPECT_FALSE(BEntry("pwned").Exists());
}

// Where the shell's own lookup on PATH finds a file for the program's name
// that is not the index's, the shell's file runs: the one it would run for
// the name as typed.
TEST(BuildCommandLine, TheFileTheShellFindsForTheNameRuns)
{
	Sandbox sandbox;
	for (const char* name : {"xcalc", "GET", "menuonly"})
		sandbox.WriteFile(std::string("boot/beos/bin/") + name, "#!/bin/sh\n", 0755);
	for (const char* name : {"xcalc", "get"})
		sandbox.WriteFile(std::string("local/bin/") + name, "#!/bin/sh\n", 0755);
	// Not executable, so not what the shell runs.
	sandbox.WriteFile("local/bin/menuonly", "text\n", 0644);
	ScopedEnvironment environment;
	environment.Set("PATH", (sandbox.Path("local/bin") + ":" + sandbox.Path("path/bin")).c_str());
	LaunchIndex index;
	for (const char* name : {"xcalc", "GET", "menuonly"})
		index.Add(sandbox.Path(std::string("boot/beos/bin/") + name));

	const std::string indexed = sandbox.Path("boot/beos/bin");
	const std::string shells = sandbox.Path("local/bin");
	const struct {
		const char* typed;
		std::string line;
	} cases[] = {
		{"xcalc -rpn", "'" + shells + "/xcalc' -rpn"},
		// A prefix stands for the whole name, which the shell looks up.
		{"xca", "'" + shells + "/xcalc'"},
		// The name as typed: the shell's get, not the index's GET.
		{"get x", "'" + shells + "/get' x"},
		{"GET x", "'" + indexed + "/GET' x"},
		{"gEt x", "'" + indexed + "/GET' x"},
		// Found by the index alone (a desktop entry's program off PATH).
		{"menuonly a", "'" + indexed + "/menuonly' a"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.typed);
		EXPECT_EQ(
			std::string(BuildCommandLine(c.typed, FindWholeNameMatch, FindLaunchMatch).String()),
			c.line);
	}
}

namespace {

// Records the launch's calls to the window and the field, in order.
struct FakeWindow {
	std::vector<std::string>* calls;
	std::string marker;
	void Hide() { calls->push_back("Hide"); }
	void ShowFailure(const LaunchFailure& failure)
	{
		calls->push_back(std::string("Failure: ") + failure.Message().String());
	}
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
	// The pause delays the marker, so a launch that did not wait for the shell would be caught
	// asking to quit before it.
	sandbox.WriteFile(
		"boot/beos/bin/mark", "#!/bin/sh\nsleep 0.2\necho \"$1\" > '" + marker + "'\n", 0755);
	entry_ref mark = RefOf(sandbox.Path("boot/beos/bin/mark"));

	std::vector<std::string> calls;
	FakeWindow window{&calls, marker};
	FakeField field{&calls, "ma done"};
	LaunchCommand(window, field, NoEntry, [&](const char* word) {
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
	LaunchCommand(window, field, NoEntry, NoEntry);
	// No message is posted after the failure, so nothing asks the window to quit.
	EXPECT_EQ(calls,
		(std::vector<std::string>{
			"Hide", "Text", "Failure: \"no-such-command-of-ombrel\" was not found"}));
	EXPECT_FALSE(BEntry(sandbox.Path(kHistoryFile).c_str()).Exists());

	// The line that runs is kept.
	calls.clear();
	field.text = "true ran";
	LaunchCommand(window, field, NoEntry, NoEntry);
	// The command true writes no marker, so the posted message is logged as "other" here even if
	// it asks to quit.
	EXPECT_EQ(calls, (std::vector<std::string>{"Hide", "Text", "other"}));
	EXPECT_EQ(sandbox.ReadFile(kHistoryFile), "true ran\n");
}

// How the first two seconds of a command decide between a failure said and
// a launch under way: the shell's 127 and 126 are a failure only where the
// shell could not find or start the program's word, never where the
// command ran and ended so itself.
TEST(StartCommand, SaysWhatFailedAndLetsEverythingElseRun)
{
	Sandbox sandbox;
	sandbox.WriteFile("notes.txt", "not a program\n", 0644);
	sandbox.WriteFile("boot/beos/bin/gone", "#!/no/such/interpreter\n", 0755);
	sandbox.WriteFile("boot/beos/bin/inner", "#!/bin/sh\nno-such-inner-command-of-ombrel\n", 0755);
	sandbox.WriteFile("boot/beos/bin/refuses", "#!/bin/sh\nexit 126\n", 0755);
	std::vector<entry_ref> programs;
	for (const char* name : {"gone", "inner", "refuses"})
		programs.push_back(RefOf(sandbox.Path(std::string("boot/beos/bin/") + name)));
	const std::string notes = sandbox.Path("notes.txt");
	const std::string tooLong = "true " + std::string(200000, 'x');
	struct Case {
		std::string text;
		std::string failure; // empty: none
		bool running;        // the shell is still to be waited for
		int exitCode;        // of a shell still running
	};
	const Case cases[] = {
		{"xtrem", "\"xtrem\" was not found", false, 0},
		{"  xtrem  -a", "\"xtrem\" was not found", false, 0},
		{"LANG=C DISPLAY=:1 xtremm -a", "\"xtremm\" was not found", false, 0},
		{sandbox.Path("nowhere/tool") + " -a",
			"\"" + sandbox.Path("nowhere/tool") + "\" was not found", false, 0},
		{notes + " arg", "\"" + notes + "\" cannot be run", false, 0},
		{sandbox.Path("boot"), "\"" + sandbox.Path("boot") + "\" cannot be run", false, 0},
		// Found, but its interpreter is not.
		{"gone", "\"gone\" cannot be run", false, 0},
		// Ran, and ended with 127 or 126 of its own.
		{"exit 127", "", false, 0},
		{"sh -c 'exit 127'", "", false, 0},
		{"inner", "", false, 0},
		{"refuses -x", "", false, 0},
		// A word the shell expands is its own to judge.
		{"\"xtrem\" -a", "", false, 0},
		{"exit 3", "", false, 0},
		{"exit 0", "", false, 0},
		{"sleep 3; exit 127", "", true, 127},
		{tooLong, "The command is too long to run", false, 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text.substr(0, 40));
		team_id shell = -2;
		const LaunchFailure failure = StartCommand(
			c.text.c_str(), NoEntry,
			[&](const char* word) -> entry_ref* {
				for (entry_ref& program : programs) {
					if (strcmp(program.name, word) == 0)
						return &program;
				}
				return nullptr;
			},
			false, &shell);
		EXPECT_EQ(std::string(failure.Message().String()), c.failure);
		EXPECT_EQ(failure.Failed(), !c.failure.empty());
		EXPECT_EQ(shell >= 0, c.running);
		if (shell >= 0) {
			int status = -1;
			EXPECT_EQ(wait_for_shell(shell, B_INFINITE_TIMEOUT, &status), B_OK);
			EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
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
	// The system's own top is not the one the test's desktop entry names.
	environment.Set("PATH", sandbox.Path("empty").c_str());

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
		EXPECT_FALSE(StartCommand(c.text, NoEntry, lookup, c.inTerminal, &shell).Failed());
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
	EXPECT_STREQ(StartCommand("plain", NoEntry, lookup, true, &shell).Message().String(),
		"No terminal program was found");
	EXPECT_EQ(shell, -1);
}
