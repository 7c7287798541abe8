// The real program where the X server is missing, and where another
// program destroys its window: what it says on the terminal and how it
// ends. Standard error is read through a shell that merges it into the
// output that the test collects.

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "Sandbox.h"
#include "XvfbServer.h"

namespace {

const int kTimeoutMs = 10000;

bool OnPath(const char* program)
{
	return ChildProcess::Run(
		{"sh", "-c", std::string("command -v ") + program + " >/dev/null"}, {}, kTimeoutMs);
}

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

TEST(DisplayServerTest, AWindowDestroyedByAnotherProgramEndsItQuietly)
{
	if (!OnPath("Xvfb") || !OnPath("xdotool"))
		GTEST_SKIP() << "Xvfb and xdotool (Debian's xvfb, xdotool) run the program";
	XvfbServer server;
	std::string error;
	ASSERT_TRUE(server.Start(&error)) << error;
	Sandbox sandbox;
	const std::string home = sandbox.Path("home");
	const std::vector<std::string> environment
		= {"DISPLAY=" + server.Name(), "PLATFORM_ROOT=" + sandbox.Root(), "HOME=" + home,
			"XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share"};
	ChildProcess program;
	ASSERT_TRUE(
		program.Start({"sh", "-c", "exec \"$0\" 2>&1", OMBREL_PATH}, environment, true, &error))
		<< error;
	std::string window;
	ASSERT_TRUE(ChildProcess::Run(
		{"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(program.Pid())},
		environment, kTimeoutMs, &window));
	ASSERT_TRUE(ChildProcess::Run(
		{"xdotool", "windowclose", window.substr(0, window.find('\n'))}, environment, kTimeoutMs));
	int exitCode = -1;
	ASSERT_TRUE(program.Wait(kTimeoutMs, &exitCode));
	EXPECT_EQ(exitCode, 0);
	EXPECT_EQ(program.Output(), "");
}
