/*
 * Checks drawing into memory from the bottom up: a pixel buffer, a painter that writes to it
 * through a clip and an origin, and font faces that load, measure and render text. The painter
 * tests start from a white buffer, draw in red or black, and judge the result with two helpers,
 * one that counts pixels of an exact colour and one that finds the box around whatever changed.
 * The font tests hold metrics and masks to bounds, not to exact pictures, so they need installed
 * fonts but no particular rendering of them.
 */
#include "FontFace.h"
#include "Painter.h"
#include "PixelBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

const uint32 kWhite = make_pixel(255, 255, 255);
const uint32 kRed = make_pixel(255, 0, 0);

// Compares whole pixel values, so a blended shade of the colour is not counted.
int32 CountPixels(const PixelBuffer& buffer, uint32 pixel)
{
	int32 count = 0;
	for (int32 y = 0; y < buffer.Height(); y++) {
		for (int32 x = 0; x < buffer.Width(); x++)
			count += buffer.Pixel(x, y) == pixel ? 1 : 0;
	}
	return count;
}

// The smallest rectangle holding every pixel that is not `background`.
PixelRect Inked(const PixelBuffer& buffer, uint32 background)
{
	// The box starts inside out, so the first pixel found sets all four edges and later ones can
	// only widen it.
	int32 left = buffer.Width(), top = buffer.Height(), right = -1, bottom = -1;
	for (int32 y = 0; y < buffer.Height(); y++) {
		for (int32 x = 0; x < buffer.Width(); x++) {
			if (buffer.Pixel(x, y) == background)
				continue;
			left = std::min(left, x);
			right = std::max(right, x);
			top = std::min(top, y);
			bottom = std::max(bottom, y);
		}
	}
	// No pixel differed. The empty rectangle is what the painter cases that draw nothing expect.
	if (right < 0)
		return PixelRect{};
	// Right and bottom are the last inked column and row, hence the added one: columns 2 to 5 are
	// 4 wide.
	return PixelRect{left, top, right - left + 1, bottom - top + 1};
}

} // namespace

TEST(PixelBufferTest, RefusesBadSizesAndIgnoresPixelsOutside)
{
	PixelBuffer buffer;
	EXPECT_EQ(buffer.SetSize(-1, 10), B_BAD_VALUE);
	EXPECT_EQ(buffer.SetSize(10, PixelBuffer::kMaxSide + 1), B_BAD_VALUE);
	ASSERT_EQ(buffer.SetSize(4, 3, kWhite), B_OK);
	// Column 4 is the first one past a width of 4. In a buffer stored row by row, an unchecked
	// write here could land at the start of the next row, and one at column -1 at the end of the
	// row before. That all 4 * 3 = 12 pixels are still white rules out both.
	buffer.SetPixel(4, 0, kRed);
	buffer.SetPixel(-1, 2, kRed);
	EXPECT_EQ(CountPixels(buffer, kWhite), 12);
	EXPECT_EQ(buffer.Pixel(4, 0), 0u);
}

TEST(PainterTest, FillRectStaysInsideClipOriginAndBuffer)
{
	struct Case {
		const char* name;
		PixelRect clip;
		int32 originX, originY;
		PixelRect rect;
		// In buffer coordinates, while `rect` counts from the origin: with the origin at 10, 2 a
		// rectangle at 1, 1 lands at 11, 3. The one at 15, -5 spans columns 15 to 24 and rows -5
		// to 4, of which the buffer keeps 15 to 19 and 0 to 4, so 5 by 5.
		PixelRect expected;
	} cases[] = {
		{"inside", {0, 0, 20, 20}, 0, 0, {2, 3, 4, 5}, {2, 3, 4, 5}},
		{"past the buffer", {0, 0, 20, 20}, 0, 0, {15, -5, 10, 10}, {15, 0, 5, 5}},
		{"cut by the clip", {5, 5, 5, 5}, 0, 0, {0, 0, 20, 20}, {5, 5, 5, 5}},
		{"moved by the origin", {0, 0, 20, 20}, 10, 2, {1, 1, 3, 3}, {11, 3, 3, 3}},
		{"clip outside the buffer", {30, 30, 5, 5}, 0, 0, {0, 0, 20, 20}, {}},
		{"empty", {0, 0, 20, 20}, 0, 0, {4, 4, 0, 3}, {}},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		PixelBuffer buffer;
		ASSERT_EQ(buffer.SetSize(20, 20, kWhite), B_OK);
		Painter painter(&buffer);
		painter.SetClip(test.clip);
		painter.SetOrigin(test.originX, test.originY);
		painter.FillRect(test.rect, kRed);
		EXPECT_EQ(Inked(buffer, kWhite), test.expected);
		// The box alone would also fit a fill with holes; the count shows that it is solid.
		EXPECT_EQ(CountPixels(buffer, kRed), test.expected.width * test.expected.height);
	}
}

