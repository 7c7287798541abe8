// What a person reads in the real program's window: letters that reach
// below the baseline (g, j, p, q, y) and the underscore are drawn whole,
// in the field as typed and in the message that a failed launch shows,
// and the screen is the headless rendering all along.

#include <gtest/gtest.h>
#include <string>

#include "FontFace.h"
#include "ProgramHarness.h"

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

} // namespace

class TextInkTest : public ProgramHarness {};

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

	Key("Escape");
	EXPECT_EQ(WaitForExit(&program), 0);
}
