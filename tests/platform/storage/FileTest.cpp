/*
 * Exercises the file class on real files: opening, reading, writing, seeking, refusing, replacing
 * and creating. The class is mostly given paths below /boot, which lead into the sandbox, while
 * the set-up and many of the checks use the sandbox's real paths, so that the result is not judged
 * by the class that produced it. Rows that would disturb one another get a sandbox each. The tests
 * that compare permission bits set the umask of the whole process first and put the old one back
 * at the end.
 */
#include "File.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Directory.h"
#include "Entry.h"
#include "Node.h"
#include "Sandbox.h"
#include "ScopedEnvironment.h"

namespace {

// Does not follow a link, so one that leads nowhere still counts as existing.
bool Exists(const std::string& path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

// Gives the numbers of this process's open descriptors, read from the names in /proc/self/fd.
// Reading that directory takes a descriptor which is listed along with the others, so it is taken
// out again before the set is returned. If the directory cannot be opened the set is empty.
std::set<int> OpenDescriptors()
{
	std::set<int> fds;
	DIR* dir = opendir("/proc/self/fd");
	if (dir == nullptr)
		return fds;
	while (struct dirent* entry = readdir(dir)) {
		if (entry->d_name[0] != '.')
			fds.insert(atoi(entry->d_name));
	}
	// Has to be asked before closedir, after which the stream can no longer be used.
	int own = dirfd(dir);
	closedir(dir);
	fds.erase(own);
	return fds;
}

TEST(FileTest, OpenModes)
{
	const struct {
		const char* label;
		bool exists;
		uint32 mode;
		status_t status;
		const char* contents; // afterwards, null for no file
		bool readable;
		bool writable;
	} cases[] = {
		{"read missing", false, B_READ_ONLY, B_ENTRY_NOT_FOUND, nullptr, false, false},
		{"create missing", false, B_READ_WRITE | B_CREATE_FILE, B_OK, "", true, true},
		{"create existing", true, B_READ_WRITE | B_CREATE_FILE, B_OK, "old", true, true},
		{"erase existing", true, B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE, B_OK, "", true, true},
		{"exclusive existing", true, B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS, B_FILE_EXISTS,
			"old", false, false},
		{"exclusive missing", false, B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS, B_OK, "",
			false, true},
		{"read existing", true, B_READ_ONLY, B_OK, "old", true, false},
		{"write missing", false, B_WRITE_ONLY, B_ENTRY_NOT_FOUND, nullptr, false, false},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.label);
		Sandbox sandbox;
		if (test.exists)
			sandbox.WriteFile("boot/home/file", "old");
		BFile file("/boot/home/file", test.mode);
		EXPECT_EQ(file.InitCheck(), test.status);
		// After a failed open both are expected to be false, whatever the mode asked for: the row
		// "exclusive existing" asks for reading and writing and gets neither.
		EXPECT_EQ(file.IsReadable(), test.readable);
		EXPECT_EQ(file.IsWritable(), test.writable);
		if (test.contents == nullptr)
			EXPECT_FALSE(Exists(sandbox.Path("boot/home/file")));
		else
			EXPECT_EQ(sandbox.ReadFile("boot/home/file"), test.contents);
	}
}

TEST(FileTest, WriteToAReadOnlyFileFails)
{
	Sandbox sandbox;
	sandbox.WriteFile("boot/home/file", "old");
	BFile file("/boot/home/file", B_READ_ONLY);
	ASSERT_EQ(file.InitCheck(), B_OK);
	EXPECT_LT(file.Write("new", 3), 0);
	EXPECT_LT(file.WriteAt(0, "new", 3), 0);
	// Cutting the file to nothing would change it without any write, so it has to be refused as
	// well.
	EXPECT_NE(file.SetSize(0), B_OK);
	EXPECT_EQ(sandbox.ReadFile("boot/home/file"), "old");
}

TEST(FileTest, ReadsWritesAndSeeks)
{
	Sandbox sandbox;
	BFile file("/boot/home/file", B_READ_WRITE | B_CREATE_FILE);
	ASSERT_EQ(file.InitCheck(), B_OK);
	ASSERT_EQ(file.Write("hello world", 11), 11);
	EXPECT_EQ(file.Position(), 11);

	// Every row starts at 6 in a file of 11 bytes: -2 from the current position gives 4, -5 from
	// the end gives 6, and 20 lies past the end and is still accepted. A negative target and an
	// unknown mode return the error in place of a position.
	const struct {
		off_t offset;
		uint32 mode;
		off_t position;
	} seeks[] = {
		{0, SEEK_SET, 0},
		{-2, SEEK_CUR, 4},
		{-5, SEEK_END, 6},
		{20, SEEK_SET, 20},
		{-1, SEEK_SET, B_BAD_VALUE},
		{0, 7, B_BAD_VALUE},
	};
	for (const auto& test : seeks) {
		SCOPED_TRACE(testing::Message() << test.offset << " mode " << test.mode);
		// Puts the position back, as the row before may have left it anywhere, for instance at 20.
		ASSERT_EQ(file.Seek(6, SEEK_SET), 6);
		EXPECT_EQ(file.Seek(test.offset, test.mode), test.position);
	}

	char buffer[32] = {};
	ASSERT_EQ(file.Seek(6, SEEK_SET), 6);
	// From 6 on, 5 of the 11 bytes are left, so the read comes up short; the next one, at the end,
	// gives 0 and no error. The buffer began as zeros, which ends the text for the comparison.
	ASSERT_EQ(file.Read(buffer, sizeof(buffer)), 5);
	EXPECT_STREQ(buffer, "world");
	EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0);