TEST(PainterTest, StrokeRectDrawsOnlyTheOutline)
{
	PixelBuffer buffer;
	ASSERT_EQ(buffer.SetSize(10, 10, kWhite), B_OK);
	Painter painter(&buffer);
	painter.StrokeRect(PixelRect{1, 2, 5, 4}, kRed);
	EXPECT_EQ(Inked(buffer, kWhite), (PixelRect{1, 2, 5, 4}));
	// Two full rows of 5, then two side pixels in each of the 2 rows between them: 14, with the
	// corners counted once.
	EXPECT_EQ(CountPixels(buffer, kRed), 2 * 5 + 2 * 2);
	EXPECT_EQ(buffer.Pixel(3, 3), kWhite);
}

TEST(PainterTest, StrokeLineIncludesBothEnds)
{
	struct Case {
		int32 x0, y0, x1, y1;
		// One pixel for each step along the longer axis, plus the starting one: from 9, 0 to 0, 3
		// that is 9 + 1 = 10. A line that ends where it starts is still one pixel.
		int32 pixels;
	} cases[] = {
		{0, 0, 9, 0, 10},
		{3, 8, 3, 1, 8},
		{0, 0, 5, 5, 6},
		{9, 0, 0, 3, 10},
		{4, 4, 4, 4, 1},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(
			testing::Message() << test.x0 << "," << test.y0 << " - " << test.x1 << "," << test.y1);
		PixelBuffer buffer;
		ASSERT_EQ(buffer.SetSize(10, 10, kWhite), B_OK);
		Painter painter(&buffer);
		painter.StrokeLine(test.x0, test.y0, test.x1, test.y1, kRed);
		EXPECT_EQ(CountPixels(buffer, kRed), test.pixels);
		EXPECT_EQ(buffer.Pixel(test.x0, test.y0), kRed);
		EXPECT_EQ(buffer.Pixel(test.x1, test.y1), kRed);
	}
}

TEST(FontFaceTest, OpenReportsWhyAFontDoesNotLoad)
{
	const std::string notAFont = testing::TempDir() + "/not-a-font.ttf";
	FILE* file = fopen(notAFont.c_str(), "w");
	ASSERT_NE(file, nullptr);
	fputs("plain text, no glyphs here", file);
	fclose(file);
	const std::string empty = testing::TempDir() + "/empty.ttf";
	file = fopen(empty.c_str(), "w");
	ASSERT_NE(file, nullptr);
	fclose(file);
	// A real font cut short: its table directory points past the end.
	const std::string cut = testing::TempDir() + "/cut.ttf";
	{
		FILE* source = fopen("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb");
		ASSERT_NE(source, nullptr);
		char head[2048];
		const size_t got = fread(head, 1, sizeof(head), source);
		fclose(source);
		// The copy must hold the full 2048 bytes, or the case would test some other kind of broken
		// file.
		ASSERT_EQ(got, sizeof(head));
		file = fopen(cut.c_str(), "wb");
		ASSERT_NE(file, nullptr);
		fwrite(head, 1, got, file);
		fclose(file);
	}

	struct Case {
		const char* name;
		std::string path;
		int32 size;
		// Both size cases name the file that is no font, so B_BAD_VALUE instead of B_BAD_DATA
		// shows that a bad size is reported ahead of bad contents.
		status_t expected;
	} cases[] = {
		{"missing file", "/nonexistent/font.ttf", 12, B_ENTRY_NOT_FOUND},
		{"a directory", "/tmp", 12, B_ENTRY_NOT_FOUND},
		{"not a font", notAFont, 12, B_BAD_DATA},
		{"an empty file", empty, 12, B_BAD_DATA},
		{"a font cut short", cut, 12, B_BAD_DATA},
		{"size zero", notAFont, 0, B_BAD_VALUE},
		{"absurd size", notAFont, 100000, B_BAD_VALUE},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		std::unique_ptr<FontFace> face;
		EXPECT_EQ(FontFace::Open(test.path.c_str(), test.size, &face), test.expected);
		EXPECT_EQ(face, nullptr);
	}
	remove(notAFont.c_str());
	remove(empty.c_str());
	remove(cut.c_str());
}

TEST(FontFaceTest, SharedFacesHaveMetricsOfTheirSize)
{
	const FontFace* plain = nullptr;
	const FontFace* again = nullptr;
	const FontFace* large = nullptr;
	ASSERT_EQ(FontFace::Get(FontStyle::kPlain, 12, &plain), B_OK);
	ASSERT_EQ(FontFace::Get(FontStyle::kPlain, 12, &again), B_OK);
	ASSERT_EQ(FontFace::Get(FontStyle::kPlain, 24, &large), B_OK);
	// Asking twice for one style and size gives the same object, so the pointers are shared and
	// the tests do not delete them.
	EXPECT_EQ(plain, again);
	EXPECT_GE(plain->Ascent() + plain->Descent(), 12);
	EXPECT_LE(plain->Ascent() + plain->Descent(), 16);
	EXPECT_GT(plain->Ascent(), plain->Descent());
	EXPECT_GT(large->Ascent(), plain->Ascent());
	EXPECT_EQ(FontFace::Get(FontStyle::kPlain, 0, &again), B_BAD_VALUE);
}

