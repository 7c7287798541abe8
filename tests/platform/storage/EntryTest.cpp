/*
 * Checks entries, which stand for a place in a directory whether or not a file is there, and the
 * references that name such a place by device, directory node and leaf. A path becomes an entry,
 * the entry gives a reference, and the reference leads back to a path through the directory table,
 * which holds a path for a directory's node. The fixture lays out files and links in the sandbox,
 * and the tests mostly name them by paths under /boot. A reference resolves only when the table's
 * path leads to the right directory, so the order in which directories are moved, made and opened
 * matters.
 */
#include "Entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Directory.h"
#include "DirectoryTable.h"
#include "File.h"
#include "Node.h"
#include "Path.h"
#include "RealPath.h"
#include "Sandbox.h"

namespace {

// The reference the kit must give for path: its directory's device and
// node, and its leaf.
entry_ref ExpectedRef(const std::string& path)
{
	// For /x/bin/ls the directory is /x/bin and the leaf is ls. The path must lie deeper than the
	// root: for /ls the directory would come out empty and stat would fail.
	std::string directory = path.substr(0, path.rfind('/'));
	struct stat st;
	EXPECT_EQ(stat(directory.c_str(), &st), 0) << directory;
	return entry_ref((int32)st.st_dev, (int64)st.st_ino, path.substr(path.rfind('/') + 1).c_str());
}

// An entry without a path fails the check and gives an empty string, since a std::string must not
// be made from null.
std::string PathOf(const BEntry& entry)
{
	BPath path;
	EXPECT_EQ(entry.GetPath(&path), B_OK);
	return path.Path() != nullptr ? path.Path() : "";
}

class EntryTest : public testing::Test {
protected:
	void SetUp() override
	{
		fSandbox.WriteFile("boot/beos/bin/ls", "ls");
		fSandbox.WriteFile("boot/beos/bin/c", "c");
		// a leads to b and b to c, so following a takes two steps, and a stop after the first
		// would show.
		fSandbox.Symlink("c", "boot/beos/bin/b");
		fSandbox.Symlink("b", "boot/beos/bin/a");
		fSandbox.Symlink("../../../beos/bin/ls", "boot/home/config/bin/ls-link");
		// The text of this link is a full path that does not start with /boot, and it ends at a
		// link again: absolute, a, b and then c.
		fSandbox.Symlink(fSandbox.Path("boot/beos/bin/a"), "boot/home/config/bin/absolute");
		fSandbox.Symlink("nowhere", "boot/home/config/bin/dangling");
		// The two links name each other, so following either one never reaches a file.
		fSandbox.Symlink("loop2", "boot/home/config/bin/loop1");
		fSandbox.Symlink("loop1", "boot/home/config/bin/loop2");
	}

	// The root is made real because the temporary directory may itself be reached through a link.
	// The relative part is added as it stands, so a link named there is not followed.
	std::string Real(const char* relative) const
	{
		return RealPath(fSandbox.Root()) + "/" + relative;
	}

