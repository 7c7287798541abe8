#include "CommandPath.h"

#include <string>

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "ScopedEnvironment.h"

namespace {

class CommandPathTest : public testing::Test {
protected:
	void SetUp() override
	{
		fSandbox.MakeDir("a");
		fSandbox.MakeDir("b");
		fSandbox.MakeDir("c");
		fSandbox.Symlink("a", "to-a");
		fSandbox.WriteFile("b/tool", "#!/bin/sh\n", 0755);
		fSandbox.WriteFile("b/plain", "text\n", 0644);
		fSandbox.MakeDir("c/tool");
	}

	void SearchPath(const std::string& path) { fEnvironment.Set("PATH", path.c_str()); }

	Sandbox fSandbox;
	ScopedEnvironment fEnvironment;
};

TEST_F(CommandPathTest, PositionOnTheSearchPathComparesDirectoriesAsFiles)
{
	SearchPath(fSandbox.Path("b") + "::" + fSandbox.Path("to-a") + ":" + fSandbox.Path("a"));
	const struct {
		const char* directory;
		int32 position;
	} cases[] = {
		{"b", 0},
		// Reached through a link on PATH: the link's element counts.
		{"a", 2},
		{"to-a", 2},
		{"c", -1},
		{"missing", -1},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.directory);
		EXPECT_EQ(search_path_position(fSandbox.Path(c.directory).c_str()), c.position);
	}
	EXPECT_EQ(search_path_position(nullptr), -1);
	fEnvironment.Set("PATH", nullptr);
	EXPECT_EQ(search_path_position(fSandbox.Path("b").c_str()), -1);
}

TEST_F(CommandPathTest, TheShellFindsExecutableFilesOnly)
{
	SearchPath(fSandbox.Path("c") + ":" + fSandbox.Path("b"));
	EXPECT_TRUE(shell_finds_command("tool")); // the directory in c is passed over
	EXPECT_FALSE(shell_finds_command("plain"));
	EXPECT_FALSE(shell_finds_command("b/tool"));
	EXPECT_FALSE(shell_finds_command(""));
	EXPECT_FALSE(shell_finds_command(nullptr));
}

} // namespace
