// What happens after Enter in the real program: a command that is not
// found brings the window back with the failure said, as the headless
// display draws it, and the mended line runs; the lines that ran come back
// with Up in the next run; Ctrl+Enter runs the line in the terminal that
// $TERMINAL names.

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

#include "CommandOutput.h"
#include "ProgramHarness.h"

class LaunchOutcomeTest : public ProgramHarness {
protected:
	std::string HistoryPath() const { return fRoot + "/" + Sandbox::kSettings + "/ombrel/history"; }

	// Types the line blind, as a fast typist does, and presses Enter.
	void TypeLineAndEnter(ChildProcess* program, const std::string& line)
	{
		ASSERT_NE(OpenAndType(program, ""), 0u) << "no window";
		Type(line);
		Key("Return");
	}
};

TEST_F(LaunchOutcomeTest, AMissingCommandComesBackWithItsMessageAndTheMendedLineRuns)
{
	RenderExpected("xtrem", true);
	// The message must show, or the comparison would prove nothing.
	ASSERT_GT(fEntered.Height(), fExpected.back().Height());

	ChildProcess program;
	const unsigned long window = OpenAndType(&program, "xtrem");
	ASSERT_NE(window, 0u) << "no window";
	Key("Return");
	ExpectWindow(window, fEntered);

	// The line stands selected: typing replaces it.
	Type("markrun mended");
	Key("Return");
	ExpectRan(&program, MarkRunPath(fRoot) + "\nmended\n");
	EXPECT_EQ(ReadFile(HistoryPath()), "markrun mended\n");
}

TEST_F(LaunchOutcomeTest, TheLineOfOneRunComesBackWithUpInTheNext)
{
	for (const char* line : {"markrun first", "markrun second"}) {
		ChildProcess program;
		TypeLineAndEnter(&program, line);
		EXPECT_EQ(WaitForExit(&program), 0);
	}
	EXPECT_EQ(ReadFile(HistoryPath()), "markrun second\nmarkrun first\n");

	ChildProcess program;
	ASSERT_NE(OpenAndType(&program, ""), 0u) << "no window";
	Key("Up");
	Key("Up");
	Key("Return");
	ExpectRan(&program, MarkRunPath(fRoot) + "\nfirst\n");
	EXPECT_EQ(ReadFile(HistoryPath()), "markrun first\nmarkrun second\n");
}

TEST_F(LaunchOutcomeTest, CtrlEnterRunsTheLineInTheTerminalOfTheVariable)
{
	const std::string record = fSandbox.Path("terminal args");
	const std::string terminal = fSandbox.Path("term/myterm");
	// Records its arguments, then runs what follows -e, as a terminal does.
	WriteFile(terminal, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\nshift\nexec \"$@\"\n",
		fs::perms(0755));
	fExtraEnvironment = {"TERMINAL=" + terminal};

	ChildProcess program;
	ASSERT_NE(OpenAndType(&program, ""), 0u) << "no window";
	Type("markrun a 'b c'");
	Key("ctrl+Return");
	EXPECT_EQ(WaitForExit(&program), 0);
	// The program's word quoted as for Enter, the line one word for -c.
	EXPECT_EQ(
		ReadFile(record), "-e\n/bin/sh\n-c\n" + ShellQuoted(MarkRunPath(fRoot)) + " a 'b c'\n");
	EXPECT_EQ(ReadFile(fMarker), MarkRunPath(fRoot) + "\na\nb c\n");
}

namespace {

// Writes its path, its arguments and two variables the line may set, one
// a line, to $MARKER.
constexpr const char* kMarkEnvironment
	= "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" "
	  "\"LANG=${LANG-}\" \"DISPLAY=${DISPLAY-}\" > \"$MARKER\"\n";

} // namespace

// Lines as people type them, run by the real shell: what was typed runs as
// typed, the program's word the file the shell finds for it; the window
// comes back only where the shell could not find or start that word.
class ShellLineTest : public LaunchOutcomeTest {
protected:
	void Populate(const std::string& root) const override
	{
		ProgramHarness::Populate(root);
		const std::string bin = root + "/" + Sandbox::kCommonBin + "/";
		for (const char* name : {"date", "xclock", "GET", "makefile"})
			WriteFile(bin + name, kMarkEnvironment, fs::perms(0755));
		WriteFile(bin + "notes", "not a program\n", fs::perms(0644));
		WriteFile(bin + "inner", "#!/bin/sh\ntouch \"$MARKER\"\nno-such-command-of-ombrel\n",
			fs::perms(0755));
		WriteFile(bin + "refuses", "#!/bin/sh\ntouch \"$MARKER\"\nexit 126\n", fs::perms(0755));
	}

	void ForgetRun()
	{
		fs::remove(fMarker);
		fs::remove(HistoryPath());
	}
};

