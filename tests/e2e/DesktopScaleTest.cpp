// The real program on a desktop of higher density, set as desktops set it:
// Xft.dpi in the X resource database, through xrdb. The window is the
// Parts' size in units at the desktop's pixels, placed beside the panel by
// the placement's formulas in units, with its text rendered at the pixel
// size, pixel for pixel what the headless display draws at the same scale.

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ProgramHarness.h"

namespace {

struct Density {
	const char* name;
	int dpi;
	// The window's content in pixels: 301 x 45 at 96 dpi.
	long width;
	long height;
};

// clang-format off
const Density kDensities[] = {
	{"twice", 192, 602, 90},
	{"half as much again", 144, 452, 68},
};
// clang-format on

// The panel along the top: the upper 48 pixels of the 1024 x 768 screen.
constexpr long kPanelHeight = 48;

} // namespace

class DesktopScaleTest : public ProgramHarness, public testing::WithParamInterface<Density> {
protected:
	void SetUp() override
	{
		ProgramHarness::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		const std::string resources = fSandbox.Path("resources");
		WriteFile(resources, "Xft.dpi:\t" + std::to_string(GetParam().dpi) + "\n", fs::perms(0644));
		ASSERT_TRUE(ChildProcess::Run(
			{"xrdb", "-nocpp", "-merge", resources}, Environment(fRoot), kTimeoutMs))
			<< "xrdb (Debian package x11-xserver-utils) could not set the resource";
		ASSERT_TRUE(ChildProcess::Run(
			{"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
				"0, " + std::to_string(kPanelHeight) + ", 1024, "
					+ std::to_string(768 - kPanelHeight)},
			Environment(fRoot), kTimeoutMs));
	}

	void TearDown() override
	{
		if (sServer == nullptr)
			return;
		// The next test, of whatever density, starts from a bare desktop.
		ChildProcess::Run({"xrdb", "-remove"}, Environment(fRoot), kTimeoutMs);
		ChildProcess::Run(
			{"xprop", "-root", "-remove", "_NET_WORKAREA"}, Environment(fRoot), kTimeoutMs);
	}

	// The window as the headless display draws it at the same density, as
	// first shown and after each key of text; the whole window is compared.
	void RenderScaled(const std::string& text)
	{
		const std::string root = fSandbox.Path("render root");
		const std::string shots = fSandbox.Path("shots");
		Populate(root);
		fs::create_directories(shots);
		ASSERT_TRUE(ChildProcess::Run(
			{FIELDSHOT_PATH, "--dpi=" + std::to_string(GetParam().dpi), shots, text},
			Environment(root), kTimeoutMs))
			<< "fieldshot failed";
		fExpected.resize(text.size() + 1);
		for (size_t i = 0; i < fExpected.size(); i++)
			ASSERT_TRUE(ReadPpm(shots + "/" + std::to_string(i) + ".ppm", &fExpected[i]));
		fField = Region{0, 0, fExpected[0].Width() - 1, fExpected[0].Height() - 1};
	}
};

TEST_P(DesktopScaleTest, TheWindowIsTheDesktopsSizeBesideThePanelAndTheHeadlessRendering)
{
	const Density& density = GetParam();
	const double factor = density.dpi / 96.0;
	RenderScaled("m");
	EXPECT_EQ(fExpected[0].Width(), density.width);
	EXPECT_EQ(fExpected[0].Height(), density.height);

	ChildProcess program;
	StartProgram(&program);
	const unsigned long window = WaitForWindow(program);
	ASSERT_NE(window, 0u) << "no window";
	ScreenArea area;
	ASSERT_TRUE(sServer->Frame(window, &area));
	EXPECT_EQ(area.width, density.width);
	EXPECT_EQ(area.height, density.height);
	// A panel along the top puts the window 5 units from the left and 25
	// below the panel, whose last row is its height in units less one.
	EXPECT_EQ(area.x, std::lround(5 * factor));
	EXPECT_EQ(area.y, std::lround((kPanelHeight / factor - 1 + 25) * factor));

	// The icon too is at the desktop's pixels: 32 units a side.
	const std::vector<unsigned long> icon = sServer->Items(window, "_NET_WM_ICON");
	ASSERT_GE(icon.size(), 2u);
	EXPECT_EQ(long(icon[0]), std::lround(32 * factor));
	EXPECT_EQ(long(icon[1]), std::lround(32 * factor));

	// The same pixels as the headless display's, as first shown and with
	// a completion's text in the field.
	ExpectField(window, 0);
	Focus(window);
	TypeAndSee(window, "m");

	EndWithEscape(&program);
}

INSTANTIATE_TEST_SUITE_P(Densities, DesktopScaleTest, testing::ValuesIn(kDensities),
	[](const testing::TestParamInfo<Density>& info) {
		return std::to_string(info.param.dpi);
	});
