/*
 * Checks where a BScreen takes its frame from: the display itself, or PLATFORM_SCREEN when a
 * sandbox is in force and the value is well formed. The fixture clears the variables first, and
 * the test body then makes the sandbox and sets the value before it builds the screen. A separate
 * test covers another screen id and the time after the display is gone.
 */
#include "Screen.h"

#include <memory>

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"
#include "HeadlessDisplay.h"
#include "Sandbox.h"

namespace {

struct ScreenCase {
	const char* name;
	bool sandbox;
	// PLATFORM_SCREEN, or null for none.
	const char* fixed;
	// Edges are inclusive: 1024 columns starting at 0 end at 1023, and -1280 to -1 is 1280
	// columns.
	BRect frame;
};

class ScreenTest : public testing::TestWithParam<ScreenCase> {
protected:
	// Whatever the shell that runs the tests has set; a case's sandbox sets
	// the root again.
	void SetUp() override
	{
		fEnvironment.Set("PLATFORM_ROOT", nullptr);
		fEnvironment.Set("PLATFORM_SCREEN", nullptr);
	}

	ScopedEnvironment fEnvironment;
	HeadlessDisplay fDisplay;
};

} // namespace

TEST_P(ScreenTest, FrameCountsTheLastColumnAndRow)
{
	const ScreenCase& test = GetParam();
	std::unique_ptr<Sandbox> sandbox;
	if (test.sandbox)
		sandbox = std::make_unique<Sandbox>();
	if (test.fixed != nullptr)
		fEnvironment.Set("PLATFORM_SCREEN", test.fixed);

	BScreen screen(B_MAIN_SCREEN_ID);
	EXPECT_TRUE(screen.IsValid());
	EXPECT_EQ(screen.Frame(), test.frame);
}

INSTANTIATE_TEST_SUITE_P(Sources, ScreenTest,
	testing::Values(ScreenCase{"FromTheDisplay", false, nullptr, BRect(0, 0, 1023, 767)},
		ScreenCase{"FixedInASandbox", true, "0 0 1279 1023", BRect(0, 0, 1279, 1023)},
		ScreenCase{"FixedWithAnOffset", true, " -1280 0 -1 1023 ", BRect(-1280, 0, -1, 1023)},
		// Outside a sandbox the variable is no business of the
		// platform's.
		ScreenCase{"IgnoredOutsideASandbox", false, "0 0 1279 1023", BRect(0, 0, 1023, 767)},
		ScreenCase{"MalformedFallsBack", true, "0 0 1279", BRect(0, 0, 1023, 767)},
		ScreenCase{"TrailingWordsFallBack", true, "0 0 1279 1023 x", BRect(0, 0, 1023, 767)}),
	[](const testing::TestParamInfo<ScreenCase>& info) {
		return info.param.name;
	});

TEST(ScreenValidityTest, OnlyTheMainScreenOfADisplayIsValid)
{
	{
		HeadlessDisplay display;
		EXPECT_TRUE(BScreen().IsValid());
		BScreen other(screen_id{1});
		EXPECT_FALSE(other.IsValid());
		EXPECT_FALSE(other.Frame().IsValid());
	}
	// The display went away with the block above; if one were still the default, the checks below
	// would prove nothing.
	ASSERT_EQ(Display::Default(), nullptr);
	BScreen screen;
	EXPECT_FALSE(screen.IsValid());
	EXPECT_FALSE(screen.Frame().IsValid());
}