TEST_F(ShellLineTest, TypedLinesRunAsTypedWithTheShellsProgram)
{
	// The shell finds this xclock before the index's.
	const std::string earlier = fSandbox.Path("earlier bin");
	WriteFile(earlier + "/xclock", kMarkEnvironment, fs::perms(0755));
	const char* path = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
	fExtraEnvironment = {"LANG=en_GB.UTF-8",
		"PATH=" + earlier + ":" + fRoot + "/" + Sandbox::kBeosBin + ":" + fRoot + "/"
			+ Sandbox::kCommonBin + ":" + std::string(path)};
	const std::string bin = fRoot + "/" + Sandbox::kCommonBin + "/";
	const std::string display = "DISPLAY=" + sServer->Name();
	const struct {
		const char* line;
		std::string ran;
	} cases[] = {
		{"LANG=C date +%F", bin + "date\n+%F\nLANG=C\n" + display + "\n"},
		{"DISPLAY=:1 xclock -digital",
			earlier + "/xclock\n-digital\nLANG=en_GB.UTF-8\nDISPLAY=:1\n"},
		{"xclock -digital", earlier + "/xclock\n-digital\nLANG=en_GB.UTF-8\n" + display + "\n"},
		{"Makefile all", bin + "makefile\nall\nLANG=en_GB.UTF-8\n" + display + "\n"},
		{"GET http://localhost/",
			bin + "GET\nhttp://localhost/\nLANG=en_GB.UTF-8\n" + display + "\n"},
		{"gEt x", bin + "GET\nx\nLANG=en_GB.UTF-8\n" + display + "\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.line);
		ForgetRun();
		ChildProcess program;
		TypeLineAndEnter(&program, c.line);
		ExpectRan(&program, c.ran);
		// As typed, in its own case.
		EXPECT_EQ(ReadFile(HistoryPath()), std::string(c.line) + "\n");
	}
}

// A program only a desktop entry names, off PATH, which the shell cannot
// find: the index's file runs. It is a shell of its own (a copy of
// /bin/sh), and the helper it runs writes down which file its parent is.
TEST_F(ShellLineTest, AProgramOnlyTheIndexHasRunsFromTheIndex)
{
	// The root's space and quote make the path one quoted word of Exec.
	const std::string program = fRoot + "/apps/menush";
	fs::create_directories(fRoot + "/apps");
	fs::copy_file(fs::canonical("/bin/sh"), program);
	WriteFile(fRoot + "/boot/home/config/data/applications/menush.desktop",
		"[Desktop Entry]\nType=Application\nName=Menu shell\nExec=\"" + program + "\"\n",
		fs::perms(0644));
	WriteFile(fRoot + "/" + Sandbox::kCommonBin + "/wh",
		"#!/bin/sh\nreadlink /proc/$PPID/exe > \"$MARKER\"\n", fs::perms(0755));
	// A first run finds it through its entry and saves the index.
	{
		ChildProcess program;
		ASSERT_NE(OpenAndType(&program, ""), 0u) << "no window";
		EndWithEscape(&program);
	}
	std::vector<std::string> names;
	ASSERT_TRUE(ReadIndex(fRoot, &names));
	ASSERT_NE(std::find(names.begin(), names.end(), "menush"), names.end());

	ChildProcess launched;
	// Not the last command, so the shell starts the helper as its child.
	TypeLineAndEnter(&launched, "menush -c 'wh; :'");
	ExpectRan(&launched, fs::canonical(program).string() + "\n");
}

TEST_F(ShellLineTest, TheWindowComesBackOnlyWhereTheShellCouldNotFindOrStartTheWord)
{
	const struct {
		const char* line;
		bool comesBack;
	} cases[] = {
		{"xtremm -a", true},
		{"notes", true},
		{"sh -c 'touch $MARKER; exit 127'", false},
		{"inner", false},
		{"refuses -x", false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.line);
		ForgetRun();
		ChildProcess program;
		if (c.comesBack) {
			// The message as the headless window shows it, which must
			// show, or the comparison would prove nothing.
			RenderExpected(c.line, true);
			ASSERT_GT(fEntered.Height(), fExpected.back().Height());
			const unsigned long window = OpenAndType(&program, c.line);
			ASSERT_NE(window, 0u) << "no window";
			Key("Return");
			ExpectWindow(window, fEntered);
			EndWithEscape(&program);
			EXPECT_FALSE(Exists(HistoryPath()));
			continue;
		}
		TypeLineAndEnter(&program, c.line);
		// It ran, and ended the window as any command does.
		EXPECT_EQ(WaitForExit(&program), 0);
		EXPECT_TRUE(Exists(fMarker));
		EXPECT_EQ(ReadFile(HistoryPath()), std::string(c.line) + "\n");
	}
}

// The 33rd typed character is refused with the message below the field;
// Backspace takes it away; a name longer than the limit takes arguments.
TEST_F(ShellLineTest, TheLimitIsSaidBelowTheFieldAndALongerNameTakesArguments)
{
	const std::string longName = "the-program-whose-name-is-34-chars";
	ASSERT_EQ(longName.size(), 34u);
	WriteFile(fRoot + "/" + Sandbox::kCommonBin + "/" + longName, kMarkRun, fs::perms(0755));
	const std::string full(32, 'q');
	RenderExpected(full + "q");
	// The refused key's window holds the message, the one before it not.
	ASSERT_GT(fExpected.back().Height(), fExpected[32].Height());

	ChildProcess program;
	const unsigned long window = OpenAndType(&program, "");
	ASSERT_NE(window, 0u) << "no window";
	Type(full + "q");
	ExpectWindow(window, fExpected.back());
	Key("BackSpace");
	ExpectWindow(window, fExpected[31]);
	Key("ctrl+a");
	Type("the-pro");
	Key("End");
	Type(" one two");
	Key("Return");
	ExpectRan(&program, fRoot + "/" + Sandbox::kCommonBin + "/" + longName + "\none\ntwo\n");
}
