/*
 * Exercises a node's attributes, status, identity and lock on real files, and looks at the
 * attributes through the system's own xattr calls as well. A stored value is a type code of four
 * bytes followed by the data, under the attribute's name with "user." in front, and the tests rely
 * on that form from both sides. The fixture makes a file, skips the test if its file system takes
 * no user attributes, and only then opens the node. Locks, and nodes that cannot carry such
 * attributes, are tested without the fixture, since they do not depend on that support.
 */
#include "Node.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Entry.h"
#include "Sandbox.h"
#include "TypeConstants.h"
#include "WaitFor.h"

namespace {

// Reads the stored bytes without going through BNode, type code included. A missing attribute and
// one larger than the buffer both give an empty string, just as an empty value does.
std::string RawAttribute(const std::string& path, const char* name)
{
	char buffer[1024];
	ssize_t size = getxattr(path.c_str(), name, buffer, sizeof(buffer));
	return size >= 0 ? std::string(buffer, (size_t)size) : std::string();
}

class NodeTest : public testing::Test {
protected:
	void SetUp() override
	{
		fSandbox.WriteFile("boot/home/file", "content");
		fPath = fSandbox.Path("boot/home/file");
		// Only ENOTSUP skips the test; after any other error it goes on, and the cause shows in
		// the checks that follow.
		if (setxattr(fPath.c_str(), "user.probe", "", 0, 0) != 0 && errno == ENOTSUP)
			GTEST_SKIP() << "the temporary directory's file system has no user attributes";
		// The probe has to go, or the test that lists the attributes would find one more than it
		// wrote.
		removexattr(fPath.c_str(), "user.probe");
		fNode.SetTo("/boot/home/file");
		ASSERT_EQ(fNode.InitCheck(), B_OK);
	}

	// Reads a whole value of up to 1024 bytes whatever type it was stored with. A failure is
	// reported here and gives an empty string, so the caller's comparison still runs.
	std::string ReadAll(const char* name)
	{
		char buffer[1024];
		ssize_t size = fNode.ReadAttr(name, B_ANY_TYPE, 0, buffer, sizeof(buffer));
		EXPECT_GE(size, 0) << name;
		return size >= 0 ? std::string(buffer, (size_t)size) : std::string();
	}

	Sandbox fSandbox;
	std::string fPath;
	BNode fNode;
};

TEST_F(NodeTest, AttributesRoundTripWithTheirTypeCode)
{
	const struct {
		const char* name;
		type_code type;
		// Values with zero bytes are given with their length, as the string would otherwise stop
		// at the first one. "application/x-vnd.test" has 22 characters, so 23 takes in a zero at
		// its end, which must come back too.
		std::string value;
	} cases[] = {
		{"BEOS:APP_SIG", B_MIME_STRING_TYPE, std::string("application/x-vnd.test\0", 23)},
		{"BEOS:TYPE", B_MIME_STRING_TYPE, "application/x-vnd.Be-elfexecutable"},
		{"count", B_INT32_TYPE, std::string("\x01\x00\x00\x80", 4)},
		{"empty", B_RAW_TYPE, ""},
		{"binary", B_RAW_TYPE, std::string("\0\xff\0\n", 4)},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.name);
		ASSERT_EQ(fNode.WriteAttr(test.name, test.type, 0, test.value.data(), test.value.size()),
			(ssize_t)test.value.size());
		EXPECT_EQ(ReadAll(test.name), test.value);

		attr_info info;
		ASSERT_EQ(fNode.GetAttrInfo(test.name, &info), B_OK);
		EXPECT_EQ(info.type, test.type);
		EXPECT_EQ(info.size, (off_t)test.value.size());

		// The stored form: "user." + name, the type little-endian, the bytes.
		std::string type(4, '\0');
		// Takes the lowest byte first, whatever the machine's own order: a type of 0x01020304
		// gives the bytes 04 03 02 01.
		for (int i = 0; i < 4; i++)
			type[i] = (char)(test.type >> (8 * i));
		EXPECT_EQ(
			RawAttribute(fPath, ("user." + std::string(test.name)).c_str()), type + test.value);
	}

	// A second node, and thus another descriptor, sees the same.
	BNode other("/boot/home/file");
	attr_info info;
	ASSERT_EQ(other.GetAttrInfo("BEOS:TYPE", &info), B_OK);
	EXPECT_EQ(info.type, (type_code)B_MIME_STRING_TYPE);
}

