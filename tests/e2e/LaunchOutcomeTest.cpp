// What happens after Enter in the real program: a command that is not
// found brings the window back with the failure said, as the headless
// display draws it, and the mended line runs; the lines that ran come back
// with Up in the next run; Ctrl+Enter runs the line in the terminal that
// $TERMINAL names.

#include <gtest/gtest.h>
#include <string>

#include "ProgramHarness.h"

class LaunchOutcomeTest : public ProgramHarness {
protected:
	std::string HistoryPath() const { return fRoot + "/" + Sandbox::kSettings + "/ombrel/history"; }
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
	EXPECT_EQ(WaitForExit(&program), 0);
	EXPECT_EQ(ReadFile(fMarker), MarkRunPath(fRoot) + "\nmended\n");
	EXPECT_EQ(ReadFile(HistoryPath()), "markrun mended\n");
}

TEST_F(LaunchOutcomeTest, TheLineOfOneRunComesBackWithUpInTheNext)
{
	for (const char* line : {"markrun first", "markrun second"}) {
		ChildProcess program;
		ASSERT_NE(OpenAndType(&program, ""), 0u) << "no window";
		Type(line);
		Key("Return");
		EXPECT_EQ(WaitForExit(&program), 0);
	}
	EXPECT_EQ(ReadFile(HistoryPath()), "markrun second\nmarkrun first\n");

	ChildProcess program;
	ASSERT_NE(OpenAndType(&program, ""), 0u) << "no window";
	Key("Up");
	Key("Up");
	Key("Return");
	EXPECT_EQ(WaitForExit(&program), 0);
	EXPECT_EQ(ReadFile(fMarker), MarkRunPath(fRoot) + "\nfirst\n");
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
	std::string quoted = MarkRunPath(fRoot);
	for (size_t at = 0; (at = quoted.find('\'', at)) != std::string::npos; at += 4)
		quoted.replace(at, 1, "'\\''");
	EXPECT_EQ(ReadFile(record), "-e\n/bin/sh\n-c\n'" + quoted + "' a 'b c'\n");
	EXPECT_EQ(ReadFile(fMarker), MarkRunPath(fRoot) + "\na\nb c\n");
}