TEST(FontFaceTest, DescendersAndTheUnderscoreAreRenderedWholeWithinTheLine)
{
	for (const int32 size : {9, 12, 15, 18, 24, 36}) {
		SCOPED_TRACE(size);
		const FontFace* face = nullptr;
		ASSERT_EQ(FontFace::Get(FontStyle::kPlain, size, &face), B_OK);
		for (const char* text : {"gjpqy", "_", "my_tool"}) {
			SCOPED_TRACE(text);
			GlyphMask mask;
			ASSERT_EQ(face->Render(text, int32(strlen(text)), &mask), B_OK);
			// The ink reaches below the baseline and stays within the line
			// that the face's metrics give, so a view of that height shows
			// all of it.
			const int32 below = mask.height - mask.top;
			// Whole-number division: at least 1 row at size 9, 2 at 12 and 6 at 36.
			EXPECT_GE(below, size / 6);
			EXPECT_LE(below, face->Descent());
			EXPECT_LE(mask.top, face->Ascent());
		}
	}
}

TEST(FontFaceTest, StringWidthGrowsWithTheTextAndTheWeight)
{
	const FontFace* plain = nullptr;
	const FontFace* bold = nullptr;
	ASSERT_EQ(FontFace::Get(FontStyle::kPlain, 12, &plain), B_OK);
	ASSERT_EQ(FontFace::Get(FontStyle::kBold, 12, &bold), B_OK);
	const char* text = "Command: ls -l";
	int32 previous = 0;
	// The length is in bytes, which for this ASCII text are also characters. After the loop
	// `previous` holds the width of all 14.
	for (int32 length = 1; length <= int32(strlen(text)); length++) {
		SCOPED_TRACE(length);
		const int32 width = plain->StringWidth(text, length);
		EXPECT_GE(width, previous);
		previous = width;
	}
	EXPECT_GT(previous, plain->StringWidth("Command", 7));
	EXPECT_GT(bold->StringWidth(text, 14), plain->StringWidth(text, 14));
	EXPECT_EQ(plain->StringWidth(text, 0), 0);
	// A two-byte character is one glyph, measured once.
	EXPECT_GT(plain->StringWidth("\xc3\xa9", 2), 0);
}

TEST(PainterTest, DrawStringInksAnAntialiasedLineAroundTheBaseline)
{
	const FontFace* face = nullptr;
	ASSERT_EQ(FontFace::Get(FontStyle::kPlain, 12, &face), B_OK);
	PixelBuffer buffer;
	ASSERT_EQ(buffer.SetSize(120, 40, kWhite), B_OK);
	Painter painter(&buffer);
	const int32 x = 10;
	const int32 baseline = 25;
	ASSERT_EQ(painter.DrawString(*face, "Hello", 5, x, baseline, make_pixel(0, 0, 0)), B_OK);

	const PixelRect inked = Inked(buffer, kWhite);
	EXPECT_GE(inked.x, x);
	EXPECT_LE(inked.Right(), x + face->StringWidth("Hello", 5) + 1);
	EXPECT_GE(inked.y, baseline - face->Ascent());
	EXPECT_LE(inked.Bottom(), baseline + face->Descent());
	// "H" reaches the cap height and stands on the baseline.
	EXPECT_LT(inked.y, baseline - 6);
	// Bottom() is one past the last inked row, so the letters end on row 24, just above the
	// baseline at 25.
	EXPECT_EQ(inked.Bottom(), baseline);
	// Dark means a lowest byte under 64, a quarter of its range, so nearly black pixels count as
	// well as pure black.
	int32 dark = 0;
	for (int32 py = inked.y; py < inked.Bottom(); py++) {
		for (int32 px = inked.x; px < inked.Right(); px++)
			dark += (buffer.Pixel(px, py) & 0xFF) < 64 ? 1 : 0;
	}
	// Stems are solid enough to read as black.
	EXPECT_GT(dark, 20);
	// Edges are blended, not just black and white.
	int32 grey = 0;
	for (int32 py = inked.y; py < inked.Bottom(); py++) {
		for (int32 px = inked.x; px < inked.Right(); px++) {
			const uint32 pixel = buffer.Pixel(px, py);
			grey += (pixel != kWhite && pixel != make_pixel(0, 0, 0)) ? 1 : 0;
		}
	}
	EXPECT_GT(grey, 0);
}
