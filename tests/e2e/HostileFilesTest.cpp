// The real program under a private X server with hostile things where its
// files should be: whatever stands at the attribute index's path, the
// window comes up and Escape ends the process promptly (the index thread
// must not wait on it, nor walk the volume for it).

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "Sandbox.h"
#include "XvfbServer.h"

namespace fs = std::filesystem;

namespace {

// Generous: a program that hangs never ends at all, and a loaded machine
// must not fail a sound one.
constexpr int kTimeoutMs = 10000;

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

class HostileFilesTest : public testing::Test {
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
		fSandbox.MakeDir(Sandbox::kSettings);
		fSandbox.Symlink("/bin/sh", std::string(Sandbox::kBeosBin) + "/sh");
	}

	std::vector<std::string> Environment() const
	{
		const std::string home = fSandbox.Path("home");
		return {"DISPLAY=" + sServer->Name(), "PLATFORM_ROOT=" + fSandbox.Root(), "HOME=" + home,
			"XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share"};
	}

	bool Xdotool(const std::vector<std::string>& args, std::string* output = nullptr) const
	{
		std::vector<std::string> argv = {"xdotool"};
		argv.insert(argv.end(), args.begin(), args.end());
		return ChildProcess::Run(argv, Environment(), kTimeoutMs, output);
	}

	// Starts the program, waits for its window, presses Escape: the exit
	// status, or -1 when it is still running after the time allowed.
	int RunAndEscape()
	{
		ChildProcess program;
		std::string error;
		EXPECT_TRUE(program.Start({OMBREL_PATH}, Environment(), false, &error)) << error;
		std::string window;
		Xdotool(
			{"search", "--sync", "--onlyvisible", "--pid", std::to_string(program.Pid())}, &window);
		EXPECT_NE(strtoul(window.c_str(), nullptr, 10), 0u) << "no window";
		EXPECT_TRUE(Xdotool({"windowfocus", "--sync", window.substr(0, window.find('\n'))}));
		EXPECT_TRUE(Xdotool({"key", "Escape"}));
		int exitCode = -1;
		return program.Wait(kTimeoutMs, &exitCode) ? exitCode : -1;
	}

	static XvfbServer* sServer;
	static std::string sSkipReason;
	static std::string sStartError;
	Sandbox fSandbox;
};

XvfbServer* HostileFilesTest::sServer = nullptr;
std::string HostileFilesTest::sSkipReason;
std::string HostileFilesTest::sStartError;

} // namespace

TEST_F(HostileFilesTest, EscapeEndsTheProgramWhateverStandsAtTheAttributeIndex)
{
	const std::string index
		= fSandbox.Path("boot/home/config/data/ombrel-platform/attribute-index");
	const struct {
		const char* label;
		std::function<void()> make;
	} cases[] = {
		{"a FIFO",
			[&] {
				ASSERT_EQ(mkfifo(index.c_str(), 0600), 0);
			}},
		{"a directory",
			[&] {
				ASSERT_EQ(mkdir(index.c_str(), 0700), 0);
			}},
		{"a damaged index",
			[&] {
				std::ofstream(index) << "ombrel-attribute-index 1\nR x\n";
			}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.label);
		fs::remove_all(index);
		fs::create_directories(fs::path(index).parent_path());
		c.make();
		// The first run builds the settings file, the second refreshes it:
		// both read the index.
		EXPECT_EQ(RunAndEscape(), 0);
		EXPECT_TRUE(fs::is_regular_file(fSandbox.Path(Sandbox::kSettings) + "/Ombrel"));
		EXPECT_EQ(RunAndEscape(), 0);
		fs::remove(fSandbox.Path(Sandbox::kSettings) + "/Ombrel");
	}
}
