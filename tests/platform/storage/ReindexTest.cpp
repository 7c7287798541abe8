/*
 * Checks that walking the file tree brings the attribute index back in line with the extended
 * attributes on disk. The tests create files below a sandbox root and mark them either through
 * BNode, which records them in the index, or with plain setxattr, which the index doesn't notice.
 * They then run a rebuild, a bare walk or the command-line tool, and compare the recorded paths
 * with what the disk holds. Paths read back from the index are relative to the root, while those
 * from a bare walk are absolute.
 */
#include "AttributeIndex.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Node.h"
#include "AttributeSandbox.h"
#include "TypeConstants.h"

namespace fs = std::filesystem;

namespace {

const char kExecutable[] = "application/x-vnd.Be-elfexecutable";

// Behind the index's back, as setfattr would.
bool MarkRaw(const std::string& path, const char* name, const std::string& text)
{
	// The value starts with the type code 'MIMS' as little-endian bytes, hence "SMIM", then holds
	// the text and its NUL. The NUL is part of the string, so value.size() counts it.
	std::string value = "SMIM" + text + '\0';
	return setxattr(
			   path.c_str(), (std::string("user.") + name).c_str(), value.data(), value.size(), 0)
		== 0;
}

class ReindexTest : public AttributeSandbox {
protected:
	// The regular files below the root, as the walk should count them.
	uint64 CountFiles()
	{
		uint64 count = 0;
		for (const auto& entry : fs::recursive_directory_iterator(fRoot)) {
			// is_regular_file() follows links, so a link to a file needs the second test to be
			// left out. The iterator itself doesn't descend into linked directories by default.
			if (entry.is_regular_file() && !entry.is_symlink())
				count++;
		}
		return count;
	}
};

TEST_F(ReindexTest, FindsFilesMarkedBehindTheIndexBackAndFollowsNoLinks)
{
	fSandbox.WriteFile("boot/apps/App", "program", 0755);
	fSandbox.WriteFile("boot/apps/sub/Typed", "program", 0755);
	fSandbox.WriteFile("boot/apps/Plain", "program", 0755);
	fSandbox.WriteFile("boot/apps/Forgotten", "program", 0755);
	// App gets two indexed attributes but must count as one marked file, so the total below is 2
	// and not 3. Plain has an attribute too, only not an indexed one.
	ASSERT_TRUE(MarkRaw(
		Path("boot/apps/App"), AttributeIndex::kSignatureAttribute, "application/x-vnd.app"));
	ASSERT_TRUE(MarkRaw(Path("boot/apps/App"), AttributeIndex::kTypeAttribute, kExecutable));
	ASSERT_TRUE(MarkRaw(Path("boot/apps/sub/Typed"), AttributeIndex::kTypeAttribute, kExecutable));
	ASSERT_TRUE(MarkRaw(Path("boot/apps/Plain"), "other", "not indexed"));
	// Recorded once, its attribute since removed behind the index's back.
	BNode node(Path("boot/apps/Forgotten").c_str());
	// WriteAttr goes through the index, so Forgotten has a record before the rebuild starts.
	// sizeof counts the NUL of kExecutable as part of the value.
	ASSERT_EQ(node.WriteAttr(AttributeIndex::kTypeAttribute, B_MIME_STRING_TYPE, 0, kExecutable,
				  sizeof(kExecutable)),
		(ssize_t)sizeof(kExecutable));
	ASSERT_EQ(removexattr(Path("boot/apps/Forgotten").c_str(), "user.BEOS:TYPE"), 0);
	// Links to a directory and to a file: a walk that followed them would
	// record the same files again under other paths.
	fSandbox.Symlink(Path("boot/apps/sub"), "boot/apps/alias");
	fSandbox.Symlink(Path("boot/apps/App"), "boot/apps/AppLink");
	// This link leads back to the root from inside it, so following it would also send the walk
	// round in a loop.
	fSandbox.Symlink(fRoot, "boot/apps/up");

	// Counted on the disk, and before the rebuild, so the expected number covers whatever the root
	// holds besides the four files written above.
	uint64 files = CountFiles();
	AttributeIndex::WalkCounts counts;
	ASSERT_EQ(AttributeIndex::Rebuild(nullptr, &counts), B_OK);
	EXPECT_EQ(counts.files, files);
	EXPECT_EQ(counts.marked, 2u);
	// The comparison includes the order, and the absence of Forgotten shows that a rebuild drops
	// stale records as well as adding new ones.
	EXPECT_EQ(RecordedPaths(), (std::vector<std::string>{"boot/apps/App", "boot/apps/sub/Typed"}));
}

TEST_F(ReindexTest, StaysOnTheFileSystemItStartedOn)
{
	struct stat dev, shm;
	// The test needs two file systems, one mounted inside the other. Without them there is no
	// boundary for the walk to stop at.
	if (stat("/dev", &dev) != 0 || stat("/dev/shm", &shm) != 0 || dev.st_dev == shm.st_dev)
		GTEST_SKIP() << "no file system mounted below /dev";
	std::string directory = "/dev/shm/ombrel-reindex-XXXXXX";
	// mkdtemp replaces the X's in place, so directory holds the real name afterwards.
	ASSERT_NE(mkdtemp(directory.data()), nullptr);
	std::string file = directory + "/App";
	std::ofstream(file) << "program";
	bool marked = MarkRaw(file, AttributeIndex::kTypeAttribute, kExecutable);

	std::vector<AttributeIndex::Record> below, across;
	AttributeIndex::WalkCounts counts;
	// This walk is the control: started on the inner file system it must find the file. Only then
	// does the file's absence from the walk of /dev show that the mount point stopped it.
	EXPECT_EQ(AttributeIndex::Walk(directory, nullptr, &below, &counts), B_OK);
	EXPECT_EQ(AttributeIndex::Walk("/dev", nullptr, &across, &counts), B_OK);
	// Removed before the skip and the assertions, since those can leave the test early and the
	// directory lies outside the sandbox.
	fs::remove_all(directory);
	if (!marked)
		GTEST_SKIP() << "/dev/shm has no user attributes";
	ASSERT_EQ(below.size(), 1u);
	EXPECT_EQ(below[0].path, file);
	for (const AttributeIndex::Record& record : across)
		EXPECT_NE(record.path, file);
}

TEST_F(ReindexTest, KeepsWhatWasRecordedWhileItWalked)
{
	// Enough files for the walk to tell its progress, when the write comes
	// into a folder of the root, whose listing the walk has finished then.
	for (int i = 0; i < 5000; i++)
		std::ofstream(Path("boot/f" + std::to_string(i)));
	int calls = 0;
	auto progress = [&](const AttributeIndex::WalkCounts&) {
		// Only the first report writes the file; later ones return at once.
		if (calls++ > 0)
			return;
		fSandbox.WriteFile("late/App", "program");
		BNode node(Path("late/App").c_str());
		node.WriteAttr(AttributeIndex::kTypeAttribute, B_MIME_STRING_TYPE, 0, kExecutable,
			sizeof(kExecutable));
	};
	AttributeIndex::WalkCounts counts;
	ASSERT_EQ(AttributeIndex::Rebuild(progress, &counts), B_OK);
	// Had the callback never run, late/App would not exist and the check below would say nothing
	// about writes made during a walk.
	ASSERT_GT(calls, 0);
	EXPECT_EQ(RecordedPaths(), std::vector<std::string>{"late/App"});
}

// The tool, run as a user would; the build puts it in tools/ beside tests/.
TEST_F(ReindexTest, ToolTellsWhatItDidAndExitsByTheOutcome)
{
	// Three levels up from the test program's directory: for /b/tests/platform/storage this gives
	// /b/tools/reindex once the dots are folded.
	std::string tool = (fs::read_symlink("/proc/self/exe").parent_path() / "../../../tools/reindex")
						   .lexically_normal()
						   .string();
	ASSERT_TRUE(fs::exists(tool)) << tool;
	fSandbox.WriteFile("boot/apps/App", "program", 0755);
	ASSERT_TRUE(MarkRaw(Path("boot/apps/App"), AttributeIndex::kTypeAttribute, kExecutable));
	// A shell assignment in front of the command sets the variable for that one run. The trailing
	// space separates it from the tool's path.
	std::string missing = "PLATFORM_ROOT=" + fRoot + "/missing ";

	const struct {
		std::string command;
		int status;
		const char* output;
		const char* errors;
	} cases[] = {
		{tool, 0, "[0-9]+ files, 1 with indexed attributes, in [0-9]+\\.[0-9] s\n", ""},
		{tool + " --help", 0,
			"usage: reindex \\[--help\\]\nRebuilds the boot volume's attribute index(.|\n)*", ""},
		{tool + " --frobnicate", 2, "", "usage: reindex \\[--help\\]\n"},
		{tool + " a b", 2, "", "usage: reindex \\[--help\\]\n"},
		{missing + tool, 1, "",
			"reindex: cannot rebuild the attribute index [^\n]+: No such file or directory\n"},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.command);
		std::string command
			= test.command + " >" + Path("out") + " 2>" + Path("err") + " </dev/null";
		int status = system(command.c_str());
		// system() returns a wait status, so the exit code can be read only after checking that
		// the shell ended normally.
		ASSERT_TRUE(WIFEXITED(status));
		EXPECT_EQ(WEXITSTATUS(status), test.status);
		// regex_match must cover the whole text, so an empty pattern demands empty output. In the
		// help pattern (.|\n)* is needed because a dot doesn't match a line break.
		EXPECT_TRUE(std::regex_match(fSandbox.ReadFile("out"), std::regex(test.output)))
			<< fSandbox.ReadFile("out");
		EXPECT_TRUE(std::regex_match(fSandbox.ReadFile("err"), std::regex(test.errors)))
			<< fSandbox.ReadFile("err");
		unlink(Path("out").c_str());
		unlink(Path("err").c_str());
	}
	// The first run recorded App. The help, the wrong arguments and the missing root that came
	// after must not have disturbed that record.
	EXPECT_EQ(RecordedPaths(), std::vector<std::string>{"boot/apps/App"});
}

} // namespace
