// The real program under a private X server, with the commands named as a
// Linux system names them: "vi" is a link to vim.basic beside viewres. The
// typed name is offered as it stands and Enter runs the link itself, not
// its target and not the other program that begins like it. Each program
// records the path it was run by in $MARKER.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "PpmFile.h"
#include "Sandbox.h"
#include "XvfbServer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTimeoutMs = 10000;

constexpr const char* kMarkRun = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$MARKER\"\n";

bool OnPath(const char* name)
{
	std::istringstream path(getenv("PATH") != nullptr ? getenv("PATH") : "");
	std::string dir;
	while (std::getline(path, dir, ':')) {
		if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
			return true;
	}
	return false;
}

std::string ReadFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream contents;
	contents << in.rdbuf();
	return contents.str();
}

bool SameField(const PixelBuffer& seen, const PixelBuffer& expected, const int32 field[4])
{
	for (int32 y = field[1]; y <= field[3]; y++) {
		for (int32 x = field[0]; x <= field[2]; x++) {
			if (x >= seen.Width() || y >= seen.Height() || x >= expected.Width()
				|| y >= expected.Height() || seen.Pixel(x, y) != expected.Pixel(x, y))
				return false;
		}
	}
	return true;
}

} // namespace

class NamesTest : public testing::Test {
protected:
	static void SetUpTestSuite()
	{
		if (!OnPath("Xvfb") || !OnPath("xdotool")) {
			sSkipReason = "Xvfb or xdotool is not installed (Debian packages xvfb, xdotool): "
						  "the real program is not tested";
			return;
		}
		sServer = new XvfbServer();
		if (!sServer->Start(&sStartError))
			sStartError = "no X server for the tests: " + sStartError;
	}

	static void TearDownTestSuite()
	{
		delete sServer;
		sServer = nullptr;
	}

	void SetUp() override
	{
		if (!sSkipReason.empty())
			GTEST_SKIP() << sSkipReason;
		ASSERT_TRUE(sStartError.empty()) << sStartError;
		Populate(fRoot);
	}

	// The bin directory as a Debian system has it, in small.
	static void Populate(const std::string& root)
	{
		const std::string bin = root + "/" + Sandbox::kBeosBin;
		fs::create_directories(bin);
		for (const char* program : {"vim.basic", "viewres"}) {
			std::ofstream(bin + "/" + program) << kMarkRun;
			fs::permissions(bin + "/" + program, fs::perms(0755));
		}
		fs::create_symlink("vim.basic", bin + "/vi");
		fs::create_directories(root + "/" + Sandbox::kSettings);
	}

	std::vector<std::string> Environment(const std::string& root) const
	{
		const std::string home = fSandbox.Path("home");
		return {"DISPLAY=" + sServer->Name(), "PLATFORM_ROOT=" + root, "HOME=" + home,
			"XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share",
			"MARKER=" + fMarker};
	}

	unsigned long StartAndFocus(ChildProcess* program) const
	{
		std::string error;
		EXPECT_TRUE(program->Start({OMBREL_PATH}, Environment(fRoot), false, &error)) << error;
		std::string output;
		ChildProcess::Run({"xdotool", "search", "--sync", "--onlyvisible", "--pid",
							  std::to_string(program->Pid())},
			Environment(fRoot), kTimeoutMs, &output);
		const unsigned long window = strtoul(output.c_str(), nullptr, 10);
		if (window != 0)
			Xdotool({"windowfocus", "--sync", std::to_string(window)});
		return window;
	}

	void Xdotool(const std::vector<std::string>& args) const
	{
		std::vector<std::string> argv = {"xdotool"};
		argv.insert(argv.end(), args.begin(), args.end());
		EXPECT_TRUE(ChildProcess::Run(argv, Environment(fRoot), kTimeoutMs)) << args[0];
	}

	// Waits until the field on the screen shows what the headless display
	// draws once `text` is typed and its offer shown.
	void WaitForCompletion(unsigned long window, const std::string& text) const
	{
		const std::string root = fSandbox.Path("render root");
		const std::string shots = fSandbox.Path("shots");
		Populate(root);
		fs::create_directories(shots);
		ASSERT_TRUE(ChildProcess::Run({FIELDSHOT_PATH, shots, text}, Environment(root), kTimeoutMs))
			<< "fieldshot failed";
		int32 field[4] = {0, 0, -1, -1};
		std::ifstream(shots + "/field") >> field[0] >> field[1] >> field[2] >> field[3];
		PixelBuffer expected;
		ASSERT_TRUE(ReadPpm(shots + "/" + std::to_string(text.size()) + ".ppm", &expected));
		PixelBuffer seen;
		for (int i = 0; i < kTimeoutMs / 10; i++) {
			if (sServer->Capture(window, &seen) && SameField(seen, expected, field))
				return;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		FAIL() << "the offer for \"" << text << "\" never showed";
	}

	static XvfbServer* sServer;
	static std::string sSkipReason;
	static std::string sStartError;

	Sandbox fSandbox;
	const std::string fRoot = fSandbox.Path("root");
	const std::string fMarker = fSandbox.Path("marker");
};

XvfbServer* NamesTest::sServer = nullptr;
std::string NamesTest::sSkipReason;
std::string NamesTest::sStartError;

TEST_F(NamesTest, ALinksNameIsOfferedAndEnterRunsTheLink)
{
	ChildProcess program;
	const unsigned long window = StartAndFocus(&program);
	ASSERT_NE(window, 0u) << "no window";
	Xdotool({"type", "--", "vi"});
	WaitForCompletion(window, "vi");
	Xdotool({"key", "Return"});

	int exitCode = -1;
	ASSERT_TRUE(program.Wait(kTimeoutMs, &exitCode)) << "the program did not end";
	EXPECT_EQ(exitCode, 0);
	EXPECT_EQ(ReadFile(fMarker), fRoot + "/" + Sandbox::kBeosBin + "/vi\n");
}
