/*
 * Checks BRect's arithmetic, where a size is the plain difference of two edges and the edges
 * themselves lie inside. Tables pair computed rectangles with the expected ones, and validity and
 * containment are tried at their limits: a rectangle of no width is valid, while a default one is
 * not.
 */
#include "Rect.h"

#include <gtest/gtest.h>

TEST(RectTest, SizesCountNoExtraPixel)
{
	const BRect rect(100, 100, 400, 300);
	// 400 - 100 is 300, with no 1 added for the last pixel.
	EXPECT_EQ(rect.Width(), 300);
	EXPECT_EQ(rect.Height(), 200);
	EXPECT_TRUE(rect.IsValid());
	EXPECT_FALSE(BRect().IsValid());
	EXPECT_TRUE(BRect(5, 5, 5, 5).IsValid());
}

TEST(RectTest, MovesAndInsets)
{
	struct Case {
		const char* name;
		BRect result;
		BRect expected;
	} cases[] = {
		{"OffsetTo keeps the size", BRect(10, 10, 11, 11).OffsetToCopy(215, 10),
			BRect(215, 10, 216, 11)},
		{"OffsetBy", BRect(0, 0, 75, 24).OffsetByCopy(-5, 3), BRect(-5, 3, 70, 27)},
		{"InsetBy shrinks each side", BRect(0, 0, 10, 10).InsetByCopy(2, 1), BRect(2, 1, 8, 9)},
		{"negative InsetBy grows", BRect(2, 2, 4, 4).InsetByCopy(-1, -2), BRect(1, 0, 5, 6)},
		{"intersection", BRect(0, 0, 10, 10) & BRect(5, -5, 20, 5), BRect(5, 0, 10, 5)},
		{"union", BRect(0, 0, 1, 1) | BRect(5, 6, 7, 8), BRect(0, 0, 7, 8)},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		EXPECT_EQ(test.result, test.expected);
	}
	// The first ends at 1 and the second starts at 3, so they share nothing; an invalid rectangle
	// is how that is told.
	EXPECT_FALSE((BRect(0, 0, 1, 1) & BRect(3, 3, 4, 4)).IsValid());
}

TEST(RectTest, ContainsCountsTheEdges)
{
	const BRect rect(10, 10, 20, 30);
	struct Case {
		BPoint point;
		bool inside;
	} cases[] = {
		{{10, 10}, true},
		{{20, 30}, true},
		{{15, 20}, true},
		{{9.5f, 15}, false},
		{{15, 30.5f}, false},
		{{21, 10}, false},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(testing::Message() << test.point.x << "," << test.point.y);
		EXPECT_EQ(rect.Contains(test.point), test.inside);
	}
	// A rectangle contains itself, as shared edges count; one unit further left is already
	// outside.
	EXPECT_TRUE(rect.Contains(BRect(10, 10, 20, 30)));
	EXPECT_FALSE(rect.Contains(BRect(9, 10, 20, 30)));
}
