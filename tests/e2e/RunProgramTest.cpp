// The real program under a private X server: typed keys, what the window
// shows, what runs and what is left in the settings file. Each test starts
// ombrel in a sandbox root of its own, finds and focuses its window with
// xdotool, and types with xdotool into the focused window, as a person
// would. The screen is compared with the same window rendered by the
// headless display (the fieldshot helper), and the settings file is read
// back with the program's own loader (the indexdump helper).

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ProgramHarness.h"

class RunProgramTest : public ProgramHarness {};

TEST_F(RunProgramTest, CompletionOnTheScreenIsTheHeadlessRendering)
{
	RenderExpected("mar");
	// The states must tell apart, or waiting for one would prove nothing.
	ASSERT_GT(CountDifferences(fExpected[0], fExpected[1], fField), 0);
	ASSERT_GT(CountDifferences(fExpected[2], fExpected[3], fField), 0);

	ChildProcess program;
	ASSERT_NE(OpenAndType(&program, "mar"), 0u) << "no window";

	EndWithEscape(&program);
	EXPECT_FALSE(Exists(fMarker));
}

TEST_F(RunProgramTest, EnterRunsTheCompletedProgramByItsQuotedPath)
{
	RenderExpected("mar");
	ChildProcess program;
	ASSERT_NE(OpenAndType(&program, "mar"), 0u) << "no window";
	// End takes the completion; the rest of the line is the shell's.
	Key("End");
	Type(" one 'two three'");
	Key("Return");

	ExpectRan(&program, MarkRunPath(fRoot) + "\none\ntwo three\n");
	// The index thread of this first run saved before the program ended.
	EXPECT_TRUE(IndexHasMarkRun(fRoot));
}

TEST_F(RunProgramTest, EscapeAndTheCloseButtonQuitWithoutRunning)
{
	RenderExpected("mar");
	const struct {
		const char* name;
		std::function<void(unsigned long)> quit;
	} cases[] = {
		{"Escape",
			[&](unsigned long) {
				Key("Escape");
			}},
		{"the close button",
			[&](unsigned long window) {
				EXPECT_TRUE(sServer->RequestClose(window));
			}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ChildProcess program;
		// A completion stands ready, so a launch would have run markrun.
		const unsigned long window = OpenAndType(&program, "mar");
		ASSERT_NE(window, 0u) << "no window";
		c.quit(window);
		EXPECT_EQ(WaitForExit(&program), 0);
		EXPECT_FALSE(Exists(fMarker));
	}
}

TEST_F(RunProgramTest, DamagedSettingsFileStillGivesAWorkingWindowAndANewFile)
{
	RenderExpected("mar");
	ASSERT_GT(fRenderedSettings.size(), 16u);
	const struct {
		const char* name;
		std::string contents;
	} cases[] = {
		{"bytes that are no message", "this is not a flattened message\n"},
		{"a message cut in half", fRenderedSettings.substr(0, fRenderedSettings.size() / 2)},
		{"an empty file", ""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		WriteFile(SettingsPath(), c.contents, fs::perms(0644));
		ASSERT_FALSE(IndexHasMarkRun(fRoot));

		ChildProcess program;
		ASSERT_NE(OpenAndType(&program, "mar"), 0u) << "no window";
		EndWithEscape(&program);
		EXPECT_TRUE(IndexHasMarkRun(fRoot));
	}
}

TEST_F(RunProgramTest, TwoInstancesAtOnceLeaveAReadableSettingsFile)
{
	// Enough programs that the two first-run saves take a while and
	// overlap.
	constexpr int kPrograms = 3000;
	for (int i = 0; i < kPrograms; i++) {
		fs::create_hard_link(
			MarkRunPath(fRoot), fRoot + "/" + Sandbox::kBeosBin + "/tool" + std::to_string(i));
	}

	ChildProcess first;
	ChildProcess second;
	StartProgram(&first);
	StartProgram(&second);
	for (ChildProcess* program : {&first, &second}) {
		const unsigned long window = WaitForWindow(*program);
		ASSERT_NE(window, 0u) << "no window";
		Focus(window);
		Key("Escape");
	}
	EXPECT_EQ(WaitForExit(&first), 0);
	EXPECT_EQ(WaitForExit(&second), 0);

	std::vector<std::string> names;
	ASSERT_TRUE(ReadIndex(fRoot, &names));
	EXPECT_GE(names.size(), size_t(kPrograms) + 1);
	EXPECT_NE(std::find(names.begin(), names.end(), "markrun"), names.end());
	EXPECT_FALSE(Exists(fMarker));
}
