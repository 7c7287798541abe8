/*
 * Checks where the directory constants lead in two settings: below a sandbox root, in the old
 * /boot layout, and with PLATFORM_ROOT unset, in the Linux places that HOME and the XDG variables
 * give. The lookup follows the environment at each call, so the variables are set just before it
 * and a ScopedEnvironment holds them for one row. The remaining tests cover the order of the bin
 * directories, the creation of a missing directory on request, and bad arguments.
 */
#include "FindDirectory.h"

#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "Path.h"
#include "Sandbox.h"
#include "ScopedEnvironment.h"

namespace {

struct Location {
	directory_which which;
	// Relative to the sandbox root; the test puts the root in front before it compares.
	const char* path;
};

// Follows links, so a link to a directory counts as one; for a missing path the answer is false.
bool IsDirectory(const std::string& path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(FindDirectoryTest, GivesTheOldLayoutUnderTheSandboxRoot)
{
	Sandbox sandbox;
	// Some constants share a place in this layout: the common and the user's add-ons are one
	// directory, and so are settings and state. Outside a sandbox these pairs are separate.
	const Location cases[] = {
		{B_BEOS_BIN_DIRECTORY, "boot/beos/bin"},
		{B_BEOS_ADDONS_DIRECTORY, "boot/beos/system/add-ons"},
		{B_COMMON_BIN_DIRECTORY, "boot/home/config/bin"},
		{B_COMMON_ADDONS_DIRECTORY, "boot/home/config/add-ons"},
		{B_USER_DIRECTORY, "boot/home"},
		{B_USER_CONFIG_DIRECTORY, "boot/home/config"},
		{B_USER_ADDONS_DIRECTORY, "boot/home/config/add-ons"},
		{B_USER_SETTINGS_DIRECTORY, "boot/home/config/settings"},
		{B_USER_STATE_DIRECTORY, "boot/home/config/settings"},
	};
	for (const Location& test : cases) {
		SCOPED_TRACE(test.path);
		BPath path;
		ASSERT_EQ(find_directory(test.which, &path), B_OK);
		EXPECT_STREQ(path.Path(), sandbox.Path(test.path).c_str());
	}
}

TEST(FindDirectoryTest, GivesLinuxDirectoriesOutsideASandbox)
{
	// A null for configHome or dataHome means that the variable is unset, and the expected path
	// then falls back to a place below HOME.
	const struct {
		directory_which which;
		const char* configHome;
		const char* dataHome;
		const char* expected;
	} cases[] = {
		{B_BEOS_BIN_DIRECTORY, nullptr, nullptr, "/usr/bin"},
		{B_COMMON_BIN_DIRECTORY, nullptr, nullptr, "/usr/local/bin"},
		{B_USER_DIRECTORY, nullptr, nullptr, "/home/tester"},
		{B_USER_SETTINGS_DIRECTORY, nullptr, nullptr, "/home/tester/.config"},
		{B_USER_SETTINGS_DIRECTORY, "/xdg/config", nullptr, "/xdg/config"},
		{B_USER_CONFIG_DIRECTORY, "/xdg/config", nullptr, "/xdg/config"},
		{B_BEOS_ADDONS_DIRECTORY, nullptr, nullptr, "/usr/lib/ombrel-platform/add-ons"},
		{B_COMMON_ADDONS_DIRECTORY, nullptr, nullptr, "/usr/local/lib/ombrel-platform/add-ons"},
		{B_USER_ADDONS_DIRECTORY, nullptr, nullptr,
			"/home/tester/.local/share/ombrel-platform/add-ons"},
		{B_USER_ADDONS_DIRECTORY, nullptr, "/xdg/data", "/xdg/data/ombrel-platform/add-ons"},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.expected);
		ScopedEnvironment environment;
		environment.Set("PLATFORM_ROOT", nullptr);
		// This directory need not exist, since a lookup that is not asked to create anything only
		// works out the path.
		environment.Set("HOME", "/home/tester");
		// Set in every row, if only to null, so that values from the session running the tests do
		// not show through.
		environment.Set("XDG_CONFIG_HOME", test.configHome);
		environment.Set("XDG_DATA_HOME", test.dataHome);
		BPath path;
		ASSERT_EQ(find_directory(test.which, &path), B_OK);
		EXPECT_STREQ(path.Path(), test.expected);
	}
}

// In a sandbox the two bin directories of the old layout, the one the
// shell searches first leading; outside one, the directories on PATH.
TEST(FindDirectoryTest, BinDirectoriesAreTheSandboxsTwoOrThoseOnPath)
{
	Sandbox sandbox;
	sandbox.MakeDir("usr/bin");
	sandbox.MakeDir("boot/beos/bin");
	sandbox.MakeDir("boot/home/config/bin");
	const std::string beos = sandbox.Path("boot/beos/bin");
	const std::string common = sandbox.Path("boot/home/config/bin");
	// Not one of the old layout's bin directories: the sandbox rows leave it out although it is on
	// PATH, and only the Linux row lists it.
	const std::string other = sandbox.Path("usr/bin");
	// In the Linux row PATH holds usr/bin, the common directory, a relative "." and usr/bin again,
	// which comes down to the first two. In the sandbox rows both old directories are listed even
	// if PATH has one or neither of them; PATH decides only their order.
	const struct {
		const char* name;
		bool sandboxed;
		std::string path;
		std::vector<std::string> expected;
	} cases[] = {
		{"sandbox, neither on PATH", true, other, {beos, common}},
		{"sandbox, the common one first on PATH", true, common + ":" + beos, {common, beos}},
		{"sandbox, the common one alone on PATH", true, other + ":" + common, {common, beos}},
		{"Linux: PATH's own", false, other + ":" + common + ":.:" + other, {other, common}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ScopedEnvironment environment;
		environment.Set("PATH", c.path.c_str());
		// The sandbox rows keep the root that the sandbox provides. The environment is made anew
		// for each row, so unsetting it here does not carry over.
		if (!c.sandboxed)
			environment.Set("PLATFORM_ROOT", nullptr);
		EXPECT_EQ(find_bin_directories(), c.expected);
	}
}

TEST(FindDirectoryTest, GivesTheStateDirectoryOutsideASandbox)
{
	// An empty or a relative value gives the same directory as an unset variable, and the slash at
	// the end of "/xdg/state/" is dropped.
	const struct {
		const char* stateHome;
		const char* expected;
	} cases[] = {
		{nullptr, "/home/tester/.local/state"},
		{"", "/home/tester/.local/state"},
		// Only an absolute path counts, as the variable's definition asks.
		{"relative/state", "/home/tester/.local/state"},
		{"/xdg/state/", "/xdg/state"},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.stateHome != nullptr ? test.stateHome : "unset");
		ScopedEnvironment environment;
		environment.Set("PLATFORM_ROOT", nullptr);
		environment.Set("HOME", "/home/tester");
		environment.Set("XDG_STATE_HOME", test.stateHome);
		BPath path;
		ASSERT_EQ(find_directory(B_USER_STATE_DIRECTORY, &path), B_OK);
		EXPECT_STREQ(path.Path(), test.expected);
	}
}

TEST(FindDirectoryTest, FollowsTheEnvironmentAtEachCall)
{
	// Both lookups use this one object, so the second also shows that an earlier result is
	// replaced.
	BPath path;
	{
		Sandbox sandbox;
		ASSERT_EQ(find_directory(B_BEOS_BIN_DIRECTORY, &path), B_OK);
		EXPECT_STREQ(path.Path(), sandbox.Path(Sandbox::kBeosBin).c_str());
	}
	ScopedEnvironment environment;
	// The sandbox ended with the block above; unsetting the root also covers one that was set
	// before the test began.
	environment.Set("PLATFORM_ROOT", nullptr);
	ASSERT_EQ(find_directory(B_BEOS_BIN_DIRECTORY, &path), B_OK);
	EXPECT_STREQ(path.Path(), "/usr/bin");
}

TEST(FindDirectoryTest, CreatesMissingDirectoriesOnlyWhenAsked)
{
	Sandbox sandbox;
	std::string addOns = sandbox.Path("boot/beos/system/add-ons");
	BPath path;
	ASSERT_EQ(find_directory(B_BEOS_ADDONS_DIRECTORY, &path), B_OK);
	// The lookup succeeded and gave a path, so success alone does not tell a caller that the
	// directory exists.
	EXPECT_FALSE(IsDirectory(addOns));

	ASSERT_EQ(find_directory(B_BEOS_ADDONS_DIRECTORY, &path, true), B_OK);
	EXPECT_TRUE(IsDirectory(addOns));
	// An existing directory is no error.
	EXPECT_EQ(find_directory(B_BEOS_ADDONS_DIRECTORY, &path, true), B_OK);

	// A regular file takes the directory's name, so even a request to create it has to fail.
	sandbox.WriteFile("boot/home/config/add-ons", "in the way");
	EXPECT_EQ(find_directory(B_USER_ADDONS_DIRECTORY, &path, true), B_NOT_A_DIRECTORY);
}

TEST(FindDirectoryTest, RejectsBadArguments)
{
	Sandbox sandbox;
	BPath path;
	EXPECT_EQ(find_directory(B_BEOS_BIN_DIRECTORY, nullptr), B_BAD_VALUE);
	EXPECT_EQ(find_directory((directory_which)12345, &path), B_BAD_VALUE);
	// The failed lookup has not put anything into the path, which is still as it was constructed.
	EXPECT_EQ(path.InitCheck(), B_NO_INIT);
}

} // namespace
