// The real program under a private X server, launching programs whose names
// are shell syntax: the completed name must reach the shell as one quoted
// word, so exactly the named program runs, with exactly the arguments typed.
// Each program records its path and arguments in $MARKER; a name's own
// command, if the shell ever ran it, would leave the file "pwned" in the
// working directory that the program and its shell share.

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

// Completed by "zz ": a plain "zz" beside it is a whole name at the start of
// its line too.
const std::string kHostile = "zz $(touch pwned)";
// Reached only by the prefix of its first word.
const std::string kPrefixOnly = "yy $(touch pwned)";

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

// Whether the window's command field, as captured, is the expected image.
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

class HostileNamesTest : public testing::Test {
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
		fs::create_directories(fWork);
		ASSERT_NE(getcwd(fOldDirectory, sizeof(fOldDirectory)), nullptr);
		// The program, and the shell it starts, work in fWork.
		ASSERT_EQ(chdir(fWork.c_str()), 0);
	}

	void TearDown() override
	{
		if (fOldDirectory[0] != '\0') {
			EXPECT_EQ(chdir(fOldDirectory), 0);
		}
	}

	static void Populate(const std::string& root)
	{
		for (const std::string& program : {std::string(Sandbox::kBeosBin) + "/" + kHostile,
				 std::string(Sandbox::kCommonBin) + "/zz",
				 std::string(Sandbox::kCommonBin) + "/" + kPrefixOnly}) {
			fs::create_directories(fs::path(root + "/" + program).parent_path());
			std::ofstream(root + "/" + program) << kMarkRun;
			fs::permissions(root + "/" + program, fs::perms(0755));
		}
		fs::create_directories(root + "/" + Sandbox::kSettings);
	}

	std::vector<std::string> Environment(const std::string& root) const
	{
		const std::string home = fSandbox.Path("home");
		return {"DISPLAY=" + sServer->Name(), "PLATFORM_ROOT=" + root, "HOME=" + home,
			"XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share",
			"MARKER=" + fMarker};
	}

	// The program's window, mapped and focused; 0 when it never comes.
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
	// draws once `text` is typed and its completion shown, so that the next
	// key meets the completion.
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
		FAIL() << "the completion of \"" << text << "\" never showed";
	}

	static XvfbServer* sServer;
	static std::string sSkipReason;
	static std::string sStartError;

	Sandbox fSandbox;
	const std::string fRoot = fSandbox.Path("root");
	const std::string fWork = fSandbox.Path("work");
	const std::string fMarker = fSandbox.Path("marker");
	char fOldDirectory[4096] = {};
};

XvfbServer* HostileNamesTest::sServer = nullptr;
std::string HostileNamesTest::sSkipReason;
std::string HostileNamesTest::sStartError;

TEST_F(HostileNamesTest, TheCompletedNameRunsWholeWithTheTypedArgumentsOnly)
{
	struct Case {
		const char* what;
		std::string typed;
		bool takeCompletion; // End after the completion of `typed` showed
		std::string rest;
		std::string program;
	} cases[] = {
		// "zz" is a whole name at the start of the line too; the longest
		// one is the program.
		{"the longest whole name", "zz ", true, " arg1",
			std::string(Sandbox::kBeosBin) + "/" + kHostile},
		{"a prefix only", "yy", false, " arg1",
			std::string(Sandbox::kCommonBin) + "/" + kPrefixOnly},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		fs::remove(fMarker);
		fs::remove(fWork + "/pwned");
		ChildProcess program;
		const unsigned long window = StartAndFocus(&program);
		ASSERT_NE(window, 0u) << "no window";
		Xdotool({"type", "--", c.typed});
		if (c.takeCompletion) {
			WaitForCompletion(window, c.typed);
			Xdotool({"key", "End"});
		}
		Xdotool({"type", "--", c.rest});
		Xdotool({"key", "Return"});

		int exitCode = -1;
		ASSERT_TRUE(program.Wait(kTimeoutMs, &exitCode)) << "the program did not end";
		EXPECT_EQ(exitCode, 0);
		EXPECT_EQ(ReadFile(fMarker), fRoot + "/" + c.program + "\narg1\n");
		EXPECT_FALSE(fs::exists(fWork + "/pwned"));
	}
}
