// What a person reads in the real program's window: letters that reach
// below the baseline (g, j, p, q, y) and the underscore are drawn whole,
// in the field as typed and in the message that a failed launch shows,
// and the screen is the headless rendering all along; pasted Chinese and
// Japanese is drawn with its glyphs, from a font loaded only then; the
// caret blinks and comes to rest, shown, after about ten seconds; with
// another window focused the field shows neither caret nor focus ring.

#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "FontFace.h"
#include "ProgramHarness.h"
#include "WaitFor.h"

namespace {

const char* const kLine = "my_tool gjpqy";

bool IsDark(uint32 pixel)
{
	const uint32 sum = ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
	return sum < 3 * 140;
}

// The ink of one line of dark text in a region: the baseline, read as the
// row where most columns' ink ends (the letters' bodies stand on it), how
// far the ink reaches below it, and the longest dark run there, which only
// an underscore makes. Columns dark over a whole line's height are the
// caret's and are left out.
struct LineInk {
	int32 baseline = -1;
	int32 below = 0;
	int32 longestRunBelow = 0;
};

LineInk MeasureInk(const PixelBuffer& image, const Region& region, int32 lineHeight)
{
	std::vector<bool> caret(size_t(region.right + 1), false);
	std::vector<int32> columnsEndingAt(size_t(region.bottom + 1), 0);
	int32 lowest = -1;
	for (int32 x = region.left; x <= region.right; x++) {
		int32 dark = 0;
		int32 end = -1;
		for (int32 y = region.top; y <= region.bottom; y++) {
			if (IsDark(image.Pixel(x, y))) {
				dark++;
				end = y;
			}
		}
		caret[size_t(x)] = dark >= lineHeight - 1;
		if (end < 0 || caret[size_t(x)])
			continue;
		columnsEndingAt[size_t(end)]++;
		lowest = std::max(lowest, end);
	}
	LineInk ink;
	int32 most = 0;
	for (int32 y = region.top; y <= region.bottom; y++) {
		if (columnsEndingAt[size_t(y)] > most) {
			most = columnsEndingAt[size_t(y)];
			ink.baseline = y;
		}
	}
	if (ink.baseline < 0)
		return ink;
	ink.below = lowest - ink.baseline;
	for (int32 y = ink.baseline + 1; y <= region.bottom; y++) {
		int32 run = 0;
		for (int32 x = region.left; x <= region.right; x++) {
			run = !caret[size_t(x)] && IsDark(image.Pixel(x, y)) ? run + 1 : 0;
			ink.longestRunBelow = std::max(ink.longestRunBelow, run);
		}
	}
	return ink;
}

// Columns of the region dark over a whole line's height: the caret.
int32 CaretColumns(const PixelBuffer& image, const Region& region, int32 lineHeight)
{
	int32 columns = 0;
	for (int32 x = region.left; x <= region.right; x++) {
		int32 dark = 0;
		for (int32 y = region.top; y <= region.bottom; y++)
			dark += IsDark(image.Pixel(x, y)) ? 1 : 0;
		columns += dark >= lineHeight - 1 ? 1 : 0;
	}
	return columns;
}

bool MapsFontconfig(pid_t pid)
{
	std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
	for (std::string line; std::getline(maps, line);) {
		if (line.find("libfontconfig") != std::string::npos)
			return true;
	}
	return false;
}

int32 LineHeight()
{
	const FontFace* face = nullptr;
	EXPECT_EQ(FontFace::Get(FontStyle::kPlain, FontFace::kPlainPixelSize, &face), B_OK);
	return face != nullptr ? face->Ascent() + face->Descent() : 0;
}

} // namespace

class TextInkTest : public ProgramHarness {
protected:
	// The inside of the field, its frame left out.
	Region Inside() const
	{
		return Region{fField.left + 3, fField.top + 3, fField.right - 3, fField.bottom - 3};
	}

	// Puts text on the clipboard with xclip, which serves it from the
	// background until another client takes the clipboard over.
	void SetClipboard(const std::string& text) const
	{
		ASSERT_TRUE(ChildProcess::Run(
			{"sh", "-c", "printf '%s' \"$1\" | xclip -selection clipboard -i", "sh", text},
			Environment(fRoot), kTimeoutMs));
	}

