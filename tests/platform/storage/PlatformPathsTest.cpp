/*
 * Checks how PlatformPaths turns paths of the old /boot layout into real ones, and how it reads
 * the environment for that. HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and PLATFORM_ROOT steer the
 * results, so a test sets them through ScopedEnvironment before it asks for a path. Without a
 * sandbox root, /boot/home goes to HOME and its settings folder to the config home; with one, the
 * whole of /boot moves below that root.
 */
#include "PlatformPaths.h"

#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "ScopedEnvironment.h"

namespace {

struct TranslationCase {
	const char* path;
	const char* configHome; // XDG_CONFIG_HOME, null for unset
	const char* expected;
};

TEST(PlatformPathsTest, TranslatesTheOldLayoutOntoLinux)
{
	// A prefix counts when it ends at a path component: settingsX is an ordinary file below
	// config, and homework is not home. Doubled slashes, "." and a closing slash vanish, but ".."
	// stays, since dropping it could lead elsewhere when a component is a symbolic link.
	const TranslationCase cases[] = {
		{"/boot/home/config/settings/Ombrel", nullptr, "/home/tester/.config/Ombrel"},
		{"/boot/home/config/settings/Ombrel", "/xdg/conf/", "/xdg/conf/Ombrel"},
		// A relative XDG_CONFIG_HOME is to be ignored.
		{"/boot/home/config/settings/Ombrel", "conf", "/home/tester/.config/Ombrel"},
		{"/boot/home/config/settings", nullptr, "/home/tester/.config"},
		{"/boot/home/config/settingsX", nullptr, "/home/tester/config/settingsX"},
		{"/boot/home/Desktop/notes", nullptr, "/home/tester/Desktop/notes"},
		{"/boot/home", nullptr, "/home/tester"},
		{"/boot/homework", nullptr, "/boot/homework"},
		{"/boot/grub/grub.cfg", nullptr, "/boot/grub/grub.cfg"},
		{"//boot//home/./config/settings//Ombrel/", nullptr, "/home/tester/.config/Ombrel"},
		{"/usr//bin/./ls/", nullptr, "/usr/bin/ls"},
		{"/", nullptr, "/"},
		{"/usr/../etc", nullptr, "/usr/../etc"},
	};
	for (const TranslationCase& test : cases) {
		SCOPED_TRACE(std::string(test.path) + " with XDG_CONFIG_HOME "
			+ (test.configHome != nullptr ? test.configHome : "unset"));
		ScopedEnvironment environment;
		// A root left over from the caller's environment would send /boot below it and spoil the
		// expectations.
		environment.Set("PLATFORM_ROOT", nullptr);
		// The closing slash is part of the test: it must not show up doubled in
		// "/home/tester/Desktop/notes".
		environment.Set("HOME", "/home/tester/");
		environment.Set("XDG_CONFIG_HOME", test.configHome);
		EXPECT_EQ(PlatformPaths::Translate(test.path), test.expected);
	}
}

TEST(PlatformPathsTest, MovesBootUnderTheSandboxRoot)
{
	// No line here sets PLATFORM_ROOT, so the expectations hold only if the sandbox itself makes
	// its root the current one.
	Sandbox sandbox;
	const std::string& root = sandbox.Root();
	const struct {
		std::string path;
		std::string expected;
	} cases[] = {
		{"/boot/home/config/settings/Ombrel", root + "/boot/home/config/settings/Ombrel"},
		{"/boot", root + "/boot"},
		{"/boot/beos/bin/ls", root + "/boot/beos/bin/ls"},
		{"/bootstrap", "/bootstrap"},
		{"/usr/bin", "/usr/bin"},
		// A path the kit handed out is already real.
		{root + "/boot/beos/bin", root + "/boot/beos/bin"},
	};
	ScopedEnvironment environment;
	// In a sandbox HOME has no say: /boot/home stays below the root instead of becoming
	// /home/tester.
	environment.Set("HOME", "/home/tester");
	for (const auto& test : cases) {
		SCOPED_TRACE(test.path);
		EXPECT_EQ(PlatformPaths::Translate(test.path.c_str()), test.expected);
	}
}

TEST(PlatformPathsTest, SandboxVariablesCountOnlyInASandbox)
{
	const struct {
		const char* root;  // PLATFORM_ROOT, null for unset
		const char* value; // PLATFORM_SCREEN, null for unset
		const char* expected;
	} cases[] = {
		{"/tmp/sandbox", "0 0 99 99", "0 0 99 99"},
		{"/tmp/sandbox", nullptr, nullptr},
		{"", "0 0 99 99", nullptr},
		{nullptr, "0 0 99 99", nullptr},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.root != nullptr ? test.root : "(unset)");
		ScopedEnvironment environment;
		environment.Set("PLATFORM_ROOT", test.root);
		environment.Set("PLATFORM_SCREEN", test.value);
		const char* value = PlatformPaths::SandboxVariable("PLATFORM_SCREEN");
		// EXPECT_STREQ takes null on either side, and null equals only null, so "unset" is told
		// apart from an empty string.
		EXPECT_STREQ(value, test.expected);
		std::string root;
		// An empty PLATFORM_ROOT counts as no sandbox, just like an unset one.
		EXPECT_EQ(PlatformPaths::SandboxRoot(&root), test.root != nullptr && test.root[0] != '\0');
	}
}

TEST(PlatformPathsTest, TakesRelativePathsFromTheWorkingDirectory)
{
	char buffer[4096];
	ASSERT_NE(getcwd(buffer, sizeof(buffer)), nullptr);
	std::string cwd = buffer;
	EXPECT_EQ(PlatformPaths::Translate("a/./b/"), PlatformPaths::Join(cwd, "a/b"));
	EXPECT_EQ(PlatformPaths::Translate("."), cwd);
	// Null and empty paths give an empty result, whereas "." gives the working directory.
	EXPECT_EQ(PlatformPaths::Translate(nullptr), "");
	EXPECT_EQ(PlatformPaths::Translate(""), "");
}

TEST(PlatformPathsTest, FallsBackToTheDefaultDataAndConfigHomes)
{
	ScopedEnvironment environment;
	environment.Set("HOME", "/home/tester");
	environment.Set("XDG_CONFIG_HOME", nullptr);
	environment.Set("XDG_DATA_HOME", "");
	EXPECT_EQ(PlatformPaths::ConfigHome(), "/home/tester/.config");
	EXPECT_EQ(PlatformPaths::DataHome(), "/home/tester/.local/share");
	// Set again within one test, to show that the variable is read at each call and not remembered
	// from the first.
	environment.Set("XDG_DATA_HOME", "/data");
	EXPECT_EQ(PlatformPaths::DataHome(), "/data");
}

} // namespace
