#include "DisplayScale.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "HeadlessDisplay.h"

namespace {

DisplayScale Times(float factor)
{
	return DisplayScale::FromDpi(DisplayScale::kReferenceDpi * factor);
}

} // namespace

TEST(DisplayScaleTest, TheDesktopsDensityGivesTheFactorAndNonsenseGivesTheReference)
{
	struct Case {
		double dpi;
		float factor;
	};
	// clang-format off
	const Case kCases[] = {
		{96, 1}, {120, 1.25f}, {144, 1.5f}, {192, 2}, {72, 0.75f}, {100.8, 1.05f},
		{48, 0.5f}, {768, 8},
		{47.9, 1}, {768.5, 1}, {0, 1}, {-192, 1}, {1e300, 1},
		{std::numeric_limits<double>::quiet_NaN(), 1},
		{std::numeric_limits<double>::infinity(), 1},
	};
	// clang-format on
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.dpi);
		EXPECT_FLOAT_EQ(DisplayScale::FromDpi(test.dpi).Factor(), test.factor);
	}
}

TEST(DisplayScaleTest, ARectangleCoversItsUnitsInPixels)
{
	struct Case {
		float factor;
		BRect units;
		PixelRect pixels;
	};
	const Case kCases[] = {
		// The run window's bounds and its field, as the kits count them.
		{1, BRect(0, 0, 300, 44), {0, 0, 301, 45}},
		{2, BRect(0, 0, 300, 44), {0, 0, 602, 90}},
		{1.5f, BRect(0, 0, 300, 44), {0, 0, 452, 68}},
		{1.25f, BRect(0, 0, 300, 44), {0, 0, 376, 56}},
		{2, BRect(10, 10, 205, 34), {20, 20, 392, 50}},
		// A one-unit line is one unit thick.
		{2, BRect(5, 7, 5, 30), {10, 14, 2, 48}},
		{1.5f, BRect(5, 7, 5, 7), {8, 11, 1, 1}},
		// Fractions of a unit, as text measures, land on the nearest pixel.
		{1, BRect(0.4f, 0.6f, 9.4f, 9.6f), {0, 1, 10, 10}},
		// A rectangle that covers nothing.
		{2, BRect(8, 8, 6, 6), {16, 16, 0, 0}},
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.factor);
		EXPECT_EQ(Times(test.factor).ToPixels(test.units), test.pixels);
	}
}

// Views that meet in units must meet in pixels, with neither a gap nor an
// overlap between them, at any scale, even where the factor makes halves.
TEST(DisplayScaleTest, RectanglesThatMeetInUnitsMeetInPixels)
{
	for (const float factor : {0.75f, 1.f, 1.25f, 1.5f, 1.75f, 2.f, 3.f}) {
		SCOPED_TRACE(factor);
		const DisplayScale scale = Times(factor);
		float left = 0;
		int32 covered = 0;
		for (const float width : {0.f, 1.f, 2.f, 3.f, 4.5f, 9.f, 10.25f, 74.f}) {
			const BRect units(left, 0, left + width, 0);
			const PixelRect pixels = scale.ToPixels(units);
			EXPECT_EQ(pixels.x, covered) << "at " << left;
			covered = pixels.Right();
			left = units.right + 1;
		}
		EXPECT_EQ(covered, scale.ToPixels(left));
	}
}

TEST(DisplayScaleTest, PixelsComeBackToTheUnitsTheyCameFrom)
{
	for (const float factor : {0.75f, 1.f, 1.25f, 1.5f, 2.f, 3.f}) {
		SCOPED_TRACE(factor);
		const DisplayScale scale = Times(factor);
		// A size the host grants, in pixels, is the same size in pixels
		// once the kits have it in units: no request loop over a rounding.
		for (int32 pixels = 1; pixels <= 700; pixels++) {
			ASSERT_EQ(scale.SizeToPixels(scale.SizeToUnits(float(pixels))), pixels);
			ASSERT_EQ(scale.ToPixels(scale.ToUnits(float(pixels))), pixels);
		}
		const PixelRect screen{0, 0, 2560, 1600};
		EXPECT_EQ(scale.ToPixels(scale.ToUnits(screen)), screen);
	}
	// The screen as the kits count it: the last unit column and row.
	EXPECT_EQ(Times(2).ToUnits(PixelRect{0, 0, 2560, 1600}), BRect(0, 0, 1279, 799));
	EXPECT_EQ(Times(2).ToUnits(BPoint(301, 89)), BPoint(150.5f, 44.5f));
}

TEST(DisplayScaleTest, TextIsRenderedAtThePixelSizeOfItsUnits)
{
	EXPECT_EQ(Times(1).TextPixelSize(12), 12);
	EXPECT_EQ(Times(2).TextPixelSize(12), 24);
	EXPECT_EQ(Times(1.25f).TextPixelSize(12), 15);
	EXPECT_EQ(Times(1.5f).TextPixelSize(12), 18);
	EXPECT_EQ(Times(0.5f).TextPixelSize(1), 1);
}

TEST(DisplayScaleTest, TheCurrentScaleIsTheDisplaysWhileItLives)
{
	EXPECT_EQ(DisplayScale::Current(), DisplayScale());
	{
		HeadlessDisplay display(Times(1.5f));
		EXPECT_FLOAT_EQ(DisplayScale::Current().Factor(), 1.5f);
	}
	EXPECT_EQ(DisplayScale::Current(), DisplayScale());
}