	Sandbox fSandbox;
};

TEST_F(EntryTest, TraverseFollowsLinksToTheirFinalTarget)
{
	const struct {
		const char* path;
		bool traverse;
		const char* target;
	} cases[] = {
		{"/boot/beos/bin/a", true, "boot/beos/bin/c"},
		{"/boot/beos/bin/a", false, "boot/beos/bin/a"},
		{"/boot/home/config/bin/ls-link", true, "boot/beos/bin/ls"},
		{"/boot/home/config/bin/absolute", true, "boot/beos/bin/c"},
		{"/boot/home/config/bin/dangling", false, "boot/home/config/bin/dangling"},
		{"/boot/beos/bin/ls", true, "boot/beos/bin/ls"},
		// Nothing stands there yet, so there is no link to follow.
		{"/boot/beos/bin/new", true, "boot/beos/bin/new"},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(std::string(test.path) + (test.traverse ? " traversed" : ""));
		BEntry entry(test.path, test.traverse);
		ASSERT_EQ(entry.InitCheck(), B_OK);
		EXPECT_EQ(PathOf(entry), Real(test.target));

		entry_ref ref;
		ASSERT_EQ(entry.GetRef(&ref), B_OK);
		// The expected reference is built from the target's directory, so a followed link must
		// give the place of its target and not its own.
		EXPECT_EQ(ref, ExpectedRef(Real(test.target)));

		// The same through the reference of the entry as read.
		entry_ref read;
		ASSERT_EQ(BEntry(test.path).GetRef(&read), B_OK);
		BEntry fromRef(&read, test.traverse);
		ASSERT_EQ(fromRef.InitCheck(), B_OK);
		EXPECT_EQ(PathOf(fromRef), Real(test.target));
	}
}

TEST_F(EntryTest, LinkThatCannotBeResolvedStaysAsRead)
{
	for (const char* name : {"dangling", "loop1"}) {
		SCOPED_TRACE(name);
		std::string path = std::string("/boot/home/config/bin/") + name;
		entry_ref ref;
		ASSERT_EQ(BEntry(path.c_str()).GetRef(&ref), B_OK);
		const entry_ref asRead = ref;

		BEntry entry(&ref, true);
		// Asked to follow the link, the entry fails and keeps that status. GetRef returns it and
		// leaves the caller's reference alone, so ref must still equal the copy taken before.
		EXPECT_NE(entry.InitCheck(), B_OK);
		EXPECT_EQ(entry.GetRef(&ref), entry.InitCheck());
		EXPECT_EQ(ref, asRead);

		// The path starts out valid so that a failed GetPath that cleared or replaced it would
		// show.
		BPath unchanged("/etc");
		EXPECT_NE(entry.GetPath(&unchanged), B_OK);
		EXPECT_STREQ(unchanged.Path(), "/etc");
		EXPECT_FALSE(entry.Exists());

		EXPECT_NE(BEntry(path.c_str(), true).InitCheck(), B_OK);
	}
	// A loop has a status of its own, while for a link to nothing the test asks only that
	// following fails.
	EXPECT_EQ(BEntry("/boot/home/config/bin/loop1", true).InitCheck(), B_LINK_LIMIT);
	// The link itself is there, though it leads nowhere.
	EXPECT_TRUE(BEntry("/boot/home/config/bin/dangling").Exists());
}

TEST_F(EntryTest, TellsLinksFromFilesWithOrWithoutADirectoryRead)
{
	const struct {
		const char* name;
		bool link;
	} cases[] = {
		{"ls", false},
		{"ls-link", true},
		{"absolute", true},
		{"dangling", true},
		{"loop1", true},
	};
	BDirectory directory(fSandbox.Path("boot/home/config/bin").c_str());
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const std::string path = std::string(c.name) == "ls"
			? "/boot/beos/bin/ls"
			: std::string("/boot/home/config/bin/") + c.name;
		EXPECT_EQ(BEntry(path.c_str()).IsSymLink(), c.link);
		// Followed, a live link is its target.
		BEntry traversed(path.c_str(), true);
		// dangling and loop1 do not initialise when followed, so the rule checked is that no
		// followed entry is both usable and a link.
		EXPECT_FALSE(traversed.InitCheck() == B_OK && traversed.IsSymLink());
	}
	int32 links = 0;
	BEntry entry;
	directory.Rewind();
	// Links are not followed here, or the live ones would count as their targets. The five are
	// ls-link, absolute, dangling, loop1 and loop2.
	while (directory.GetNextEntry(&entry, false) == B_OK)
		links += entry.IsSymLink() ? 1 : 0;
	EXPECT_EQ(links, 5); // every entry of the directory is a link
	EXPECT_FALSE(BEntry().IsSymLink());
}

TEST_F(EntryTest, ReferenceNamesTheDirectoryAndResolvesBack)
{
	std::string real = Real("boot/beos/bin/ls");
	entry_ref ref;
	ASSERT_EQ(BEntry("/boot/beos/bin/ls").GetRef(&ref), B_OK);
	EXPECT_EQ(ref, ExpectedRef(real));

	std::string recorded;
	// Once the reference has been given out, the table knows its directory. That is what lets the
	// reference alone, which holds no path, lead back to one.
	ASSERT_TRUE(DirectoryTable::Find(ref.device, ref.directory, &recorded));
	EXPECT_EQ(recorded, Real("boot/beos/bin"));

	BEntry entry(&ref);
	ASSERT_EQ(entry.InitCheck(), B_OK);
	EXPECT_TRUE(entry.Exists());
	EXPECT_EQ(PathOf(entry), real);
	// GetName is given no size, so the buffer has to have room for the longest name.
	char name[B_FILE_NAME_LENGTH];
	ASSERT_EQ(entry.GetName(name), B_OK);
	EXPECT_STREQ(name, "ls");
}