TEST_F(NodeTest, ReadsAndWritesAtOffsets)
{
	ASSERT_EQ(fNode.WriteAttr("a", B_STRING_TYPE, 0, "abcdef", 6), 6);
	char buffer[16];
	EXPECT_EQ(fNode.ReadAttr("a", B_STRING_TYPE, 2, buffer, 3), 3);
	EXPECT_EQ(std::string(buffer, 3), "cde");
	// Only 2 of the 6 bytes are left from offset 4, so the count is short. At the end (6) and far
	// past it (100) the result is 0 and no error; only a negative offset is one.
	EXPECT_EQ(fNode.ReadAttr("a", B_STRING_TYPE, 4, buffer, sizeof(buffer)), 2);
	EXPECT_EQ(fNode.ReadAttr("a", B_STRING_TYPE, 6, buffer, sizeof(buffer)), 0);
	EXPECT_EQ(fNode.ReadAttr("a", B_STRING_TYPE, 100, buffer, sizeof(buffer)), 0);
	EXPECT_EQ(fNode.ReadAttr("a", B_STRING_TYPE, -1, buffer, sizeof(buffer)), B_BAD_VALUE);

	// Writing at an offset keeps what stands before it and fills a gap.
	ASSERT_EQ(fNode.WriteAttr("a", B_RAW_TYPE, 8, "xy", 2), 2);
	// The value had 6 bytes, so a write at 8 fills bytes 6 and 7 with zeros and makes it 10 long.
	EXPECT_EQ(ReadAll("a"), std::string("abcdef\0\0xy", 10));
	// One byte in the middle changes only itself: the tail after it stays. A write at offset 0,
	// tried next, drops everything that was there.
	ASSERT_EQ(fNode.WriteAttr("a", B_RAW_TYPE, 1, "Z", 1), 1);
	EXPECT_EQ(ReadAll("a"), std::string("aZcdef\0\0xy", 10));
	// Offset 0 replaces the whole value, type included.
	ASSERT_EQ(fNode.WriteAttr("a", B_INT8_TYPE, 0, "q", 1), 1);
	EXPECT_EQ(ReadAll("a"), "q");
	attr_info info;
	ASSERT_EQ(fNode.GetAttrInfo("a", &info), B_OK);
	EXPECT_EQ(info.type, (type_code)B_INT8_TYPE);
	// An offset on a missing attribute starts from zeros.
	ASSERT_EQ(fNode.WriteAttr("b", B_RAW_TYPE, 2, "z", 1), 1);
	EXPECT_EQ(ReadAll("b"), std::string("\0\0z", 3));
}

TEST_F(NodeTest, ListsAndRemovesAttributes)
{
	ASSERT_EQ(fNode.WriteAttr("one", B_RAW_TYPE, 0, "1", 1), 1);
	ASSERT_EQ(fNode.WriteAttr("two", B_RAW_TYPE, 0, "2", 1), 1);
	// Attributes of other namespaces are not the platform's.
	setxattr(fPath.c_str(), "trusted.hidden", "x", 1, 0);

	// Goes from the node's present place in the list to its end and leaves it there, so a second
	// run needs RewindAttrs first.
	auto names = [&] {
		std::vector<std::string> result;
		char name[B_ATTR_NAME_LENGTH];
		while (fNode.GetNextAttrName(name) == B_OK)
			result.push_back(name);
		return result;
	};
	std::vector<std::string> listed = names();
	// Sorted because the file system is free to list names in any order.
	std::sort(listed.begin(), listed.end());
	EXPECT_EQ(listed, (std::vector<std::string>{"one", "two"}));
	char name[B_ATTR_NAME_LENGTH];
	// Asking again at the end gives the end again and does not start over.
	EXPECT_EQ(fNode.GetNextAttrName(name), B_ENTRY_NOT_FOUND);

	ASSERT_EQ(fNode.RemoveAttr("one"), B_OK);
	ASSERT_EQ(fNode.RewindAttrs(), B_OK);
	EXPECT_EQ(names(), std::vector<std::string>{"two"});

	char buffer[4];
	attr_info info;
	EXPECT_EQ(fNode.RemoveAttr("one"), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(fNode.ReadAttr("one", B_RAW_TYPE, 0, buffer, sizeof(buffer)), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(fNode.GetAttrInfo("one", &info), B_ENTRY_NOT_FOUND);
}

TEST_F(NodeTest, RejectsBadNamesValuesAndForeignAttributes)
{
	char buffer[8];
	attr_info info;
	// Linux allows 255 bytes for an attribute's full name. With the 5 of "user." in front, 251
	// characters make 256, one too many.
	std::string tooLong(251, 'n');
	EXPECT_EQ(fNode.WriteAttr(nullptr, B_RAW_TYPE, 0, "x", 1), B_BAD_VALUE);
	EXPECT_EQ(fNode.WriteAttr("", B_RAW_TYPE, 0, "x", 1), B_BAD_VALUE);
	EXPECT_EQ(fNode.WriteAttr(tooLong.c_str(), B_RAW_TYPE, 0, "x", 1), B_NAME_TOO_LONG);
	EXPECT_EQ(fNode.ReadAttr(tooLong.c_str(), B_RAW_TYPE, 0, buffer, 1), B_NAME_TOO_LONG);
	EXPECT_EQ(fNode.WriteAttr("x", B_RAW_TYPE, 0, nullptr, 1), B_BAD_VALUE);
	// An absurd offset fails before anything is allocated for it.
	EXPECT_EQ(fNode.WriteAttr("x", B_RAW_TYPE, (off_t)1 << 40, "x", 1), B_ERRNO_CODE(E2BIG));
	// The refused writes have left no attribute behind, not even an empty one.
	EXPECT_EQ(fNode.GetAttrInfo("x", &info), B_ENTRY_NOT_FOUND);

	// A value too short to hold a type code was not written by the platform.
	ASSERT_EQ(setxattr(fPath.c_str(), "user.short", "ab", 2, 0), 0);
	EXPECT_EQ(fNode.ReadAttr("short", B_RAW_TYPE, 0, buffer, sizeof(buffer)), B_BAD_DATA);
	EXPECT_EQ(fNode.GetAttrInfo("short", &info), B_BAD_DATA);
}

TEST_F(NodeTest, TellsTheHookOfEveryChange)
{
	// The hook's function captures nothing and can reach the list only because it is static. A
	// static outlives the test, so it is cleared first in case the test is run again in the same
	// process.
	static std::vector<std::string> sChanges;
	sChanges.clear();
	BNode::SetAttrChangedHook([](const char* path, const char* name) {
		sChanges.push_back(std::string(path) + ":" + name);
	});
	fNode.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, "t", 1);
	fNode.RemoveAttr("BEOS:TYPE");
	// The attribute is already gone, so this removal fails and must not add a third entry.
	fNode.RemoveAttr("BEOS:TYPE");
	// The hook belongs to the class and not to one node: left in place, it would be called by
	// later tests as well. The write after this shows that it is no longer told.
	BNode::SetAttrChangedHook(nullptr);
	fNode.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, "t", 1);

	// A failed removal changes nothing and is not told.
	EXPECT_EQ(sChanges, (std::vector<std::string>{fPath + ":BEOS:TYPE", fPath + ":BEOS:TYPE"}));
}

