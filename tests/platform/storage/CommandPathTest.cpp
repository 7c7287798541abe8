#include "CommandPath.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "ScopedEnvironment.h"

namespace {

// Which terminal is chosen from $TERMINAL and what PATH holds: two
// directories of the sandbox, the first winning for a name in both.
TEST(FindTerminalTest, ChoosesTheVariableThenDebiansNameThenTheList)
{
	struct Case {
		const char* name;
		const char* terminal; // null: unset
		std::vector<const char*> first;
		std::vector<const char*> second;
		const char* expected; // relative to the sandbox; null: none found
	};
	const Case cases[] = {
		{"variable by name", "myterm", {"myterm", "x-terminal-emulator"}, {}, "first/myterm"},
		{"variable by path", "SANDBOX/second/myterm", {"x-terminal-emulator"}, {"myterm"},
			"second/myterm"},
		// Set, the variable is the user's choice: no other is taken for it.
		{"variable naming nothing", "nosuchterm", {"x-terminal-emulator"}, {}, nullptr},
		{"empty variable counts as unset", "", {"xterm"}, {}, "first/xterm"},
		{"Debian's name before the list", nullptr, {"xterm"}, {"x-terminal-emulator"},
			"second/x-terminal-emulator"},
		{"list order, not PATH order", nullptr, {"xterm"}, {"konsole"}, "second/konsole"},
		{"PATH order for one name", nullptr, {"xterm"}, {"xterm"}, "first/xterm"},
		{"a file that is not executable", nullptr, {}, {}, nullptr},
		{"nothing at all", nullptr, {}, {}, nullptr},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Sandbox sandbox;
		for (const char* name : c.first)
			sandbox.WriteFile(std::string("first/") + name, "#!/bin/sh\n", 0755);
		for (const char* name : c.second)
			sandbox.WriteFile(std::string("second/") + name, "#!/bin/sh\n", 0755);
		sandbox.WriteFile("first/urxvt", "not a program\n", 0644);
		ScopedEnvironment environment;
		environment.Set("PATH", (sandbox.Path("first") + ":" + sandbox.Path("second")).c_str());
		std::string variable = c.terminal != nullptr ? c.terminal : "";
		if (variable.rfind("SANDBOX/", 0) == 0)
			variable = sandbox.Path(variable.substr(8));
		environment.Set("TERMINAL", c.terminal != nullptr ? variable.c_str() : nullptr);

		std::string terminal;
		const bool found = find_terminal(&terminal);
		if (c.expected == nullptr) {
			EXPECT_FALSE(found) << terminal;
			continue;
		}
		ASSERT_TRUE(found);
		EXPECT_EQ(terminal, sandbox.Path(c.expected));
	}
}

TEST(ShellFindsCommandTest, FindsExecutableFilesOnPathOnly)
{
	Sandbox sandbox;
	sandbox.WriteFile("bin/tool", "#!/bin/sh\n", 0755);
	sandbox.WriteFile("bin/plain", "text\n", 0644);
	sandbox.MakeDir("bin/folder");
	ScopedEnvironment environment;
	environment.Set("PATH", sandbox.Path("bin").c_str());
	EXPECT_TRUE(shell_finds_command("tool"));
	EXPECT_FALSE(shell_finds_command("plain"));
	EXPECT_FALSE(shell_finds_command("folder"));
	EXPECT_FALSE(shell_finds_command("missing"));
	EXPECT_FALSE(shell_finds_command((sandbox.Path("bin") + "/tool").c_str()));
	EXPECT_FALSE(shell_finds_command(""));
}

} // namespace
