/*
 * Puts things that are not regular files at paths the storage code opens, and checks that each
 * reader turns them down and does not hang. Kinds supplies the makers, and ForEachKind clears the
 * path, makes one kind there and runs the test's check, kind after kind. The checks go to the
 * descriptor class itself and then to the attribute index, the desktop entries and the resources
 * built on files. No check measures time: a reader that waited would show as a test that does not
 * end.
 */
#include "FileDescriptor.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "AttributeIndex.h"
#include "AttributeSandbox.h"
#include "DesktopEntries.h"
#include "File.h"
#include "Resources.h"

namespace {

// What may stand where a reader expects a regular file: each must be
// refused at once, never waited on.
struct Kind {
	const char* label;
	// Needs the path free and its parent folder present, since the calls used here fail on a name
	// already taken; ForEachKind sees to both.
	std::function<void(const std::string& path)> make;
};

std::vector<Kind> Kinds()
{
	return {
		{"a FIFO",
			[](const std::string& path) {
				// A failed ASSERT leaves only this function, not the test, so ForEachKind would
				// still run its check afterwards.
				ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
			}},
		{"a socket",
			[](const std::string& path) {
				// The socket's file stays when the socket is closed.
				int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
				ASSERT_GE(fd, 0);
				struct sockaddr_un address = {};
				address.sun_family = AF_UNIX;
				// sun_path is an array of fixed size. The strict comparison leaves room for the
				// zero that strcpy adds, so a sandbox with too long a path fails here and does not
				// write past the array.
				ASSERT_LT(path.size(), sizeof(address.sun_path));
				strcpy(address.sun_path, path.c_str());
				ASSERT_EQ(bind(fd, (struct sockaddr*)&address, sizeof(address)), 0);
				close(fd);
			}},
		{"a directory",
			[](const std::string& path) {
				ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
			}},
		{"a device",
			[](const std::string& path) {
				// The path is a link to the device, so refusing it takes a look at what the link
				// leads to and not at the link.
				ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
			}},
	};
}

class FileDescriptorTest : public AttributeSandbox {
protected:
	// Runs check once for each kind standing at path.
	void ForEachKind(const std::string& path, const std::function<void()>& check)
	{
		std::filesystem::create_directories(std::filesystem::path(path).parent_path());
		for (const Kind& kind : Kinds()) {
			SCOPED_TRACE(kind.label);
			// Clears away the kind of the round before; a link is removed itself, not its target.
			// The last kind stays after the loop, so a caller that goes on using the path has to
			// remove it first.
			std::filesystem::remove_all(path);
			kind.make(path);
			check();
		}
	}
};

TEST_F(FileDescriptorTest, OpenFileRefusesAnythingButARegularFileInEveryMode)
{
	const std::string path = Path("thing");
	// Opening a FIFO without a peer for reading or for writing alone would normally block, and the
	// creating mode must not turn an existing object into a success either.
	const int modes[] = {O_RDONLY, O_WRONLY, O_RDWR, O_RDWR | O_CREAT | O_TRUNC};
	ForEachKind(path, [&] {
		for (int mode : modes) {
			SCOPED_TRACE(mode);
			FileDescriptor fd;
			status_t status = fd.OpenFile(path, mode);
			EXPECT_TRUE(status == B_BAD_VALUE || status == B_IS_A_DIRECTORY) << status;
			EXPECT_FALSE(fd.IsOpen());
		}
	});
	// And a regular file opens, blocking again as a file should.
	std::filesystem::remove_all(path);
	fSandbox.WriteFile("thing", "text");
	FileDescriptor fd;
	ASSERT_EQ(fd.OpenFile(path, O_RDONLY), B_OK);
	EXPECT_EQ(fcntl(fd.Get(), F_GETFL) & O_NONBLOCK, 0);
	EXPECT_NE(fcntl(fd.Get(), F_GETFD) & FD_CLOEXEC, 0);
	char text[8];
	// The file ends before the buffer is full: 4 bytes of a possible 8 are a result, not an error.
	EXPECT_EQ(fd.ReadAll(text, sizeof(text)), 4);
}

TEST_F(FileDescriptorTest, AttributeIndexAtAHostilePathIsDamaged)
{
	const std::string path = AttributeIndex::FilePath();
	ForEachKind(path, [&] {
		AttributeIndex::Contents contents;
		EXPECT_EQ(AttributeIndex::Load(&contents), B_BAD_DATA);
	});
	// The lock file beside it may be anything too: nothing is recorded,
	// and nothing waits.
	std::filesystem::remove_all(path);
	ForEachKind(path + ".lock", [&] {
		EXPECT_NE(AttributeIndex::Save(AttributeIndex::Contents()), B_OK);
	});
}

TEST_F(FileDescriptorTest, DesktopEntriesAtAHostilePathArePassedOver)
{
	const std::string directory = DesktopEntries::DirectoryPaths().front();
	// WriteFile takes a path relative to the root, so the root and the slash after it are cut off
	// the absolute one.
	fSandbox.WriteFile(directory.substr(fRoot.size() + 1) + "/good.desktop",
		"[Desktop Entry]\nType=Application\nExec=/bin/sh\n");
	ForEachKind(directory + "/hostile.desktop", [&] {
		std::vector<DesktopEntries::Directory> directories;
		DesktopEntries::Update(&directories, AttributeIndex::Now());
		ASSERT_FALSE(directories.empty());
		ASSERT_EQ(directories[0].path, directory);
		// One entry means both that the hostile file was passed over and that it did not keep its
		// neighbour from being read.
		ASSERT_EQ(directories[0].entries.size(), 1u);
		EXPECT_EQ(directories[0].entries[0].id, "good");
		EXPECT_FALSE(DesktopEntries::IsElf(directory + "/hostile.desktop"));
	});
}

TEST_F(FileDescriptorTest, ResourcesAtAHostilePathAreRefused)
{
	const std::string path = Path("program");
	ForEachKind(path, [&] {
		BResources resources;
		EXPECT_NE(resources.SetTo(path.c_str()), B_OK);
	});
}

} // namespace