	// The positional calls leave the position alone.
	EXPECT_EQ(file.WriteAt(0, "J", 1), 1);
	ASSERT_EQ(file.ReadAt(0, buffer, 5), 5);
	EXPECT_EQ(std::string(buffer, 5), "Jello");
	// Still 11, where the last read ended, although a write and a read at offset 0 came in
	// between.
	EXPECT_EQ(file.Position(), 11);
	EXPECT_EQ(file.ReadAt(-1, buffer, 1), B_BAD_VALUE);

	off_t size;
	// "Jello world" is cut after 4 bytes, which leaves the "Jell" checked below.
	ASSERT_EQ(file.SetSize(4), B_OK);
	ASSERT_EQ(file.GetSize(&size), B_OK);
	EXPECT_EQ(size, 4);
	EXPECT_EQ(file.Sync(), B_OK);
	EXPECT_EQ(sandbox.ReadFile("boot/home/file"), "Jell");
}

TEST(FileTest, OpenAtEndAppends)
{
	Sandbox sandbox;
	sandbox.WriteFile("boot/home/log", "one\n");
	BFile file("/boot/home/log", B_WRITE_ONLY | B_OPEN_AT_END);
	ASSERT_EQ(file.InitCheck(), B_OK);
	// The seek to the start succeeds, and yet the next write is expected at the end. Moving to the
	// end once on opening would not be enough: the write itself has to append.
	ASSERT_EQ(file.Seek(0, SEEK_SET), 0);
	ASSERT_EQ(file.Write("two\n", 4), 4);
	EXPECT_EQ(sandbox.ReadFile("boot/home/log"), "one\ntwo\n");
}

TEST(FileTest, RefusesWhatIsNotARegularFile)
{
	Sandbox sandbox;
	ASSERT_EQ(mkfifo(sandbox.Path("boot/home/fifo").c_str(), 0644), 0);
	sandbox.MakeSocket("boot/home/socket");

	const struct {
		const char* path;
		uint32 mode;
		status_t status;
	} cases[] = {
		{"/boot/home", B_READ_ONLY, B_IS_A_DIRECTORY},
		{"/boot/home", B_READ_WRITE, B_IS_A_DIRECTORY},
		{"/boot/home", B_READ_WRITE | B_CREATE_FILE, B_IS_A_DIRECTORY},
		// A FIFO with no other end must not block the open, in any mode.
		{"/boot/home/fifo", B_READ_ONLY, B_BAD_VALUE},
		{"/boot/home/fifo", B_WRITE_ONLY, B_BAD_VALUE},
		{"/boot/home/fifo", B_READ_WRITE, B_BAD_VALUE},
		{"/boot/home/fifo", B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE, B_BAD_VALUE},
		{"/boot/home/socket", B_READ_ONLY, B_BAD_VALUE},
		{"/boot/home/socket", B_READ_WRITE, B_BAD_VALUE},
		{"/dev/null", B_READ_ONLY, B_BAD_VALUE},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(testing::Message() << test.path << " mode " << test.mode);
		BFile file(test.path, test.mode);
		EXPECT_EQ(file.InitCheck(), test.status);
		char buffer[4];
		// A file that did not open gives its own opening error from Read too, not a general one.
		EXPECT_EQ(file.Read(buffer, sizeof(buffer)), file.InitCheck());
		EXPECT_FALSE(file.IsReadable());
	}
}