TEST_F(NodeTest, GivesStatAndSizeAndWorksOnDirectories)
{
	struct stat st;
	ASSERT_EQ(fNode.GetStat(&st), B_OK);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	off_t size;
	ASSERT_EQ(fNode.GetSize(&size), B_OK);
	// The length of "content", which the fixture wrote.
	EXPECT_EQ(size, 7);

	BNode directory("/boot/home");
	ASSERT_EQ(directory.InitCheck(), B_OK);
	ASSERT_EQ(directory.WriteAttr("dir", B_RAW_TYPE, 0, "d", 1), 1);
	char value;
	EXPECT_EQ(directory.ReadAttr("dir", B_RAW_TYPE, 0, &value, 1), 1);
	EXPECT_EQ(value, 'd');

	BNode closed;
	EXPECT_EQ(closed.GetStat(&st), B_NO_INIT);
	EXPECT_EQ(closed.WriteAttr("x", B_RAW_TYPE, 0, "x", 1), B_NO_INIT);
	EXPECT_EQ(closed.GetNextAttrName(&value), B_NO_INIT);
	EXPECT_EQ(BNode("/boot/home/missing").InitCheck(), B_ENTRY_NOT_FOUND);
}

// A directory's node_ref is what the references of its entries carry, so
// that a reference can be told to lie directly in it.
TEST_F(NodeTest, NodeRefOfADirectoryIsWhatItsEntriesRefsCarry)
{
	entry_ref ref;
	ASSERT_EQ(BEntry("/boot/home/file").GetRef(&ref), B_OK);
	node_ref directory;
	ASSERT_EQ(BNode("/boot/home").GetNodeRef(&directory), B_OK);
	// Device and directory number together name the folder, so both have to agree before a
	// reference can be said to lie in it.
	EXPECT_EQ(directory.device, ref.device);
	EXPECT_EQ(directory.node, ref.directory);

	node_ref file;
	ASSERT_EQ(fNode.GetNodeRef(&file), B_OK);
	EXPECT_EQ(file.device, ref.device);
	// The file shares the folder's device but has a number of its own, so the comparison does tell
	// the two apart.
	EXPECT_NE(file.node, ref.directory);

	node_ref untouched;
	EXPECT_EQ(BNode().GetNodeRef(&untouched), B_NO_INIT);
	// A failed call leaves the reference as it was constructed, with -1 for the node.
	EXPECT_EQ(untouched.node, -1);
	EXPECT_EQ(fNode.GetNodeRef(nullptr), B_BAD_VALUE);
}