TEST_F(EntryTest, ReferenceSurvivesARoundTripThroughTheDirectoryTable)
{
	entry_ref ref;
	ASSERT_EQ(BEntry("/boot/beos/bin/ls").GetRef(&ref), B_OK);
	std::string directory = Real("boot/beos/bin");

	// A stale record, as a damaged hint could leave it, is never trusted...
	DirectoryTable::Enter(ref.device, ref.directory, Real("boot/home"));
	EXPECT_EQ(BEntry(&ref).InitCheck(), B_ENTRY_NOT_FOUND);
	// EnterIfSame looks at the path before it records it: boot/home is not the directory with this
	// node, so it refuses the pair that Enter was given above.
	EXPECT_FALSE(DirectoryTable::EnterIfSame(ref.device, ref.directory, Real("boot/home").c_str()));

	// ...while the path a flattened reference carries brings it back.
	EXPECT_TRUE(DirectoryTable::EnterIfSame(ref.device, ref.directory, directory.c_str()));
	BEntry entry(&ref);
	ASSERT_EQ(entry.InitCheck(), B_OK);
	EXPECT_EQ(PathOf(entry), Real("boot/beos/bin/ls"));
}

TEST_F(EntryTest, MovedDirectoryMakesItsReferencesUnresolvable)
{
	fSandbox.WriteFile("boot/home/apps/tool", "x");
	entry_ref ref;
	ASSERT_EQ(BEntry("/boot/home/apps/tool").GetRef(&ref), B_OK);
	// A rename keeps the directory's node, so the reference still names the moved directory, while
	// the path known for it is now the old one.
	ASSERT_EQ(
		rename(fSandbox.Path("boot/home/apps").c_str(), fSandbox.Path("boot/home/moved").c_str()),
		0);
	// A new directory at the old place is another directory.
	fSandbox.WriteFile("boot/home/apps/tool", "impostor");

	// A tool stands at the old path again, but in a directory with another node. The classes must
	// refuse the reference rather than open the new file in place of the one meant.
	EXPECT_EQ(BEntry(&ref).InitCheck(), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BPath(&ref).InitCheck(), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BFile(&ref, B_READ_ONLY).InitCheck(), B_ENTRY_NOT_FOUND);

	// Once the kit meets the directory at its new place, it resolves there.
	ASSERT_EQ(BDirectory("/boot/home/moved").InitCheck(), B_OK);
	BEntry entry(&ref);
	ASSERT_EQ(entry.InitCheck(), B_OK);
	EXPECT_EQ(PathOf(entry), Real("boot/home/moved/tool"));
}

TEST_F(EntryTest, BadReferencesAreErrorsInEveryClass)
{
	entry_ref good;
	ASSERT_EQ(BEntry("/boot/beos/bin/ls").GetRef(&good), B_OK);
	// The rows with a bad name have a good directory, so that only the name is at fault. It has to
	// be a single leaf, since a slash or .. would lead out of the directory the reference names.
	// The default reference fails for its missing name too.
	const struct {
		const char* label;
		entry_ref ref;
		status_t status;
	} cases[] = {
		{"no name", entry_ref(good.device, good.directory, nullptr), B_BAD_VALUE},
		{"empty name", entry_ref(good.device, good.directory, ""), B_BAD_VALUE},
		{"name with a slash", entry_ref(good.device, good.directory, "../bin/ls"), B_BAD_VALUE},
		{"name ..", entry_ref(good.device, good.directory, ".."), B_BAD_VALUE},
		{"unknown directory", entry_ref(good.device, -7, "ls"), B_ENTRY_NOT_FOUND},
		{"default", entry_ref(), B_BAD_VALUE},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.label);
		EXPECT_EQ(BEntry(&test.ref).InitCheck(), test.status);
		EXPECT_EQ(BEntry(&test.ref, true).InitCheck(), test.status);
		EXPECT_EQ(BPath(&test.ref).InitCheck(), test.status);
		EXPECT_EQ(BDirectory(&test.ref).InitCheck(), test.status);
		EXPECT_EQ(BNode(&test.ref).InitCheck(), test.status);
		EXPECT_EQ(BFile(&test.ref, B_READ_ONLY).InitCheck(), test.status);
	}
	// The casts choose between the constructors for a reference and for a path, as a bare nullptr
	// would fit both.
	EXPECT_EQ(BEntry((const entry_ref*)nullptr).InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BEntry((const char*)nullptr).InitCheck(), B_BAD_VALUE);
	// A missing directory is an error here, whereas a missing leaf, such as /boot/beos/bin/new in
	// the first test, is not.
	EXPECT_EQ(BEntry("/boot/missing/x").InitCheck(), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BEntry("/boot/beos/bin/ls/x").InitCheck(), B_NOT_A_DIRECTORY);
}