TEST(FileTest, EveryDescriptorIsCloseOnExec)
{
	Sandbox sandbox;
	sandbox.WriteFile("boot/home/file", "x");
	ASSERT_EQ(mkfifo(sandbox.Path("boot/home/fifo").c_str(), 0644), 0);
	const struct {
		const char* label;
		// A shared_ptr<void> made from a typed one still destroys the object as its real type, so
		// one table can hold files, nodes and directories.
		std::function<std::shared_ptr<void>()> open;
	} cases[] = {
		{"file",
			[] {
				return std::make_shared<BFile>("/boot/home/file", B_READ_WRITE);
			}},
		{"created file",
			[] {
				return std::make_shared<BFile>("/boot/home/new", B_WRITE_ONLY | B_CREATE_FILE);
			}},
		{"node",
			[] {
				return std::make_shared<BNode>("/boot/home/file");
			}},
		{"node of a FIFO",
			[] {
				return std::make_shared<BNode>("/boot/home/fifo");
			}},
		{"directory",
			[] {
				return std::make_shared<BDirectory>("/boot/home");
			}},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.label);
		// The test process has descriptors of its own, so only numbers absent from this first set
		// are put down to the object.
		std::set<int> before = OpenDescriptors();
		std::shared_ptr<void> object = test.open();
		int opened = 0;
		for (int fd : OpenDescriptors()) {
			if (before.count(fd) != 0)
				continue;
			opened++;
			int flags = fcntl(fd, F_GETFD);
			// A failed fcntl gives -1, which has every bit set and would pass the test for
			// FD_CLOEXEC below.
			EXPECT_NE(flags, -1);
			EXPECT_TRUE(flags & FD_CLOEXEC) << "descriptor " << fd;
		}
		// Without this count, an object that opened nothing would pass, since the loop would have
		// had nothing to check.
		EXPECT_EQ(opened, 1);
		// And none is left behind.
		object.reset();
		EXPECT_EQ(OpenDescriptors(), before);
	}
}

TEST(FileTest, OpensThroughReferences)
{
	Sandbox sandbox;
	sandbox.WriteFile("boot/home/config/settings/Ombrel", "settings");
	entry_ref ref;
	ASSERT_EQ(BEntry("/boot/home/config/settings/Ombrel").GetRef(&ref), B_OK);
	BFile file(&ref, B_READ_ONLY);
	ASSERT_EQ(file.InitCheck(), B_OK);
	char buffer[16] = {};
	EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 8);
	EXPECT_STREQ(buffer, "settings");
}