// Whether another process could take the lock now: a descriptor of its
// own, as another process has, tried without waiting.
bool LockIsFree(const std::string& path)
{
	// An flock lock belongs to the open file and not to the process, so this new open competes
	// with a BNode of the same process as one from another process would.
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	EXPECT_GE(fd, 0);
	const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
	// If the try did get the lock, closing gives it back, so asking does not change the answer for
	// the next caller.
	close(fd);
	return free;
}

TEST(NodeLockTest, KeepsOthersOutUntilUnlockedOrClosed)
{
	Sandbox sandbox;
	sandbox.MakeDir("boot/home/state");
	const std::string path = sandbox.Path("boot/home/state");
	BNode holder("/boot/home/state");
	ASSERT_EQ(holder.Lock(), B_OK);
	EXPECT_FALSE(LockIsFree(path));

	// A second node of the same directory waits for the first to let go:
	// asking, it does not have the lock a while later.
	std::atomic<bool> asking{false};
	std::atomic<bool> locked{false};
	std::atomic<bool> released{false};
	// Needs no atomic: only the waiter writes it, and it is read after join.
	bool sawRelease = false;
	std::thread waiter([&] {
		BNode other("/boot/home/state");
		asking = true;
		EXPECT_EQ(other.Lock(), B_OK);
		locked = true;
		sawRelease = released;
	});
	// The pause below proves something only once the thread is about to ask for the lock; without
	// this wait it could pass before the thread had even started.
	ASSERT_TRUE(WaitFor([&] {
		return asking.load();
	}));
	// Here running out of time is the expected outcome: within 100 milliseconds the second node
	// must not get the lock.
	EXPECT_FALSE(WaitFor(
		[&] {
			return locked.load();
		},
		std::chrono::milliseconds(100)))
		<< "the second node took the lock that the first holds";
	// Set before the lock is let go, so that a waiter that gets it through Unlock is sure to read
	// true. The other way round it could take the lock first and still read false.
	released = true;
	ASSERT_EQ(holder.Unlock(), B_OK);
	waiter.join();
	EXPECT_TRUE(sawRelease);
	EXPECT_TRUE(LockIsFree(path));

	ASSERT_EQ(holder.Lock(), B_OK);
	// Lets the node go without Unlock, and the lock must go with it; the node then has nothing
	// left to lock.
	holder.Unset();
	EXPECT_TRUE(LockIsFree(path));
	EXPECT_EQ(holder.Lock(), B_NO_INIT);
}

TEST(NodeSupportTest, FileSystemWithoutUserAttributesIsNotSupported)
{
	for (const char* path : {"/proc/self/status", "/proc/version"}) {
		SCOPED_TRACE(path);
		BNode node(path);
		// The node itself opens; it is the attribute calls that have to report the missing
		// support.
		ASSERT_EQ(node.InitCheck(), B_OK);
		char buffer[8];
		attr_info info;
		EXPECT_EQ(node.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, "x", 1), B_NOT_SUPPORTED);
		EXPECT_EQ(node.ReadAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, buffer, 8), B_NOT_SUPPORTED);
		EXPECT_EQ(node.GetAttrInfo("BEOS:TYPE", &info), B_NOT_SUPPORTED);
		EXPECT_EQ(node.RemoveAttr("BEOS:TYPE"), B_NOT_SUPPORTED);
		// Listing differs from the other calls: where there can be no attributes, the list is just
		// at its end.
		EXPECT_EQ(node.GetNextAttrName(buffer), B_ENTRY_NOT_FOUND);
	}
}

TEST(NodeSupportTest, NodesThatCannotBeReadOpenWithoutBlocking)
{
	Sandbox sandbox;
	std::string fifo = sandbox.Path("boot/home/fifo");
	// Nobody opens the other end, so an ordinary open for reading would wait here for good.
	ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
	sandbox.MakeSocket("boot/home/socket");

	const struct {
		const char* path;
		mode_t type;
	} cases[] = {
		{"/boot/home/fifo", S_IFIFO},
		{"/boot/home/socket", S_IFSOCK},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.path);
		BNode node(test.path);
		// A node can be opened on a FIFO or a socket, whereas BFile refuses both with B_BAD_VALUE.
		ASSERT_EQ(node.InitCheck(), B_OK);
		struct stat st;
		ASSERT_EQ(node.GetStat(&st), B_OK);
		// S_IFMT keeps only the bits for the type, which shows that the node stands for the FIFO
		// or socket itself.
		EXPECT_EQ(st.st_mode & S_IFMT, test.type);
		// Linux keeps user attributes off such nodes; that is an error, not
		// a crash or a hang.
		char buffer[4];
		EXPECT_LT(node.WriteAttr("a", B_RAW_TYPE, 0, "x", 1), 0);
		EXPECT_LT(node.ReadAttr("a", B_RAW_TYPE, 0, buffer, sizeof(buffer)), 0);
	}
}

} // namespace