	// Looks at the window every `every` for `seconds` from now, handing
	// each look and its time to `look`. The blink is watched over time:
	// the pauses are the point, no condition stands behind them.
	void Watch(unsigned long window, double seconds, std::chrono::milliseconds every,
		const std::function<void(const PixelBuffer&, double)>& look) const
	{
		const auto start = std::chrono::steady_clock::now();
		PixelBuffer seen;
		for (;;) {
			std::this_thread::sleep_for(every);
			const double at
				= std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
			if (at >= seconds)
				return;
			if (sServer->Capture(window, &seen))
				look(seen, at);
		}
	}

	// Pastes, selects the whole line (so that no caret blinks in the
	// picture) and waits until the field has stood still for a while.
	PixelBuffer PasteAndSelect(unsigned long window, const std::string& text) const
	{
		SetClipboard(text);
		Key("ctrl+a");
		Key("ctrl+v");
		Key("shift+Home");
		PixelBuffer last;
		PixelBuffer seen;
		int32 still = 0;
		EXPECT_TRUE(WaitFor(
			[&] {
				if (!sServer->Capture(window, &seen))
					return false;
				still = CountDifferences(seen, last, Inside()) == 0 ? still + 1 : 0;
				last = seen;
				return still >= 4;
			},
			std::chrono::milliseconds(kTimeoutMs), std::chrono::milliseconds(50)))
			<< "the field never stood still";
		return last;
	}
};

TEST_F(TextInkTest, DescendersAndTheUnderscoreShowInTheFieldAndInTheMessage)
{
	const FontFace* face = nullptr;
	ASSERT_EQ(FontFace::Get(FontStyle::kPlain, FontFace::kPlainPixelSize, &face), B_OK);
	const int32 lineHeight = face->Ascent() + face->Descent();
	RenderExpected(kLine, true);

	ChildProcess program;
	const unsigned long window = OpenAndType(&program, kLine);
	ASSERT_NE(window, 0u) << "no window";
	PixelBuffer seen;
	ASSERT_TRUE(sServer->Capture(window, &seen));

	// The text starts where the field's white begins, right of its label.
	int32 textLeft = fField.left;
	while (textLeft < fField.right
		&& seen.Pixel(textLeft, fField.top + 3) != make_pixel(255, 255, 255))
		textLeft++;
	ASSERT_LT(textLeft, fField.right) << "no white text area in the field";
	const LineInk field = MeasureInk(
		seen, Region{textLeft, fField.top + 3, fField.right - 3, fField.bottom - 3}, lineHeight);
	ASSERT_GE(field.baseline, 0) << "no text in the field";
	EXPECT_EQ(field.below, face->Descent()) << "the descenders are cut";
	EXPECT_GE(field.longestRunBelow, 4) << "the underscore is missing";

	// The word is not found: the window says so, naming it.
	Key("Return");
	ExpectWindow(window, fEntered);
	ASSERT_TRUE(sServer->Capture(window, &seen));
	const LineInk message = MeasureInk(
		seen, Region{0, fField.bottom + 3, seen.Width() - 1, seen.Height() - 1}, lineHeight);
	ASSERT_GE(message.baseline, 0) << "no message";
	EXPECT_EQ(message.below, face->Descent()) << "the message's descenders are cut";
	EXPECT_GE(message.longestRunBelow, 4) << "the message's underscore is missing";

	EndWithEscape(&program);
}

TEST_F(TextInkTest, PastedChineseAndJapaneseIsDrawnWithItsGlyphsFromAFontLoadedThen)
{
	if (!OnPath("xclip"))
		GTEST_SKIP() << "xclip (Debian's xclip) puts the text on the clipboard";
	RenderExpected("");
	ChildProcess program;
	const unsigned long window = OpenAndType(&program, "");
	ASSERT_NE(window, 0u) << "no window";
	EXPECT_FALSE(MapsFontconfig(program.Pid())) << "fontconfig was loaded at start";

	// Four characters each time: drawn as the boxes of characters no font
	// has, the two lines would look the same.
	const PixelBuffer glyphs
		= PasteAndSelect(window, "\xE4\xB8\xAD\xE6\x96\x87\xE6\x97\xA5\xE6\x9C\xAC");
	EXPECT_TRUE(MapsFontconfig(program.Pid())) << "no fallback font was looked for";
	const PixelBuffer boxes = PasteAndSelect(window,
		"\xF4\x8F\xBF\xBD\xF4\x8F\xBF\xBD"
		"\xF4\x8F\xBF\xBD\xF4\x8F\xBF\xBD");
	const PixelBuffer empty = PasteAndSelect(window, " ");
	EXPECT_GT(CountDifferences(glyphs, empty, Inside()), 100) << "nothing drawn";
	EXPECT_GT(CountDifferences(boxes, empty, Inside()), 20) << "no boxes drawn";
	EXPECT_GT(CountDifferences(glyphs, boxes, Inside()), 100) << "drawn as boxes";

	EndWithEscape(&program);
}