TEST(FileTest, SettingsPathLandsInTheUserSettingsDirectory)
{
	Sandbox scratch;
	std::string home = scratch.Path("home");
	scratch.MakeDir("home/.config");
	ScopedEnvironment environment;
	// Without a platform root the path is resolved through HOME, so scratch serves only as a place
	// for files here. The variable has to be unset after scratch is made, not before.
	environment.Set("PLATFORM_ROOT", nullptr);
	environment.Set("HOME", home.c_str());
	// A value from the session that runs the tests would otherwise take the place of .config under
	// HOME.
	environment.Set("XDG_CONFIG_HOME", nullptr);

	BFile file("/boot/home/config/settings/Ombrel", B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
	ASSERT_EQ(file.InitCheck(), B_OK);
	ASSERT_EQ(file.Write("index", 5), 5);
	EXPECT_EQ(scratch.ReadFile("home/.config/Ombrel"), "index");
}

TEST(FileTest, UninitialisedFileRefusesEverything)
{
	BFile file;
	char buffer[4];
	off_t size;
	EXPECT_EQ(file.InitCheck(), B_NO_INIT);
	EXPECT_EQ(file.Read(buffer, 4), B_NO_INIT);
	EXPECT_EQ(file.Write(buffer, 4), B_NO_INIT);
	EXPECT_EQ(file.ReadAt(0, buffer, 4), B_NO_INIT);
	EXPECT_EQ(file.Seek(0, SEEK_SET), B_NO_INIT);
	EXPECT_EQ(file.Position(), B_NO_INIT);
	EXPECT_EQ(file.GetSize(&size), B_NO_INIT);
	EXPECT_EQ(file.SetSize(0), B_NO_INIT);
	EXPECT_EQ(file.Sync(), B_NO_INIT);
	// The cast picks the constructor that takes a path, since a bare nullptr would fit the one for
	// an entry_ref pointer too. A null path is a bad argument, unlike the default constructor's
	// B_NO_INIT.
	EXPECT_EQ(BFile((const char*)nullptr, B_READ_ONLY).InitCheck(), B_BAD_VALUE);
}

// Replace writes the file a path names: through links, keeping the mode of
// a file that stands, giving a new one the mode asked for; where it cannot,
// nothing changes.
TEST(FileTest, ReplaceWritesThroughLinksAndKeepsTheMode)
{
	// With a known umask the expected modes can be worked out: 0666 without the bits of 022 is
	// 0644, while 0600 loses nothing.
	const mode_t mask = umask(022);
	const struct {
		const char* label;
		std::function<void(const Sandbox&)> make;
		mode_t mode;
		// Where the new contents land (nothing for a failure), and its mode.
		const char* written;
		mode_t writtenMode;
		status_t status;
	} cases[] = {
		{"a new file", [](const Sandbox&) {}, 0600, "boot/f", 0600, B_OK},
		{"a new file, the umask applied", [](const Sandbox&) {}, 0666, "boot/f", 0644, B_OK},
		{"a file of mode 640",
			[](const Sandbox& sandbox) {
				sandbox.WriteFile("boot/f", "old", 0640);
			},
			0600, "boot/f", 0640, B_OK},
		{"a file anyone may write",
			[](const Sandbox& sandbox) {
				// A file created with 0666 under this umask would come out as 0644, so keeping the
				// old mode takes more than passing it on when the new file is created.
				sandbox.WriteFile("boot/f", "old", 0666);
			},
			0600, "boot/f", 0666, B_OK},
		{"an absolute link",
			[](const Sandbox& sandbox) {
				sandbox.WriteFile("boot/real/f", "old", 0640);
				sandbox.Symlink(sandbox.Path("boot/real/f"), "boot/f");
			},
			0600, "boot/real/f", 0640, B_OK},
		{"a relative link to a relative link",
			[](const Sandbox& sandbox) {
				sandbox.WriteFile("boot/real/f", "old", 0600);
				// Each link counts from its own folder: boot/f leads to boot/real/g, and that
				// one's "f" means boot/real/f. Taken from boot, the "f" would lead back to the
				// first link.
				sandbox.Symlink("f", "boot/real/g");
				sandbox.Symlink("real/g", "boot/f");
			},
			0644, "boot/real/f", 0600, B_OK},
		{"a link to nothing yet",
			[](const Sandbox& sandbox) {
				// The folder is there and only the file is missing, so the save creates the link's
				// target. In the last row the folder is missing too, and the save fails.
				sandbox.MakeDir("boot/real");
				sandbox.Symlink("real/f", "boot/f");
			},
			0600, "boot/real/f", 0600, B_OK},
		{"a temporary this thread's save left when it was killed",
			[](const Sandbox& sandbox) {
				// The process and thread ids make this the name of the temporary that a save by
				// this very thread uses. The save must get past the leftover, and the search for
				// .tmp files below demands that it is gone afterwards.
				sandbox.WriteFile(
					"boot/f." + std::to_string(getpid()) + "." + std::to_string(gettid()) + ".tmp",
					"half");
			},
			0600, "boot/f", 0600, B_OK},
		{"links in a loop",
			[](const Sandbox& sandbox) {
				sandbox.Symlink("g", "boot/f");
				sandbox.Symlink("f", "boot/g");
			},
			0600, nullptr, 0, B_LINK_LIMIT},
		{"a link into a folder that is missing",
			[](const Sandbox& sandbox) {
				sandbox.Symlink("missing/f", "boot/f");
			},
			0600, nullptr, 0, B_ENTRY_NOT_FOUND},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.label);
		Sandbox sandbox;
		c.make(sandbox);
		struct stat before = {};
		// Looks at boot/f itself before the save. If it is a link, the inode number kept here is
		// compared afterwards, so that a changed link is noticed and not only a lost one.
		const bool link
			= lstat(sandbox.Path("boot/f").c_str(), &before) == 0 && S_ISLNK(before.st_mode);
		EXPECT_EQ(BFile::Replace(
					  "/boot/f",
					  [](BFile* file) {
						  // Write gives a count but the callback owes a status, so any count other
						  // than 3, a short one included, becomes an error.
						  return file->Write("new", 3) == 3 ? B_OK : B_IO_ERROR;
					  },
					  c.mode),
			c.status);
		if (link) {
			struct stat after;
			ASSERT_EQ(lstat(sandbox.Path("boot/f").c_str(), &after), 0);
			EXPECT_TRUE(S_ISLNK(after.st_mode)) << "the link was replaced";
			EXPECT_EQ(after.st_ino, before.st_ino);
		}
		// Given an error code, the iterator of a folder that does not exist is simply at its end;
		// without one it would throw in the rows that have no boot/real.
		std::error_code missing;
		for (const char* folder : {"boot", "boot/real"}) {
			for (const auto& entry :
				std::filesystem::directory_iterator(sandbox.Path(folder), missing)) {
				EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
			}
		}
		if (c.written == nullptr) {
			EXPECT_FALSE(Exists(sandbox.Path("boot/real/f")));
			continue;
		}
		EXPECT_EQ(sandbox.ReadFile(c.written), "new");
		struct stat st;
		ASSERT_EQ(stat(sandbox.Path(c.written).c_str(), &st), 0);
		// The mask drops the bits for the file type and leaves the permission bits with
		// set-user-ID, set-group-ID and sticky.
		EXPECT_EQ(st.st_mode & 07777, c.writtenMode);
	}
	umask(mask);
}

