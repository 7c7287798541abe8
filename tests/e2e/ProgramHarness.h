#pragma once

// ProgramHarness: the fixture of the tests of the real program under a
// private X server. Each test starts ombrel in a sandbox root of its own,
// finds and focuses its window with xdotool, and types with xdotool into
// the focused window, as a person would. The screen is compared with the
// same window rendered by the headless display (the fieldshot helper), and
// the settings file is read back with the program's own loader (the
// indexdump helper). Used from the test's one thread.

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
#include "PpmFile.h"
#include "Sandbox.h"
#include "WaitFor.h"
#include "XServerSuite.h"

namespace fs = std::filesystem;

constexpr int kTimeoutMs = 10000;

// Writes its own path and then each argument, one a line, to $MARKER: the
// line the shell was given can be read back exactly.
constexpr const char* kMarkRun = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$MARKER\"\n";

inline std::string ReadFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream contents;
	contents << in.rdbuf();
	return contents.str();
}

inline void WriteFile(const std::string& path, const std::string& contents, fs::perms mode)
{
	fs::create_directories(fs::path(path).parent_path());
	std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
	fs::permissions(path, mode);
}

inline bool Exists(const std::string& path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

// The window of a running program on the display that the environment
// names, once it is mapped; 0 when it never comes.
inline unsigned long WindowOf(
	const ChildProcess& program, const std::vector<std::string>& environment)
{
	std::string output;
	ChildProcess::Run(
		{"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(program.Pid())},
		environment, kTimeoutMs, &output);
	return strtoul(output.c_str(), nullptr, 10);
}

// A rectangle of pixels, both edges included, as the kits count them.
struct Region {
	int32 left = 0;
	int32 top = 0;
	int32 right = -1;
	int32 bottom = -1;
};

// Pixels of the region that differ; every pixel counts as different where
// either image does not cover the region.
inline int32 CountDifferences(const PixelBuffer& a, const PixelBuffer& b, const Region& region)
{
	int32 differences = 0;
	for (int32 y = region.top; y <= region.bottom; y++) {
		for (int32 x = region.left; x <= region.right; x++) {
			const bool outside
				= x >= a.Width() || y >= a.Height() || x >= b.Width() || y >= b.Height();
			if (outside || a.Pixel(x, y) != b.Pixel(x, y))
				differences++;
		}
	}
	return differences;
}

class ProgramHarness : public XServerSuite {
protected:
	void SetUp() override
	{
		XServerSuite::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		Populate(fRoot);
	}

	// A platform root with a few programs; markrun is the only one that
	// begins with "m", so each prefix of its name has one completion
	// whatever order the directories are listed in. A test that needs other
	// programs gives its own, for the program's root and the rendering's.
	virtual void Populate(const std::string& root) const
	{
		fs::create_directories(root + "/" + Sandbox::kBeosBin);
		fs::create_directories(root + "/" + Sandbox::kSettings);
		for (const char* program : {"cat", "ls", "sh"})
			fs::create_symlink(
				std::string("/bin/") + program, root + "/" + Sandbox::kBeosBin + "/" + program);
		WriteFile(MarkRunPath(root), kMarkRun, fs::perms(0755));
	}

	static std::string MarkRunPath(const std::string& root)
	{
		return root + "/" + Sandbox::kCommonBin + "/markrun";
	}
	std::string SettingsPath() const { return fRoot + "/" + Sandbox::kSettings + "/Ombrel"; }

	// Everything a child may read of its surroundings lies in the sandbox.
	// Its bin directories come first on PATH, as a system's bin directories
	// stand on its PATH: the shell finds the programs the index offers.
	std::vector<std::string> Environment(const std::string& root) const
	{
		const std::string home = fSandbox.Path("home");
		const char* path = getenv("PATH");
		std::vector<std::string> environment = {"DISPLAY=" + sServer->Name(),
			"PLATFORM_ROOT=" + root, "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
			"XDG_DATA_HOME=" + home + "/.local/share", "MARKER=" + fMarker,
			"PATH=" + root + "/" + Sandbox::kBeosBin + ":" + root + "/" + Sandbox::kCommonBin + ":"
				+ (path != nullptr ? path : "/usr/bin:/bin")};
		environment.insert(environment.end(), fExtraEnvironment.begin(), fExtraEnvironment.end());
		return environment;
	}

	// Its output and standard error are collected, for a test that checks
	// what it said.
	void StartProgram(ChildProcess* program) const
	{
		std::string error;
		ASSERT_TRUE(program->Start({OMBREL_PATH}, Environment(fRoot), true, true, &error)) << error;
	}

	// The program's window, once it is mapped; 0 when it never comes.
	unsigned long WaitForWindow(const ChildProcess& program) const
	{
		return WindowOf(program, Environment(fRoot));
	}

	void Xdotool(const std::vector<std::string>& args) const
	{
		std::vector<std::string> argv = {"xdotool"};
		argv.insert(argv.end(), args.begin(), args.end());
		EXPECT_TRUE(ChildProcess::Run(argv, Environment(fRoot), kTimeoutMs)) << args[0];
	}
	// Keys go to the focused window, never with --window: synthetic events
	// aimed at a window are not what a person's typing produces.
	void Focus(unsigned long window) const
	{
		Xdotool({"windowfocus", "--sync", std::to_string(window)});
	}
	void Key(const char* keysym) const { Xdotool({"key", keysym}); }
	void Type(const std::string& text) const { Xdotool({"type", "--", text}); }

	// The exit status, or -1 when the program is still running after the
	// time allowed.
	static int WaitForExit(ChildProcess* program)
	{
		int exitCode = -1;
		return program->Wait(kTimeoutMs, &exitCode) ? exitCode : -1;
	}

	// The program has ended with status 0, and what it ran wrote `marked` to
	// $MARKER (kMarkRun writes its path and arguments).
	void ExpectRan(ChildProcess* program, const std::string& marked) const
	{
		EXPECT_EQ(WaitForExit(program), 0);
		EXPECT_EQ(ReadFile(fMarker), marked);
	}

	// Escape cancels: the program ends with status 0.
	void EndWithEscape(ChildProcess* program) const
	{
		Key("Escape");
		EXPECT_EQ(WaitForExit(program), 0) << "Escape did not end the program";
	}

	// The window as the headless display draws it in a root like fRoot,
	// first shown and then after each key of text; with enter, also once
	// Enter has been pressed after the text and handled (fEntered).
	void RenderExpected(const std::string& text, bool enter = false)
	{
		const std::string root = fSandbox.Path("render root");
		const std::string shots = fSandbox.Path("shots");
		// Each rendering is a first run of its own.
		fs::remove_all(root);
		Populate(root);
		fs::create_directories(shots);
		std::vector<std::string> argv = {FIELDSHOT_PATH, shots, text};
		if (enter)
			argv.push_back("enter");
		ASSERT_TRUE(ChildProcess::Run(argv, Environment(root), kTimeoutMs)) << "fieldshot failed";
		if (enter) {
			ASSERT_TRUE(ReadPpm(shots + "/enter.ppm", &fEntered));
		}
		std::ifstream(shots + "/field") >> fField.left >> fField.top >> fField.right
			>> fField.bottom;
		ASSERT_GT(fField.right, fField.left);
		fExpected.resize(text.size() + 1);
		for (size_t i = 0; i < fExpected.size(); i++)
			ASSERT_TRUE(ReadPpm(shots + "/" + std::to_string(i) + ".ppm", &fExpected[i]));
		fRenderedSettings = ReadFile(root + "/" + Sandbox::kSettings + "/Ombrel");
	}

	// Waits until the field on the screen is the expected image. On a
	// mismatch the last capture and the expectation are left in the working
	// directory for a look.
	void ExpectField(unsigned long window, size_t state) const
	{
		ExpectSeen(window, fExpected[state], fField, false, "-" + std::to_string(state),
			"after " + std::to_string(state) + " keys the field");
	}

	// Waits until the whole window on the screen is the expected image.
	void ExpectWindow(unsigned long window, const PixelBuffer& expected) const
	{
		const Region whole{0, 0, expected.Width() - 1, expected.Height() - 1};
		ExpectSeen(window, expected, whole, true, "-window", "the window");
	}

	// Waits until the region of the window on the screen is the expected
	// image, and with `sameSize` the window has the image's size.
	void ExpectSeen(unsigned long window, const PixelBuffer& expected, const Region& region,
		bool sameSize, const std::string& suffix, const std::string& what) const
	{
		PixelBuffer seen;
		int32 differences = -1;
		const bool shown = WaitFor(
			[&] {
				if (!sServer->Capture(window, &seen))
					return false;
				differences = CountDifferences(seen, expected, region);
				return differences == 0
					&& (!sameSize
						|| (seen.Width() == expected.Width()
							&& seen.Height() == expected.Height()));
			},
			std::chrono::milliseconds(kTimeoutMs));
		if (shown)
			return;
		const std::string name
			= testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
		WritePpm(name + "-seen.ppm", seen);
		WritePpm(name + "-expected.ppm", expected);
		ADD_FAILURE() << what << " differs from the headless rendering in " << differences
					  << " pixels (-1: no capture); see " << name << "-seen.ppm";
	}

	// Types text key by key, each seen with its completion on the screen
	// before the next goes: so the test never depends on how quickly the
	// window keeps up.
	void TypeAndSee(unsigned long window, const std::string& text) const
	{
		for (size_t i = 0; i < text.size(); i++) {
			Type(text.substr(i, 1));
			ExpectField(window, i + 1);
		}
	}

	// How a test meets the program: starts it, waits for its window, sees
	// the field as first shown (when RenderExpected has run), focuses the
	// window and types text with TypeAndSee, so RenderExpected(text) must
	// have run for a text. The window; 0 when it never came.
	unsigned long OpenAndType(ChildProcess* program, const std::string& text) const
	{
		StartProgram(program);
		const unsigned long window = WaitForWindow(*program);
		if (window == 0)
			return 0;
		if (!fExpected.empty())
			ExpectField(window, 0);
		Focus(window);
		TypeAndSee(window, text);
		return window;
	}

	// The names in the settings file, read by the program's own loader;
	// false when it holds no index.
	bool ReadIndex(const std::string& root, std::vector<std::string>* names) const
	{
		std::string output;
		const bool loaded
			= ChildProcess::Run({INDEXDUMP_PATH}, Environment(root), kTimeoutMs, &output);
		std::istringstream lines(output);
		for (std::string name; std::getline(lines, name);)
			names->push_back(name);
		return loaded;
	}

	bool IndexHasMarkRun(const std::string& root) const
	{
		std::vector<std::string> names;
		return ReadIndex(root, &names)
			&& std::find(names.begin(), names.end(), "markrun") != names.end();
	}

	Sandbox fSandbox;
	// A space and a quote in the root: the launched line must keep the
	// program's path one word for the shell.
	const std::string fRoot = fSandbox.Path("run's root");
	const std::string fMarker = fSandbox.Path("marker");
	Region fField;
	std::vector<PixelBuffer> fExpected;
	PixelBuffer fEntered;
	// Set for the program besides the sandbox's own variables.
	std::vector<std::string> fExtraEnvironment;
	std::string fRenderedSettings;
};
