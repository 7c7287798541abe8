// The program stripped as make install and a packager strip it, run under a
// private X server: its window still carries the icon of its resources.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ProgramHarness.h"
#include "Resources.h"
#include "SystemPalette.h"

namespace {

const int32 kIconSide = 32;

TEST(StrippedProgramTest, TheWindowOfAStrippedProgramHasItsIcon)
{
	if (!OnPath("Xvfb") || !OnPath("xdotool"))
		GTEST_SKIP() << "Xvfb and xdotool (Debian's xvfb, xdotool) run the program";
	Sandbox sandbox;
	const std::string program = sandbox.Path("boot/system/bin/ombrel");
	ASSERT_TRUE(ChildProcess::Run({"install", "-D", OMBREL_PATH, program}, {}, kTimeoutMs));
	ASSERT_TRUE(ChildProcess::Run({STRIP_PATH, program}, {}, kTimeoutMs));

	// The icon the window must show: the large icon resource, in the
	// display's pixels.
	BResources resources;
	ASSERT_EQ(resources.SetTo(program.c_str()), B_OK);
	size_t size = 0;
	const uint8* icon = (const uint8*)resources.LoadResource('ICON', 101, &size);
	ASSERT_NE(icon, nullptr);
	ASSERT_EQ(size, size_t(kIconSide * kIconSide));
	std::vector<unsigned long> expected = {kIconSide, kIconSide};
	for (size_t i = 0; i < size; i++)
		expected.push_back(system_palette_pixel(icon[i]));

	XvfbServer server;
	std::string error;
	ASSERT_TRUE(server.Start(&error)) << error;
	const std::string home = sandbox.Path("home");
	const std::vector<std::string> environment
		= {"DISPLAY=" + server.Name(), "PLATFORM_ROOT=" + sandbox.Root(), "HOME=" + home,
			"XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share"};
	ChildProcess run;
	ASSERT_TRUE(run.Start({program}, environment, true, true, &error)) << error;
	const unsigned long id = WindowOf(run, environment);
	ASSERT_NE(id, 0u) << "no window";
	EXPECT_EQ(server.Items(id, "_NET_WM_ICON"), expected);

	ASSERT_TRUE(server.RequestClose(id));
	int exitCode = -1;
	ASSERT_TRUE(run.Wait(kTimeoutMs, &exitCode));
	EXPECT_EQ(exitCode, 0);
	EXPECT_EQ(run.Errors(), "");
}

} // namespace
