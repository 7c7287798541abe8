// The real program under a real IBus daemon with the Russian
// transliteration, which holds a letter back while the next may change
// it: what it composes is drawn in the field, and what it commits is typed
// text, which the completion and Enter see.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "FakeIBusPanel.h"
#include "IBusDaemon.h"
#include "ProgramHarness.h"
#include "ScopedEnvironment.h"
#include "WaitFor.h"

namespace {

// The program that "zh", the Cyrillic "ж", completes to.
const char kCyrillicProgram[] = "\xD0\xB6\xD1\x83\xD1\x87\xD0\xBE\xD0\xBA";

class InputMethodTest : public ProgramHarness {
protected:
	void SetUp() override
	{
		ProgramHarness::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		ScopedEnvironment environment;
		environment.Set("DISPLAY", sServer->Name().c_str());
		const std::string problem
			= fDaemon.Start(fSandbox.Path("home"), "m17n:ru:translit", std::string());
		if (!problem.empty())
			GTEST_SKIP() << problem;
	}

	void Populate(const std::string& root) const override
	{
		ProgramHarness::Populate(root);
		WriteFile(
			root + "/" + Sandbox::kCommonBin + "/" + kCyrillicProgram, kMarkRun, fs::perms(0755));
	}

	// The rows of the field where two images differ in more than the
	// caret's one pixel, which blinks.
	std::vector<int32> RowsApart(const PixelBuffer& a, const PixelBuffer& b) const
	{
		std::vector<int32> widths;
		for (int32 y = fField.top; y <= fField.bottom; y++) {
			const int32 differences = CountDifferences(a, b, {fField.left, y, fField.right, y});
			if (differences > 1)
				widths.push_back(differences);
		}
		return widths;
	}

	// The field once it has changed from `before` and then stayed the same
	// for a moment, the caret aside; an empty image when it never changed.
	PixelBuffer FieldAfter(unsigned long window, const PixelBuffer& before) const
	{
		// Standing still is seen over time: the same changed field in two
		// looks in a row.
		PixelBuffer last;
		PixelBuffer seen;
		const bool settled = WaitFor(
			[&] {
				if (!sServer->Capture(window, &seen) || RowsApart(seen, before).empty()) {
					last = PixelBuffer();
					return false;
				}
				const bool still = last.Width() > 0 && RowsApart(seen, last).empty();
				last = seen;
				return still;
			},
			std::chrono::milliseconds(kTimeoutMs), std::chrono::milliseconds(50));
		return settled ? seen : PixelBuffer();
	}

	// Starts the program and waits until the input method takes its keys:
	// a "d" that the field shows as the Latin letter came before it. The
	// field is empty again at the end.
	unsigned long OpenWithInputMethod(ChildProcess* program)
	{
		RenderExpected("d");
		StartProgram(program);
		const unsigned long window = WaitForWindow(*program);
		if (window == 0)
			return 0;
		ExpectField(window, 0);
		Focus(window);
		const bool taken = WaitFor(
			[&] {
				// F12 ends whatever the method composes; the field ignores it.
				Xdotool({"key", "d", "F12"});
				const PixelBuffer typed = FieldAfter(window, fExpected[0]);
				const bool latin = RowsApart(typed, fExpected[1]).empty();
				Key("BackSpace");
				ExpectField(window, 0);
				return !latin;
			},
			std::chrono::milliseconds(kTimeoutMs));
		if (taken)
			return window;
		ADD_FAILURE() << "the input method never took a key";
		return 0;
	}

	IBusDaemon fDaemon;
};

} // namespace

TEST_F(InputMethodTest, TheCompositionIsDrawnUnderlinedWhereItsTextThenStands)
{
	ChildProcess program;
	const unsigned long window = OpenWithInputMethod(&program);
	ASSERT_NE(window, 0u);
	// "z" is held back as "з"; F12 commits it without a key of its own.
	Key("z");
	const PixelBuffer composing = FieldAfter(window, fExpected[0]);
	ASSERT_GT(composing.Width(), 0) << "nothing was drawn for the composition";
	Key("F12");
	const PixelBuffer committed = FieldAfter(window, composing);
	ASSERT_GT(committed.Width(), 0) << "the commit changed nothing";

	// The same letter, and an underline: the two differ on one row alone,
	// as wide as the letter.
	const std::vector<int32> rows = RowsApart(composing, committed);
	ASSERT_EQ(rows.size(), 1u);
	EXPECT_GE(rows[0], 4);
	EXPECT_LE(rows[0], 12);

	EndWithEscape(&program);
}

TEST_F(InputMethodTest, CommittedTextCompletesAndEnterRunsItAfterTheHeldBackLetter)
{
	ChildProcess program;
	const unsigned long window = OpenWithInputMethod(&program);
	ASSERT_NE(window, 0u);
	// "zh" commits "ж", which completes the name; "u" is held back until
	// Enter, which the method hands back after committing it.
	Xdotool({"type", "--delay", "0", "zhu"});
	Key("Return");
	ExpectRan(&program, fRoot + "/" + Sandbox::kCommonBin + "/" + kCyrillicProgram + "\n");
}

TEST_F(InputMethodTest, TheMethodIsToldWhereTheCaretStandsAsTheUserTypes)
{
	// A stand-in for the daemon's panel, which puts the candidate window
	// where the daemon says the caret is.
	FakeIBusPanel panel;
	std::string address;
	ASSERT_TRUE(ChildProcess::Run({"ibus", "address"}, Environment(fRoot), kTimeoutMs, &address));
	ASSERT_EQ(panel.Start(address.substr(0, address.find('\n'))), "");
	ChildProcess program;
	const unsigned long window = OpenWithInputMethod(&program);
	ASSERT_NE(window, 0u);
	ScreenArea frame;
	ASSERT_TRUE(sServer->Frame(window, &frame));

	// Digits, which the engine passes as they are: the caret then stands
	// where the field drawn headless shows it, right of the text.
	RenderExpected("12");
	Key("1");
	Key("2");
	ExpectField(window, 2);
	int32 caret = -1;
	for (int32 x = fField.left; x <= fField.right; x++) {
		if (CountDifferences(fExpected[0], fExpected[2], {x, fField.top, x, fField.bottom}) > 0)
			caret = x;
	}
	ASSERT_GT(caret, fField.left);
	PixelRect last;
	WaitFor(
		[&] {
			panel.Process();
			if (!panel.Locations().empty())
				last = panel.Locations().back();
			return last.x == frame.x + caret;
		},
		std::chrono::milliseconds(kTimeoutMs));
	EXPECT_EQ(last.x, frame.x + caret);
	EXPECT_EQ(last.width, 1);
	EXPECT_GE(last.y, frame.y + fField.top);
	EXPECT_LE(last.Bottom(), frame.y + fField.bottom + 1);
	EXPECT_GT(last.height, 8);

	EndWithEscape(&program);
}
