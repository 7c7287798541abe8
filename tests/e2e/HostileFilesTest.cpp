// The real program under a private X server with hostile things where its
// files should be: whatever stands at the attribute index's path, the
// window comes up and Escape ends the process promptly (the index thread
// must not wait on it, nor walk the volume for it).

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "ProgramHarness.h"

class HostileFilesTest : public ProgramHarness {
protected:
	void Populate(const std::string& root) const override
	{
		fs::create_directories(root + "/" + Sandbox::kSettings);
		fs::create_directories(root + "/" + Sandbox::kBeosBin);
		fs::create_symlink("/bin/sh", root + "/" + Sandbox::kBeosBin + "/sh");
	}

	// Starts the program, waits for its window, presses Escape: the exit
	// status, or -1 when it is still running after the time allowed.
	int RunAndEscape()
	{
		ChildProcess program;
		EXPECT_NE(OpenAndType(&program, ""), 0u) << "no window";
		Key("Escape");
		return WaitForExit(&program);
	}
};

TEST_F(HostileFilesTest, EscapeEndsTheProgramWhateverStandsAtTheAttributeIndex)
{
	const std::string index = fRoot + "/boot/home/config/data/ombrel-platform/attribute-index";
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
		EXPECT_TRUE(fs::is_regular_file(SettingsPath()));
		EXPECT_EQ(RunAndEscape(), 0);
		fs::remove(SettingsPath());
	}
}
