// The real program and the desktop's selections under a private X server,
// with xclip as the other program: what the user selects becomes PRIMARY
// and an offered completion does not, a middle click pastes PRIMARY and
// Shift+Insert the clipboard, each as one line, and a clipboard owner
// whose text never ends holds nothing back.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ProgramHarness.h"
#include "WaitFor.h"

class SelectionTest : public ProgramHarness {
protected:
	void SetUp() override
	{
		ProgramHarness::SetUp();
		if (!IsSkipped() && !OnPath("xclip"))
			GTEST_SKIP() << "xclip (Debian's xclip) is the other program";
	}

	// Another program's text on a selection ("primary", "clipboard"),
	// given by printf's format; xclip keeps it in the background.
	void Copy(const char* selection, const std::string& format) const
	{
		ASSERT_TRUE(ChildProcess::Run(
			{"sh", "-c",
				"printf '" + format + "' | xclip -selection " + selection + " >/dev/null 2>&1"},
			Environment(fRoot), kTimeoutMs));
	}

	std::string Read(const char* selection) const
	{
		std::string text;
		ChildProcess::Run(
			{"xclip", "-o", "-selection", selection}, Environment(fRoot), kTimeoutMs, &text);
		return text;
	}

	// Repeats the keys until the selection holds the text, for a key that
	// the window takes in its own time; false when it never does.
	bool KeysUntil(const char* keys, const char* selection, const std::string& text) const
	{
		return WaitFor(
			[&] {
				if (keys != nullptr)
					Key(keys);
				return Read(selection) == text;
			},
			std::chrono::milliseconds(kTimeoutMs), std::chrono::milliseconds(50));
	}
};

TEST_F(SelectionTest, WhatTheUserSelectsIsPrimaryAndAnOfferIsNot)
{
	RenderExpected("ca");
	ASSERT_NO_FATAL_FAILURE(Copy("primary", "before"));
	ChildProcess program;
	// "ca" is on the screen with "t" offered behind it, selected.
	ASSERT_NE(OpenAndType(&program, "ca"), 0u) << "no window";
	EXPECT_EQ(Read("primary"), "before");

	EXPECT_TRUE(KeysUntil("ctrl+a", "primary", "cat"));
	Key("shift+Left");
	EXPECT_TRUE(KeysUntil(nullptr, "primary", "ca"));
	EndWithEscape(&program);
}

TEST_F(SelectionTest, AMiddleClickPastesPrimaryAndShiftInsertTheClipboardAsOneLine)
{
	RenderExpected("");
	ASSERT_NO_FATAL_FAILURE(Copy("primary", "markrun one\\ntwo"));
	// What is shown is what runs: the NUL and the tab become spaces too.
	ASSERT_NO_FATAL_FAILURE(Copy("clipboard", " three\\tfour\\000five\\r\\n"));
	ChildProcess program;
	const unsigned long window = OpenAndType(&program, "");
	ASSERT_NE(window, 0u) << "no window";
	const int x = (fField.left + fField.right) / 2;
	const int y = (fField.top + fField.bottom) / 2;
	Xdotool({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y),
		"click", "2"});
	Key("shift+Insert");
	// Selecting it all shows the field's text, once both pastes are in.
	EXPECT_TRUE(KeysUntil("ctrl+a", "primary", "markrun one two three four five "));
	Key("End");
	Key("Return");
	ExpectRan(&program, MarkRunPath(fRoot) + "\none\ntwo\nthree\nfour\nfive\n");
}

// The clipboard's owner sends pieces that never end; the paste is under
// way when Escape comes, and the program ends at once all the same, well
// within the time the paste itself would be given.
TEST_F(SelectionTest, EscapeEndsTheProgramWhileAnEndlessPasteGoesOn)
{
	const std::string ready = fSandbox.Path("owned");
	ChildProcess owner;
	std::string error;
	ASSERT_TRUE(owner.Start(
		{SELECTIONPEER_PATH, "endless", "CLIPBOARD", ready}, Environment(fRoot), false, &error))
		<< error;
	ASSERT_TRUE(WaitFor(
		[&] {
			return Exists(ready);
		},
		std::chrono::milliseconds(kTimeoutMs)));

	ChildProcess program;
	ASSERT_NE(OpenAndType(&program, ""), 0u) << "no window";
	Key("ctrl+v");
	Key("Escape");
	int exitCode = -1;
	// The paste would be given up after three seconds.
	ASSERT_TRUE(program.Wait(2000, &exitCode)) << "Escape waited for the paste";
	EXPECT_EQ(exitCode, 0);
	EXPECT_FALSE(Exists(fMarker));
}
