/*
 * Checks with tables of cases how the display picks its screen, bounds values read from other
 * clients, and places a window's frame. The first two tests measure against the same root of 1024
 * by 768, while the third gives each row its own area. Every row runs under SCOPED_TRACE, so a
 * failure carries the row's name.
 */
#include "XGeometry.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const PixelRect kRoot{0, 0, 1024, 768};

// Puts all four numbers in one string, size first and then the corner, so that one comparison
// covers the rectangle and a failure shows it whole.
std::string Describe(const PixelRect& rect)
{
	return std::to_string(rect.width) + "x" + std::to_string(rect.height) + "+"
		+ std::to_string(rect.x) + "+" + std::to_string(rect.y);
}

} // namespace

TEST(XGeometryTest, TheScreenIsThePrimaryMonitorElseTheOneAtTheOriginElseTheRoot)
{
	const XMonitor left{PixelRect{0, 0, 512, 768}, false};
	const XMonitor right{PixelRect{512, 0, 512, 768}, false};
	const XMonitor rightPrimary{PixelRect{512, 0, 512, 768}, true};
	const struct {
		const char* name;
		std::vector<XMonitor> monitors;
		PixelRect screen;
	} kCases[] = {
		{"no monitors", {}, kRoot},
		{"the primary on the right", {left, rightPrimary}, PixelRect{512, 0, 512, 768}},
		{"none primary", {right, left}, PixelRect{0, 0, 512, 768}},
		{"none primary, none at the origin", {right}, kRoot},
		{"a primary beyond the root", {left, {PixelRect{2000, 0, 800, 600}, true}},
			PixelRect{0, 0, 512, 768}},
		{"a primary partly beyond it", {{PixelRect{800, 500, 800, 600}, true}},
			PixelRect{800, 500, 224, 268}},
		{"one monitor of the root's size", {{kRoot, false}}, kRoot},
	};
	for (const auto& test : kCases) {
		SCOPED_TRACE(test.name);
		// A monitor reaching past the root is cut to it: 800x600 at (800, 500) leaves 1024 - 800 =
		// 224 by 768 - 500 = 268. One wholly outside is passed over, even when it is the primary.
		EXPECT_EQ(Describe(PrimaryMonitor(test.monitors, kRoot)), Describe(test.screen));
	}
}

// Values that another client wrote are bounded by the root before any sum:
// under the undefined-behaviour sanitizer an overflow ends the test.
TEST(XGeometryTest, WorkAreasAndFrameExtentsOfAnySizeAreBoundedByTheRoot)
{
	// The same four values are read in two ways: as x, y, width and height for the area, and as
	// left, right, top and bottom for the extents. In the first row 1024 is thus a valid width but
	// a top extent cut to 768.
	const struct {
		const char* name;
		uint32_t values[4];
		PixelRect area;
		FrameExtents extents;
	} kCases[] = {
		{"a panel along the bottom", {0, 0, 1024, 740}, PixelRect{0, 0, 1024, 740},
			FrameExtents{0, 0, 768, 740}},
		{"the largest signed values", {2147483647, 2147483647, 2147483647, 2147483647},
			PixelRect{1024, 768, 0, 0}, FrameExtents{1024, 1024, 768, 768}},
		{"the smallest signed values, as unsigned",
			{0x80000000, 0x80000000, 0x80000000, 0x80000000}, PixelRect{1024, 768, 0, 0},
			FrameExtents{1024, 1024, 768, 768}},
		{"the largest unsigned values", {0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF},
			PixelRect{1024, 0, 0, 768}, FrameExtents{1024, 0, 768, 768}},
		{"a size past the root's edge", {100, 30, 0xFFFFFFF0, 2000}, PixelRect{100, 30, 924, 738},
			FrameExtents{100, 30, 768, 768}},
	};
	for (const auto& test : kCases) {
		SCOPED_TRACE(test.name);
		// The corner is bounded first and the size then gets what is left: from (100, 30) at most
		// 1024 - 100 = 924 by 768 - 30 = 738.
		EXPECT_EQ(Describe(BoundedArea(test.values, kRoot)), Describe(test.area));
		const FrameExtents extents = BoundedExtents(test.values, kRoot);
		EXPECT_EQ(extents.left, test.extents.left);
		EXPECT_EQ(extents.right, test.extents.right);
		EXPECT_EQ(extents.top, test.extents.top);
		EXPECT_EQ(extents.bottom, test.extents.bottom);
	}
}

TEST(XGeometryTest, TheFrameIsKeptOnTheUsableAreaWhereItFits)
{
	const PixelRect usable{0, 0, 1024, 740};
	const FrameExtents openbox{1, 1, 18, 1};
	const struct {
		const char* name;
		PixelRect area;
		FrameExtents extents;
		int32 x;
		int32 y;
		int32 placedX;
		int32 placedY;
	} kCases[] = {
		{"already inside", usable, openbox, 100, 100, 100, 100},
		{"sunk under a bottom panel", usable, openbox, 5, 720, 5, 694},
		{"past the right edge", usable, openbox, 900, 25, 722, 25},
		{"above the top, under the title bar", usable, openbox, 5, 0, 5, 18},
		{"far off, with any corner", usable, openbox, INT32_MIN, INT32_MAX, 1, 694},
		{"extents larger than the area: no move", usable, FrameExtents{1024, 1024, 768, 768}, 40,
			60, 40, 60},
		{"an area with no room: no move", PixelRect{1024, 768, 0, 0}, openbox, 40, 60, 40, 60},
		{"on a monitor to the right", PixelRect{512, 0, 512, 740}, openbox, 5, 25, 513, 25},
	};
	for (const auto& test : kCases) {
		SCOPED_TRACE(test.name);
		int32 x = test.x;
		int32 y = test.y;
		// The content is 301 by 45 and the frame's extents must fit around it. With these extents
		// the lowest y is 740 - 1 - 45 = 694, the furthest x is 1024 - 1 - 301 = 722, and the
		// nearest corner is (1, 18).
		PlaceFrameWithin(test.area, test.extents, 301, 45, &x, &y);
		EXPECT_EQ(x, test.placedX);
		EXPECT_EQ(y, test.placedY);
	}
}