TEST_F(EntryTest, RenameReplacesOnlyWhenAllowed)
{
	fSandbox.WriteFile("boot/home/config/settings/Ombrel", "old");
	fSandbox.WriteFile("boot/home/config/settings/Ombrel.tmp", "new");

	BEntry entry("/boot/home/config/settings/Ombrel.tmp");
	// A bare name is taken in the entry's own directory. The refused rename must change neither
	// the file in the way nor the path of the entry.
	EXPECT_EQ(entry.Rename("Ombrel"), B_FILE_EXISTS);
	EXPECT_EQ(fSandbox.ReadFile("boot/home/config/settings/Ombrel"), "old");
	EXPECT_EQ(PathOf(entry), Real("boot/home/config/settings/Ombrel.tmp"));

	// After a rename that worked, the entry names the new place, so the same object can be renamed
	// again from there.
	ASSERT_EQ(entry.Rename("Ombrel", true), B_OK);
	EXPECT_EQ(fSandbox.ReadFile("boot/home/config/settings/Ombrel"), "new");
	EXPECT_FALSE(BEntry("/boot/home/config/settings/Ombrel.tmp").Exists());
	EXPECT_EQ(PathOf(entry), Real("boot/home/config/settings/Ombrel"));

	// An absolute target moves it to another directory.
	ASSERT_EQ(entry.Rename("/boot/home/Ombrel-moved"), B_OK);
	EXPECT_EQ(fSandbox.ReadFile("boot/home/Ombrel-moved"), "new");
	EXPECT_EQ(PathOf(entry), Real("boot/home/Ombrel-moved"));
	EXPECT_EQ(entry.Rename("/boot/missing/x"), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BEntry().Rename("x"), B_NO_INIT);
}

TEST_F(EntryTest, RemoveTakesAwayTheEntryItself)
{
	fSandbox.MakeDir("boot/home/empty");
	for (const char* path : {"/boot/beos/bin/ls", "/boot/beos/bin/b", "/boot/home/empty",
			 "/boot/home/config/bin/dangling"}) {
		SCOPED_TRACE(path);
		BEntry entry(path);
		ASSERT_EQ(entry.Remove(), B_OK);
		EXPECT_FALSE(entry.Exists());
		// The entry still names a valid place that now holds nothing, so its status stays good
		// while Exists turns false.
		EXPECT_EQ(entry.InitCheck(), B_OK);
	}
	// The removed link's target stays.
	EXPECT_TRUE(BEntry("/boot/beos/bin/c").Exists());
	// A directory goes only when it is empty, and this one still holds bin.
	EXPECT_EQ(BEntry("/boot/home/config").Remove(), B_ERRNO_CODE(ENOTEMPTY));
}

TEST_F(EntryTest, GetParentClimbsToTheRoot)
{
	BEntry entry("/boot/beos/bin/ls");
	BEntry parent;
	ASSERT_EQ(entry.GetParent(&parent), B_OK);
	EXPECT_EQ(PathOf(parent), Real("boot/beos/bin"));

	// The root has no directory above it and so no parent, which is reported as not found. A
	// first-level name such as /usr still has the root as its parent.
	BEntry root("/");
	ASSERT_EQ(root.InitCheck(), B_OK);
	EXPECT_EQ(PathOf(root), "/");
	EXPECT_TRUE(root.Exists());
	EXPECT_EQ(root.GetParent(&parent), B_ENTRY_NOT_FOUND);

	BEntry top("/usr");
	ASSERT_EQ(top.GetParent(&parent), B_OK);
	EXPECT_EQ(PathOf(parent), "/");
}

TEST_F(EntryTest, EntryOfADirectoryAndAName)
{
	BDirectory directory("/boot/beos/bin");
	ASSERT_EQ(directory.InitCheck(), B_OK);
	// Unlike the name in a reference, this one may be a path with .. in it. It starts from the
	// directory: two levels up from boot/beos/bin is boot, and from there it goes on to
	// home/config/bin/ls-link.
	const struct {
		const char* name;
		bool traverse;
		const char* target;
	} cases[] = {
		{"ls", false, "boot/beos/bin/ls"},
		{"a", false, "boot/beos/bin/a"},
		{"a", true, "boot/beos/bin/c"},
		{"../../home/config/bin/ls-link", true, "boot/beos/bin/ls"},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.name);
		BEntry entry(&directory, test.name, test.traverse);
		ASSERT_EQ(entry.InitCheck(), B_OK);
		EXPECT_EQ(PathOf(entry), Real(test.target));
	}
	EXPECT_EQ(BEntry(&directory, nullptr).InitCheck(), B_BAD_VALUE);
	BDirectory closed;
	// A directory that was never opened passes its own status on to the entry, so the cause stays
	// visible and differs from the one for a null name.
	EXPECT_EQ(BEntry(&closed, "ls").InitCheck(), B_NO_INIT);
}

} // namespace
