/*
 * Checks where BDeskbar says the panel is, from its two sources: the usable area of a headless
 * screen and the PLATFORM_DESKBAR variable. The variable wins when it is well formed and a Sandbox
 * object exists; otherwise the screen decides. Each test sets these up case by case and lets
 * ExpectDeskbar compare the answers.
 */
#include "Deskbar.h"

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"
#include "HeadlessDisplay.h"
#include "Sandbox.h"

namespace {

class DeskbarTest : public testing::Test {
protected:
	void SetUp() override { fEnvironment.Set("PLATFORM_DESKBAR", nullptr); }

	void ExpectDeskbar(deskbar_location location, bool expanded, BRect frame)
	{
		BDeskbar deskbar;
		// Starts as the wrong answer, so the check below fails if Location leaves it unwritten.
		bool isExpanded = !expanded;
		EXPECT_EQ(deskbar.Location(&isExpanded), location);
		EXPECT_EQ(isExpanded, expanded);
		EXPECT_EQ(deskbar.Location(), location);
		EXPECT_EQ(deskbar.IsExpanded(), expanded);
		EXPECT_EQ(deskbar.Frame(), frame);
	}

	ScopedEnvironment fEnvironment;
	HeadlessDisplay fDisplay;
};

} // namespace

// The headless screen is 1024 x 768; the panel is what the usable area
// leaves of it.
TEST_F(DeskbarTest, ThePanelIsTheStripOutsideTheUsableArea)
{
	struct Case {
		const char* name;
		PixelRect usable;
		deskbar_location location;
		BRect frame;
	};
	// The usable area is left, top, width and height, while BRect edges are inclusive: an area
	// that starts at 24 leaves rows 0 to 23. Where strips remain on two sides, top goes before
	// bottom and bottom before right. Without a usable strip the frame is the screen's last
	// column, 1023.
	const Case kCases[] = {
		{"top", {0, 24, 1024, 744}, B_DESKBAR_TOP, BRect(0, 0, 1023, 23)},
		{"bottom", {0, 0, 1024, 740}, B_DESKBAR_BOTTOM, BRect(0, 740, 1023, 767)},
		{"top before bottom", {0, 24, 1024, 716}, B_DESKBAR_TOP, BRect(0, 0, 1023, 23)},
		{"bottom before right", {0, 0, 900, 700}, B_DESKBAR_BOTTOM, BRect(0, 700, 1023, 767)},
		{"right", {0, 0, 870, 768}, B_DESKBAR_RIGHT_TOP, BRect(870, 0, 1023, 767)},
		// A window in the right top corner meets no panel on the left.
		{"left", {60, 0, 964, 768}, B_DESKBAR_RIGHT_TOP, BRect(1023, 0, 1023, 767)},
		{"none", {0, 0, 1024, 768}, B_DESKBAR_RIGHT_TOP, BRect(1023, 0, 1023, 767)},
		{"usable past the screen", {-10, -10, 2000, 2000}, B_DESKBAR_RIGHT_TOP,
			BRect(1023, 0, 1023, 767)},
		{"usable empty", {0, 0, 0, 0}, B_DESKBAR_RIGHT_TOP, BRect(1023, 0, 1023, 767)},
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		fDisplay.SetUsableFrame(test.usable);
		ExpectDeskbar(test.location, true, test.frame);
	}
}

TEST_F(DeskbarTest, ASandboxSettingFixesAllThreeAnswers)
{
	struct Case {
		const char* setting;
		deskbar_location location;
		bool expanded;
		BRect frame;
	};
	// A setting holds the location, the expanded flag, then left, top, right and bottom.
	const Case kCases[] = {
		{"3 1 870 0 1023 200", B_DESKBAR_RIGHT_TOP, true, BRect(870, 0, 1023, 200)},
		{"3 0 960 0 1023 60", B_DESKBAR_RIGHT_TOP, false, BRect(960, 0, 1023, 60)},
		{"0 0 0 0 1023 22", B_DESKBAR_TOP, false, BRect(0, 0, 1023, 22)},
		{"5 1 900 600 1023 767", B_DESKBAR_RIGHT_BOTTOM, true, BRect(900, 600, 1023, 767)},
		// Numbers outside the enumeration pass through for the placement's
		// own checks.
		{"6 0 1 2 3 4", deskbar_location(6), false, BRect(1, 2, 3, 4)},
		{"-1 0 1 2 3 4", deskbar_location(-1), false, BRect(1, 2, 3, 4)},
		{"1 1 0 745.5 1023 767", B_DESKBAR_BOTTOM, true, BRect(0, 745.5f, 1023, 767)},
	};
	Sandbox sandbox;
	// Leaves a strip at the top that matches none of the cases in full, so a setting that was
	// ignored would show.
	fDisplay.SetUsableFrame(PixelRect{0, 24, 1024, 744});
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.setting);
		fEnvironment.Set("PLATFORM_DESKBAR", test.setting);
		ExpectDeskbar(test.location, test.expanded, test.frame);
	}
}

TEST_F(DeskbarTest, AMalformedOrUnsandboxedSettingLeavesTheDisplaysAnswer)
{
	// Too few numbers, one too many, and a word in place of a number are among the cases.
	const char* kSettings[] = {"3 1 870", "3 1 870 0 1023 200 9", "top 1 0 0 1023 22", ""};
	fDisplay.SetUsableFrame(PixelRect{0, 24, 1024, 744});
	{
		Sandbox sandbox;
		for (const char* setting : kSettings) {
			SCOPED_TRACE(setting);
			fEnvironment.Set("PLATFORM_DESKBAR", setting);
			ExpectDeskbar(B_DESKBAR_TOP, true, BRect(0, 0, 1023, 23));
		}
	}
	// The sandbox ended with the block above, so even a setting that is accepted inside one has no
	// effect here.
	fEnvironment.Set("PLATFORM_DESKBAR", "3 1 870 0 1023 200");
	ExpectDeskbar(B_DESKBAR_TOP, true, BRect(0, 0, 1023, 23));
}