// At the desktops' rate: off and on again every 0.6 s, then after about
// 10 s without a key at rest, shown, and the window no longer changes.
TEST_F(TextInkTest, TheCaretBlinksAndComesToRestShown)
{
	RenderExpected("x");
	ChildProcess program;
	const unsigned long window = OpenAndType(&program, "x");
	ASSERT_NE(window, 0u) << "no window";
	const int32 lineHeight = LineHeight();
	int32 changesEarly = 0;
	bool shownBefore = true;
	PixelBuffer atRest;
	bool restedShown = true;
	int32 changesAtRest = 0;
	Watch(window, 12.5, std::chrono::milliseconds(40), [&](const PixelBuffer& seen, double at) {
		const bool shown = CaretColumns(seen, Inside(), lineHeight) > 0;
		if (at < 6 && shown != shownBefore)
			changesEarly++;
		shownBefore = shown;
		if (at > 10.8) {
			restedShown = restedShown && shown;
			if (atRest.Width() > 0)
				changesAtRest += CountDifferences(seen, atRest, Inside()) != 0 ? 1 : 0;
			atRest = seen;
		}
	});
	EXPECT_GE(changesEarly, 6) << "the caret does not blink";
	EXPECT_TRUE(restedShown) << "the caret rests hidden";
	EXPECT_EQ(changesAtRest, 0) << "the caret still blinks after ten seconds";

	EndWithEscape(&program);
}

// xlogo takes the focus: for as long as it has it, not one look shows the
// caret, and the field's frame loses its focus ring; the focus back, both
// return.
TEST_F(TextInkTest, AnotherWindowFocusedLeavesTheFieldWithoutCaretOrRing)
{
	if (!OnPath("xlogo"))
		GTEST_SKIP() << "xlogo (Debian's x11-apps) takes the focus";
	RenderExpected("x");
	ChildProcess program;
	const unsigned long window = OpenAndType(&program, "x");
	ASSERT_NE(window, 0u) << "no window";
	const int32 lineHeight = LineHeight();
	const Region frame{fField.left, fField.top, fField.right, fField.bottom};

	// Looks at the window for a second and a half, longer than a blink:
	// how many looks showed the caret, and the last look.
	auto watch = [&](PixelBuffer* last) {
		int32 caretShown = 0;
		Watch(window, 1.5, std::chrono::milliseconds(50), [&](const PixelBuffer& seen, double) {
			caretShown += CaretColumns(seen, Inside(), lineHeight) > 0 ? 1 : 0;
			*last = seen;
		});
		return caretShown;
	};
	PixelBuffer active;
	EXPECT_GT(watch(&active), 0) << "no caret while focused";

	ChildProcess other;
	std::string error;
	ASSERT_TRUE(other.Start({"xlogo", "-geometry", "40x40+0+0"}, Environment(fRoot), false, &error))
		<< error;
	unsigned long otherWindow = 0;
	ASSERT_TRUE(WaitFor(
		[&] {
			otherWindow = sServer->FindWindow("xlogo");
			return otherWindow != 0;
		},
		std::chrono::milliseconds(kTimeoutMs), std::chrono::milliseconds(50)))
		<< "xlogo never mapped";
	Focus(otherWindow);
	PixelBuffer inactive;
	EXPECT_EQ(watch(&inactive), 0) << "the caret shows while another window has the focus";
	// The caret's columns lie inside; what differs on the frame is the ring.
	EXPECT_GT(
		CountDifferences(active, inactive, frame) - CountDifferences(active, inactive, Inside()), 0)
		<< "the focus ring stays";

	Focus(window);
	PixelBuffer again;
	EXPECT_GT(watch(&again), 0) << "no caret once the focus is back";
	EXPECT_EQ(CountDifferences(active, again, frame) - CountDifferences(active, again, Inside()), 0)
		<< "the focus ring did not come back";

	EndWithEscape(&program);
}