// Create makes what is missing, folders (private) and an empty file, and
// leaves whatever stands alone.
TEST(FileTest, CreateMakesOnlyWhatIsMissing)
{
	const mode_t mask = umask(022);
	Sandbox sandbox;
	ASSERT_EQ(BFile::Create("/boot/a/b/f", 0600), B_OK);
	struct stat st;
	ASSERT_EQ(stat(sandbox.Path("boot/a/b/f").c_str(), &st), 0);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	EXPECT_EQ(st.st_size, 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	for (const char* folder : {"boot/a", "boot/a/b"}) {
		ASSERT_EQ(stat(sandbox.Path(folder).c_str(), &st), 0);
		// The folders do not take the 0600 asked for the file: without the execute bit nobody but
		// a privileged user could reach anything in them.
		EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
	}
	sandbox.WriteFile("boot/g", "kept", 0640);
	sandbox.MakeDir("boot/d");
	EXPECT_EQ(BFile::Create("/boot/g", 0600), B_OK);
	// A directory at the path counts as something that stands, so this succeeds without making a
	// file.
	EXPECT_EQ(BFile::Create("/boot/d", 0600), B_OK);
	EXPECT_EQ(sandbox.ReadFile("boot/g"), "kept");
	ASSERT_EQ(stat(sandbox.Path("boot/g").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0640u);
	sandbox.WriteFile("boot/file", "");
	// Here a regular file stands where a folder is needed, and it is not replaced to make room.
	EXPECT_EQ(BFile::Create("/boot/file/f", 0600), B_NOT_A_DIRECTORY);
	umask(mask);
}

} // namespace
