/*
 * Checks where a run window puts itself beside the Deskbar. Place() writes the Deskbar's and the
 * screen's values into environment variables, which count both when a window is constructed and at
 * a later SetPosition(), so they must be set before either. The table test brings the window to a
 * known size and place before it changes the Deskbar; the last two tests look at where the
 * constructor alone leaves the window.
 */
#include "RunWindow.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

#include <Point.h>

#include "ExeBoxIndex.h"
#include "HeadlessDisplay.h"
#include "FreshIndex.h"
#include "Sandbox.h"

namespace {

// The screen of every case: 1024 x 768, as the old OS reported it.
const char* const kScreen = "0 0 1023 767";

struct PlacementCase {
	const char* name;
	// "LOCATION EXPANDED LEFT TOP RIGHT BOTTOM" and "LEFT TOP RIGHT BOTTOM".
	const char* deskbar;
	const char* screen;
	bool moves;
	// Expected left and top, both unused when moves is false. Top gives 22 + 25 = 47 and Bottom
	// 745 - 50 - 8 = 687. RightTopExpanded goes left of the Deskbar, 870 - 300 - 5 = 565, while
	// RightTopCollapsed goes below it, 60 + 5 = 65, and keeps to the screen's edge, 1023 - 300 - 5
	// = 718.
	float x;
	float y;
};

// For a window 300 wide and 50 high.
const PlacementCase kPlacementCases[] = {
	{"Top", "0 1 0 0 1023 22", kScreen, true, 5, 47},
	{"Bottom", "1 1 0 745 1023 767", kScreen, true, 5, 687},
	{"LeftTopExpanded", "2 1 0 0 150 90", kScreen, true, 5, 115},
	{"LeftTopCollapsed", "2 0 0 0 150 90", kScreen, true, 5, 115},
	{"RightTopExpanded", "3 1 870 0 1023 200", kScreen, true, 565, 25},
	{"RightTopCollapsed", "3 0 870 0 1023 60", kScreen, true, 718, 65},
	{"LeftBottom", "4 0 0 600 150 767", kScreen, true, 5, 542},
	{"RightBottom", "5 0 870 600 1023 767", kScreen, true, 718, 542},
	// Only the screen's right edge and the Deskbar's left, top and bottom
	// count.
	{"RightBottomOtherScreenEdges", "5 0 870 600 1023 767", "-40 30 1023 500", true, 718, 542},
	{"RightTopExpandedOtherDeskbarRight", "3 1 870 0 2000 200", kScreen, true, 565, 25},
	{"TopOtherDeskbarRight", "0 0 0 0 10 22", kScreen, true, 5, 47},
	// Not rounded to whole pixels.
	{"RightTopExpandedFractional", "3 1 870.5 0 1023 200", kScreen, true, 565.5, 25},
	{"LeftBottomFractional", "4 0 0 600.25 150 767", kScreen, true, 5, 542.25},
	{"ValueSix", "6 1 0 0 1023 22", kScreen, false, 0, 0},
	{"NegativeValue", "-1 1 0 0 1023 22", kScreen, false, 0, 0},
	{"MostNegativeValue", "-2147483648 1 0 0 1023 22", kScreen, false, 0, 0},
};

void PrintTo(const PlacementCase& c, std::ostream* out)
{
	*out << c.name;
}

// A run window in a sandbox, the Deskbar and screen fixed for each case.
class SetPositionTest : public testing::Test {
protected:
	void TearDown() override
	{
		// Null when a test ended before it made a window. Quit() needs the lock and deletes the
		// window itself.
		if (fWindow != nullptr) {
			fWindow->Lock();
			fWindow->Quit();
		}
		unsetenv("PLATFORM_DESKBAR");
		unsetenv("PLATFORM_SCREEN");
	}

	static void Place(const char* deskbar, const char* screen)
	{
		setenv("PLATFORM_DESKBAR", deskbar, 1);
		setenv("PLATFORM_SCREEN", screen, 1);
	}

	// Members go in reverse order: the display, the index, then the sandbox. TearDown() has quit
	// the window before that.
	Sandbox fSandbox;
	FreshIndex fIndex;
	HeadlessDisplay fDisplay;
	RunWindow* fWindow = nullptr;
};

class PlacementTest : public SetPositionTest, public testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementTest, PutsTheWindowBesideTheDeskbar)
{
	const PlacementCase& c = GetParam();
	Place("0 0 0 0 1023 22", kScreen);
	fWindow = new RunWindow();
	fWindow->ResizeTo(300, 50);
	fWindow->MoveTo(100, 100);

	Place(c.deskbar, c.screen);
	fWindow->SetPosition();
	// A Deskbar location outside 0 to 5 must leave the window where MoveTo() put it.
	const BPoint expected = c.moves ? BPoint(c.x, c.y) : BPoint(100, 100);
	EXPECT_EQ(fWindow->Frame().left, expected.x);
	EXPECT_EQ(fWindow->Frame().top, expected.y);
	EXPECT_EQ(fWindow->Frame().Width(), 300);
	EXPECT_EQ(fWindow->Frame().Height(), 50);
}

INSTANTIATE_TEST_SUITE_P(Locations, PlacementTest, testing::ValuesIn(kPlacementCases),
	[](const testing::TestParamInfo<PlacementCase>& info) {
		return std::string(info.param.name);
	});

TEST_F(SetPositionTest, TheNewWindowIsPlacedWithItsFinalSize)
{
	Place("1 0 0 745 1023 767", kScreen);
	fWindow = new RunWindow();
	const BRect frame = fWindow->Frame();
	EXPECT_EQ(frame.left, 5);
	// The constructor chooses the height, so it is read back; a resize after the placing would
	// break this sum.
	EXPECT_EQ(frame.top, 745 - frame.Height() - 8);
	EXPECT_EQ(frame.Width(), 300);
}

TEST_F(SetPositionTest, TheNewWindowStaysAtItsStartWithoutADeskbarLocation)
{
	Place("6 0 0 745 1023 767", kScreen);
	fWindow = new RunWindow();
	EXPECT_EQ(fWindow->Frame().LeftTop(), BPoint(100, 100));
}

} // namespace
