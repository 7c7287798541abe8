// The real program under a private X server, launching programs whose names
// are shell syntax: the completed name must reach the shell as one quoted
// word, so exactly the named program runs, with exactly the arguments typed.
// Each program records its path and arguments in $MARKER; a name's own
// command, if the shell ever ran it, would leave the file "pwned" in the
// working directory that the program and its shell share.

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "ProgramHarness.h"

namespace {

// Completed by "zz ": a plain "zz" beside it is a whole name at the start of
// its line too.
const std::string kHostile = "zz $(touch pwned)";
// Reached only by the prefix of its first word.
const std::string kPrefixOnly = "yy $(touch pwned)";

} // namespace

class HostileNamesTest : public ProgramHarness {
protected:
	void SetUp() override
	{
		ProgramHarness::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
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

	void Populate(const std::string& root) const override
	{
		for (const std::string& program : {std::string(Sandbox::kBeosBin) + "/" + kHostile,
				 std::string(Sandbox::kCommonBin) + "/zz",
				 std::string(Sandbox::kCommonBin) + "/" + kPrefixOnly})
			WriteFile(root + "/" + program, kMarkRun, fs::perms(0755));
		fs::create_directories(root + "/" + Sandbox::kSettings);
	}

	const std::string fWork = fSandbox.Path("work");
	char fOldDirectory[4096] = {};
};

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
		// Typed with its completion seen, or typed blind.
		const std::string seen = c.takeCompletion ? c.typed : "";
		RenderExpected(seen);
		ChildProcess program;
		ASSERT_NE(OpenAndType(&program, seen), 0u) << "no window";
		if (c.takeCompletion)
			Key("End");
		else
			Type(c.typed);
		Type(c.rest);
		Key("Return");

		ExpectRan(&program, fRoot + "/" + c.program + "\narg1\n");
		EXPECT_FALSE(fs::exists(fWork + "/pwned"));
	}
}
