/*
 * Checks directory objects against what the C library reads: the order and position of iteration,
 * links, containment and the errors of a directory that did not open. Each test makes a sandbox
 * first, because the paths under /boot that it then uses lead into the sandbox's boot directory.
 * Expected paths are built from real paths, which the objects give even when opened through a
 * link. The last test covers making a directory together with its missing parents.
 */
#include "Directory.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "Entry.h"
#include "Path.h"
#include "RealPath.h"
#include "Sandbox.h"

namespace {

// The names of a directory as the C library reads them, without . and ..
std::vector<std::string> ReaddirNames(const std::string& path)
{
	std::vector<std::string> names;
	DIR* dir = opendir(path.c_str());
	// An ASSERT macro returns without a value and so cannot stand in a function that returns one.
	// The check after this line does the leaving, before readdir could be given a null.
	EXPECT_NE(dir, nullptr) << path;
	if (dir == nullptr)
		return names;
	while (struct dirent* entry = readdir(dir)) {
		if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
			names.push_back(entry->d_name);
	}
	closedir(dir);
	return names;
}

// Reads from the directory's present position to its end, so one that was read before has to be
// rewound to give the full list.
std::vector<std::string> RefNames(BDirectory& directory)
{
	std::vector<std::string> names;
	entry_ref ref;
	while (directory.GetNextRef(&ref) == B_OK)
		names.push_back(ref.name);
	return names;
}

TEST(DirectoryTest, HandsOutReferencesInReaddirOrder)
{
	Sandbox sandbox;
	// 7919 and 1000 have no common factor, so the 300 numbers all differ: 0, 919, 838 and so on.
	// The files are thus not made in sorted order, and with subdir there are 301 entries.
	for (int i = 0; i < 300; i++)
		sandbox.WriteFile("boot/beos/bin/prog" + std::to_string(i * 7919 % 1000), "");
	sandbox.MakeDir("boot/beos/bin/subdir");
	std::string real = RealPath(sandbox.Path(Sandbox::kBeosBin));

	BDirectory directory("/boot/beos/bin");
	ASSERT_EQ(directory.InitCheck(), B_OK);
	std::vector<std::string> expected = ReaddirNames(real);
	ASSERT_EQ(expected.size(), 301u);
	EXPECT_EQ(RefNames(directory), expected);

	// Every reference names its file through the directory itself.
	struct stat st;
	ASSERT_EQ(stat(real.c_str(), &st), 0);
	entry_ref ref;
	ASSERT_EQ(directory.Rewind(), B_OK);
	ASSERT_EQ(directory.GetNextRef(&ref), B_OK);
	EXPECT_EQ(ref.device, (int32)st.st_dev);
	EXPECT_EQ(ref.directory, (int64)st.st_ino);
	EXPECT_EQ(std::string(BPath(&ref).Path()), real + "/" + expected[0]);

	EXPECT_EQ(directory.CountEntries(), 301);
	// Counting keeps the position: the second reference comes next.
	ASSERT_EQ(directory.GetNextRef(&ref), B_OK);
	EXPECT_EQ(std::string(ref.name), expected[1]);

	while (directory.GetNextRef(&ref) == B_OK) {
	}
	// The loop ended on a failed call. One more has to fail in the same way and leave the
	// reference as it is.
	const entry_ref last = ref;
	EXPECT_EQ(directory.GetNextRef(&ref), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(ref, last);
	ASSERT_EQ(directory.Rewind(), B_OK);
	EXPECT_EQ(RefNames(directory), expected);
}

TEST(DirectoryTest, EmptyDirectoryHasNoEntries)
{
	Sandbox sandbox;
	// The sandbox brings this directory with it, and it is empty as long as a test puts nothing
	// there.
	BDirectory directory("/boot/home/config/bin");
	ASSERT_EQ(directory.InitCheck(), B_OK);
	entry_ref ref;
	EXPECT_EQ(directory.GetNextRef(&ref), B_ENTRY_NOT_FOUND);
	BEntry entry;
	EXPECT_EQ(directory.GetNextEntry(&entry), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(directory.CountEntries(), 0);
}

TEST(DirectoryTest, DirectoryThatDidNotOpenFailsAtOnce)
{
	Sandbox sandbox;
	sandbox.WriteFile("boot/beos/bin/file", "");
	// The status of the failed open is kept, and the later calls return it. CountEntries gives it
	// in place of a number, so its result has to be checked before it is used as a count. Contains
	// can only answer false.
	const struct {
		const char* path;
		status_t status;
	} cases[] = {
		{"/boot/beos/missing", B_ENTRY_NOT_FOUND},
		{"/boot/beos/bin/file", B_NOT_A_DIRECTORY},
		{"", B_BAD_VALUE},
		{nullptr, B_BAD_VALUE},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.path != nullptr ? test.path : "(null)");
		BDirectory directory(test.path);
		EXPECT_EQ(directory.InitCheck(), test.status);
		entry_ref ref;
		EXPECT_EQ(directory.GetNextRef(&ref), test.status);
		// The reference was fresh, so a null name shows that the failed call put nothing into it.
		EXPECT_EQ(ref.name, nullptr);
		BEntry entry;
		EXPECT_EQ(directory.GetNextEntry(&entry), test.status);
		EXPECT_EQ(directory.Rewind(), test.status);
		EXPECT_EQ(directory.CountEntries(), test.status);
		EXPECT_FALSE(directory.Contains("file"));
	}
}

TEST(DirectoryTest, NextEntryResolvesLinksWhenAsked)
{
	Sandbox sandbox;
	sandbox.WriteFile("boot/beos/bin/target", "");
	sandbox.WriteFile("boot/home/config/bin/plain", "");
	sandbox.MakeDir("boot/home/config/bin/subdir");
	// A link's text is read from the link's own directory: three levels up from
	// boot/home/config/bin is boot, and from there it leads to beos/bin/target.
	sandbox.Symlink("../../../beos/bin/target", "boot/home/config/bin/link");
	sandbox.Symlink("link", "boot/home/config/bin/link-to-link");
	sandbox.Symlink("nowhere", "boot/home/config/bin/dangling");
	std::string bin = RealPath(sandbox.Path(Sandbox::kCommonBin));
	std::string target = RealPath(sandbox.Path("boot/beos/bin/target"));

	// These are the paths expected when links are followed. link-to-link passes through both links
	// to the target, while dangling comes back as itself and not as an error, so one dead link
	// does not end the iteration.
	const struct {
		const char* name;
		std::string traversed;
	} expected[] = {
		{"plain", bin + "/plain"},
		{"subdir", bin + "/subdir"},
		{"link", target},
		{"link-to-link", target},
		{"dangling", bin + "/dangling"},
	};
	for (bool traverse : {false, true}) {
		SCOPED_TRACE(traverse ? "traversed" : "as read");
		BDirectory directory("/boot/home/config/bin");
		// The directory does not change in between, so the n-th name here is the one that the n-th
		// GetNextEntry must give.
		std::vector<std::string> names = ReaddirNames(bin);
		BEntry entry;
		for (const std::string& name : names) {
			ASSERT_EQ(directory.GetNextEntry(&entry, traverse), B_OK) << name;
			BPath path;
			ASSERT_EQ(entry.GetPath(&path), B_OK);
			std::string wanted = bin + "/" + name;
			for (const auto& test : expected) {
				if (traverse && name == test.name)
					wanted = test.traversed;
			}
			EXPECT_EQ(std::string(path.Path()), wanted) << name;
		}
		EXPECT_EQ(directory.GetNextEntry(&entry, traverse), B_ENTRY_NOT_FOUND);
	}
}

TEST(DirectoryTest, ContainsLooksWithoutFollowingLinks)
{
	Sandbox sandbox;
	sandbox.WriteFile("boot/beos/bin/sub/tool", "");
	sandbox.Symlink("nowhere", "boot/beos/bin/dangling");
	sandbox.WriteFile("boot/home/outside", "");
	BDirectory directory("/boot/beos/bin");
	// A relative path may go deeper than one level, and an absolute one has to lie below the
	// directory, which does not contain itself. dangling counts because the entry is there,
	// whatever its target.
	const struct {
		const char* path;
		bool contained;
	} cases[] = {
		{"sub", true},
		{"sub/tool", true},
		{"dangling", true},
		{"missing", false},
		{"/boot/beos/bin/sub/tool", true},
		{"/boot/beos/bin", false},
		{"/boot/home/outside", false},
		{"", false},
		{nullptr, false},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.path != nullptr ? test.path : "(null)");
		EXPECT_EQ(directory.Contains(test.path), test.contained);
	}
}

TEST(DirectoryTest, OpensThroughReferencesAndLinks)
{
	Sandbox sandbox;
	sandbox.WriteFile("boot/beos/bin/tool", "");
	sandbox.Symlink("beos/bin", "boot/bin-link");
	std::string real = RealPath(sandbox.Path(Sandbox::kBeosBin));

	entry_ref ref;
	// A reference to a directory holds the node of the directory above and the leaf, here bin.
	// Opening it must lead into bin, not stop at boot/beos.
	ASSERT_EQ(BEntry("/boot/beos/bin").GetRef(&ref), B_OK);
	BDirectory viaRef(&ref);
	ASSERT_EQ(viaRef.InitCheck(), B_OK);
	EXPECT_EQ(RefNames(viaRef), std::vector<std::string>{"tool"});

	// A directory opened through a link is the link's target.
	BDirectory viaLink("/boot/bin-link");
	ASSERT_EQ(viaLink.InitCheck(), B_OK);
	BEntry self;
	ASSERT_EQ(viaLink.GetEntry(&self), B_OK);
	BPath path;
	ASSERT_EQ(self.GetPath(&path), B_OK);
	EXPECT_EQ(std::string(path.Path()), real);
	ASSERT_EQ(viaLink.GetNextRef(&ref), B_OK);
	EXPECT_EQ(std::string(BPath(&ref).Path()), real + "/tool");
}

} // namespace

// The rows run in order in one sandbox: the second finds what the first made and still succeeds. A
// file in the way gives the same error at the end of the path as in the middle.
TEST(CreateDirectoryTest, MakesTheDirectoryAndWhatIsMissingAbove)
{
	Sandbox sandbox;
	sandbox.WriteFile("boot/home/file", "");
	const struct {
		const char* path;
		status_t status;
	} cases[] = {
		{"/boot/home/a/b/c", B_OK},
		// Already there.
		{"/boot/home/a/b/c", B_OK},
		{"/boot/home/file", B_NOT_A_DIRECTORY},
		{"/boot/home/file/below", B_NOT_A_DIRECTORY},
		{"", B_BAD_VALUE},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.path);
		EXPECT_EQ(create_directory(c.path, 0700), c.status);
	}
	struct stat st;
	ASSERT_EQ(stat(sandbox.Path("boot/home/a/b/c").c_str(), &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
	// The mask 077 covers the rights of group and others, which the mode 0700 does not grant. Only
	// the last directory made is looked at.
	EXPECT_EQ(st.st_mode & 077, 0u);
}
