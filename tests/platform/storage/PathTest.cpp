/*
 * Sets BPath from text with an optional leaf, from an entry_ref, and by climbing or appending,
 * then compares both the status and the string it ends up holding. The first and last tests work
 * in a sandbox tree that takes the place of /boot; the others use plain absolute paths. A failed
 * setting must leave a null Path(), while a refused Append must leave the old path standing.
 */
#include "Path.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "Entry.h"
#include "RealPath.h"
#include "Sandbox.h"

namespace {

TEST(PathTest, SetsTranslatedPaths)
{
	Sandbox sandbox;
	sandbox.Symlink("beos", "boot/link");
	std::string root = sandbox.Root();
	// Cases that resolve links expect real, the others root; the two differ if the sandbox itself
	// lies below a link. A ".." forces resolving even with normalize false, so
	// "/boot/beos/bin/../x" expects real.
	std::string real = RealPath(root);
	const struct {
		const char* path;
		const char* leaf;
		bool normalize;
		status_t status;
		std::string expected;
	} cases[] = {
		{"/boot/beos/bin", nullptr, false, B_OK, root + "/boot/beos/bin"},
		{"/boot/home/config", "settings/Ombrel", false, B_OK,
			root + "/boot/home/config/settings/Ombrel"},
		{"/boot/beos/bin/", "", false, B_OK, root + "/boot/beos/bin"},
		{"/usr//bin/.", nullptr, false, B_OK, "/usr/bin"},
		{"/", nullptr, false, B_OK, "/"},
		// Normalising resolves the links and ".." of the directory part; the
		// leaf need not exist.
		{"/boot/link/bin", nullptr, true, B_OK, real + "/boot/beos/bin"},
		{"/boot/link", "new-file", true, B_OK, real + "/boot/beos/new-file"},
		{"/boot/beos/bin/../x", nullptr, false, B_OK, real + "/boot/beos/x"},
		{"/boot/beos/bin/..", nullptr, false, B_OK, real + "/boot/beos"},
		{"/boot/missing/x", nullptr, true, B_ENTRY_NOT_FOUND, ""},
		{"/boot/missing/../x", nullptr, false, B_ENTRY_NOT_FOUND, ""},
		{nullptr, nullptr, false, B_BAD_VALUE, ""},
		{"", nullptr, false, B_BAD_VALUE, ""},
		{"/usr", "/bin", false, B_BAD_VALUE, ""},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(std::string(test.path != nullptr ? test.path : "(null)") + " + "
			+ (test.leaf != nullptr ? test.leaf : "(null)"));
		BPath path(test.path, test.leaf, test.normalize);
		EXPECT_EQ(path.InitCheck(), test.status);
		// Path() is null after a failure, and a std::string must not be built from null, so the
		// two outcomes are compared apart.
		if (test.status == B_OK)
			EXPECT_EQ(std::string(path.Path()), test.expected);
		else
			EXPECT_EQ(path.Path(), nullptr);
	}
}

TEST(PathTest, WalksUpAndDown)
{
	BPath path("/usr/local/bin");
	EXPECT_STREQ(path.Leaf(), "bin");

	BPath parent;
	ASSERT_EQ(path.GetParent(&parent), B_OK);
	EXPECT_STREQ(parent.Path(), "/usr/local");
	// Source and target are the same object here: /usr/local becomes /usr, then "/".
	ASSERT_EQ(parent.GetParent(&parent), B_OK);
	ASSERT_EQ(parent.GetParent(&parent), B_OK);
	EXPECT_STREQ(parent.Path(), "/");
	EXPECT_STREQ(parent.Leaf(), "");
	// The root has no parent; parent still holds "/" afterwards, which the last Append builds on.
	EXPECT_EQ(parent.GetParent(&parent), B_ENTRY_NOT_FOUND);

	ASSERT_EQ(path.Append("tool"), B_OK);
	EXPECT_STREQ(path.Path(), "/usr/local/bin/tool");
	EXPECT_EQ(path.Append("/etc"), B_BAD_VALUE);
	EXPECT_STREQ(path.Path(), "/usr/local/bin/tool");
	ASSERT_EQ(parent.Append("etc/"), B_OK);
	EXPECT_STREQ(parent.Path(), "/etc");
}

TEST(PathTest, UninitialisedPathGivesNothing)
{
	BPath path("/usr/bin");
	path.Unset();
	// Given a value beforehand, so that a write by the failing GetParent would show.
	BPath parent("/etc");
	EXPECT_EQ(path.InitCheck(), B_NO_INIT);
	EXPECT_EQ(path.Path(), nullptr);
	EXPECT_EQ(path.Leaf(), nullptr);
	EXPECT_EQ(path.GetParent(&parent), B_NO_INIT);
	EXPECT_STREQ(parent.Path(), "/etc");
	EXPECT_EQ(path.Append("x"), B_NO_INIT);
}

TEST(PathTest, ResolvesReferences)
{
	Sandbox sandbox;
	sandbox.WriteFile("boot/beos/bin/tool", "");
	entry_ref ref;
	ASSERT_EQ(BEntry("/boot/beos/bin/tool").GetRef(&ref), B_OK);

	BPath path(&ref);
	ASSERT_EQ(path.InitCheck(), B_OK);
	EXPECT_EQ(std::string(path.Path()), RealPath(sandbox.Path("boot/beos/bin/tool")));

	// A reference whose directory the kit never met cannot be resolved.
	entry_ref unknown(ref.device, ref.directory + 987654321, "tool");
	// path held a good value until now, so the null below shows that a failed SetTo drops it.
	EXPECT_EQ(path.SetTo(&unknown), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(path.Path(), nullptr);
}

} // namespace
