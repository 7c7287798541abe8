// The real program where the X server is missing, where it goes away under
// the program, on a screen of two monitors, and where another program
// destroys its window: what it says on the terminal and how it ends. Without a server, standard
// error is read through a shell that merges it into the output that the test collects.

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ProgramHarness.h"

namespace {

// The program's output and standard error, and its exit status; the
// environment's settings go through env(1), which can also remove one.
int RunOmbrel(const std::vector<std::string>& settings, std::string* output)
{
	std::vector<std::string> argv = {"env"};
	argv.insert(argv.end(), settings.begin(), settings.end());
	argv.insert(argv.end(), {"sh", "-c", "exec \"$0\" 2>&1", OMBREL_PATH});
	ChildProcess program;
	std::string error;
	if (!program.Start(argv, {}, true, &error))
		return -2;
	int exitCode = -1;
	if (!program.Wait(kTimeoutMs, &exitCode))
		return -1;
	*output = program.Output();
	return exitCode;
}

} // namespace

TEST(DisplayServerTest, WithoutAnXServerTheProgramSaysSoInOneLineAndEnds)
{
	Sandbox sandbox;
	const std::string root = "PLATFORM_ROOT=" + sandbox.Root();
	const struct {
		const char* name;
		std::vector<std::string> settings;
		const char* said;
	} kCases[] = {
		{"a Wayland desktop", {"-u", "DISPLAY", "WAYLAND_DISPLAY=wayland-x", root},
			"ombrel: needs an X server; on Wayland start it under XWayland\n"},
		{"no desktop", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", root},
			"ombrel: cannot open the display (DISPLAY is not set)\n"},
	};
	for (const auto& test : kCases) {
		SCOPED_TRACE(test.name);
		std::string output;
		EXPECT_EQ(RunOmbrel(test.settings, &output), 1);
		EXPECT_EQ(output, test.said);
	}
}

// For a test with an X server of its own: the program reads nothing of
// the user's home either.
static std::vector<std::string> OwnServerEnvironment(
	const std::string& display, const Sandbox& sandbox)
{
	const std::string home = sandbox.Path("home");
	return {"DISPLAY=" + display, "PLATFORM_ROOT=" + sandbox.Root(), "HOME=" + home,
		"XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share"};
}

// Under a private X server, as every run of the real program.
class DestroyedWindowTest : public ProgramHarness {};

TEST_F(DestroyedWindowTest, AWindowDestroyedByAnotherProgramEndsItQuietly)
{
	ChildProcess program;
	StartProgram(&program);
	const unsigned long window = WaitForWindow(program);
	ASSERT_NE(window, 0u) << "no window";
	Xdotool({"windowclose", std::to_string(window)});
	EXPECT_EQ(WaitForExit(&program), 0);
	EXPECT_EQ(program.Output(), "");
	EXPECT_EQ(program.Errors(), "");
}

// The X server ends under the running program (a session's end, a
// crash): that is no cancel, so the program says so in one line and ends
// with status 1.
TEST(DisplayServerTest, WhenTheXServerGoesTheProgramSaysSoInOneLineAndFails)
{
	if (!OnPath("Xvfb") || !OnPath("xdotool"))
		GTEST_SKIP() << "Xvfb and xdotool (Debian's xvfb, xdotool) run the program";
	Sandbox sandbox;
	auto server = std::make_unique<XvfbServer>();
	std::string error;
	ASSERT_TRUE(server->Start(&error)) << error;
	const std::string display = server->Name();
	const std::vector<std::string> environment = OwnServerEnvironment(display, sandbox);
	ChildProcess program;
	ASSERT_TRUE(program.Start({OMBREL_PATH}, environment, true, true, &error)) << error;
	ASSERT_NE(WindowOf(program, environment), 0u) << "no window";
	server.reset();
	int exitCode = -1;
	ASSERT_TRUE(program.Wait(kTimeoutMs, &exitCode)) << "the program outlived its server";
	EXPECT_EQ(exitCode, 1);
	EXPECT_EQ(program.Errors(), "ombrel: lost the connection to the display " + display + "\n");
	EXPECT_EQ(program.Output(), "");
}

// Two monitors on one screen, as xrandr sets them: with no panel the
// window opens in the right top corner of the primary one (of the one at
// the origin when none is primary), not of the whole screen.
TEST(DisplayServerTest, OnTwoMonitorsTheWindowOpensOnThePrimaryOne)
{
	if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("xrandr"))
		GTEST_SKIP() << "Xvfb, xdotool and xrandr (Debian's xvfb, xdotool, x11-xserver-utils)";
	const struct {
		const char* name;
		std::vector<std::string> monitors;
		long left;
		long right;
	} kCases[] = {
		// Neither ends at the screen's right edge.
		{"the right one primary", {"L 600/158x768/203+0+0 screen", "*R 350/92x768/203+600+0 none"},
			600, 950},
		{"none primary", {"R 350/92x768/203+600+0 none", "L 600/158x768/203+0+0 screen"}, 0, 600},
	};
	for (const auto& test : kCases) {
		SCOPED_TRACE(test.name);
		Sandbox sandbox;
		XvfbServer server;
		std::string error;
		ASSERT_TRUE(server.Start(&error)) << error;
		const std::vector<std::string> environment = OwnServerEnvironment(server.Name(), sandbox);
		for (const std::string& monitor : test.monitors) {
			std::istringstream words(monitor);
			std::vector<std::string> argv = {"xrandr", "--setmonitor"};
			for (std::string word; words >> word;)
				argv.push_back(word);
			std::string said;
			ASSERT_TRUE(ChildProcess::Run(argv, environment, kTimeoutMs, &said)) << monitor;
		}
		ChildProcess program;
		ASSERT_TRUE(program.Start({OMBREL_PATH}, environment, true, true, &error)) << error;
		const unsigned long window = WindowOf(program, environment);
		ASSERT_NE(window, 0u) << "no window";
		ScreenArea frame;
		ASSERT_TRUE(server.Frame(window, &frame));
		// The right top corner of the monitor: 5 from its right edge, 25
		// from the top.
		EXPECT_EQ(frame.x + frame.width, test.right - 5);
		EXPECT_EQ(frame.y, 25);
		EXPECT_GE(frame.x, test.left);
		ASSERT_TRUE(server.RequestClose(window));
		int exitCode = -1;
		EXPECT_TRUE(program.Wait(kTimeoutMs, &exitCode));
		EXPECT_EQ(exitCode, 0);
	}
}
