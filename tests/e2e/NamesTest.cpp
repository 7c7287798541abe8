// The real program under a private X server, with the commands named as a
// Linux system names them: "vi" is a link to vim.basic beside viewres. The
// typed name is offered as it stands and Enter runs the link itself, not
// its target and not the other program that begins like it. Each program
// records the path it was run by in $MARKER.

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "ProgramHarness.h"

class NamesTest : public ProgramHarness {
protected:
	// The bin directory as a Debian system has it, in small.
	void Populate(const std::string& root) const override
	{
		const std::string bin = root + "/" + Sandbox::kBeosBin;
		for (const char* program : {"vim.basic", "viewres"})
			WriteFile(bin + "/" + program, kMarkRun, fs::perms(0755));
		fs::create_symlink("vim.basic", bin + "/vi");
		fs::create_directories(root + "/" + Sandbox::kSettings);
	}
};

TEST_F(NamesTest, ALinksNameIsOfferedAndEnterRunsTheLink)
{
	RenderExpected("vi");
	ChildProcess program;
	ASSERT_NE(OpenAndType(&program, "vi"), 0u) << "no window";
	Key("Return");

	ExpectRan(&program, fRoot + "/" + Sandbox::kBeosBin + "/vi\n");
}
