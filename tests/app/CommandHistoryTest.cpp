#include "CommandHistory.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <Directory.h>

#include "Sandbox.h"
#include "StoppedLockHolder.h"

namespace {

// In a sandbox the state directory is the settings directory.
const char* const kHistoryFolder = "boot/home/config/settings/ombrel";
const char* const kHistoryFile = "boot/home/config/settings/ombrel/history";

// Records line in a child process set up by prepare, as a user's own
// process would be where the test's is not (tests may run as root, or
// with a limit the test must not keep): the child's status, B_ERROR when
// it did not end by itself.
status_t RecordInChild(const char* line, const std::function<void()>& prepare)
{
	int report[2];
	if (pipe(report) != 0)
		return B_ERROR;
	const pid_t child = fork();
	if (child == 0) {
		close(report[0]);
		prepare();
		const status_t status = CommandHistory::Record(line);
		ssize_t written = write(report[1], &status, sizeof(status));
		_exit(written == sizeof(status) ? 0 : 1);
	}
	close(report[1]);
	status_t status = B_ERROR;
	if (read(report[0], &status, sizeof(status)) != sizeof(status))
		status = B_ERROR;
	close(report[0]);
	int ended = 0;
	waitpid(child, &ended, 0);
	return WIFEXITED(ended) && WEXITSTATUS(ended) == 0 ? status : B_ERROR;
}

// Without the privilege that reads any file whatever its mode.
void DropFileOverride()
{
	struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
	struct __user_cap_data_struct data[2] = {};
	syscall(SYS_capget, &header, data);
	data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
	syscall(SYS_capset, &header, data);
}

// With one descriptor left: the lock of the folder takes it, and the file
// cannot be opened.
void LeaveOneDescriptor()
{
	const int lowest = dup(0);
	close(lowest);
	struct rlimit limit;
	getrlimit(RLIMIT_NOFILE, &limit);
	limit.rlim_cur = (rlim_t)lowest + 1;
	setrlimit(RLIMIT_NOFILE, &limit);
}

struct FileState {
	bool link = false;
	mode_t mode = 0;
	std::string contents;

	bool operator==(const FileState& other) const
	{
		return link == other.link && mode == other.mode && contents == other.contents;
	}
};

FileState StateOf(const std::string& path)
{
	FileState state;
	struct stat st;
	if (lstat(path.c_str(), &st) != 0)
		return state;
	state.link = S_ISLNK(st.st_mode);
	state.mode = st.st_mode;
	if (S_ISREG(st.st_mode)) {
		std::ifstream in(path, std::ios::binary);
		state.contents.assign(std::istreambuf_iterator<char>(in), {});
	}
	return state;
}

std::string Text(const std::vector<std::string>& lines)
{
	std::string text;
	for (const std::string& line : lines)
		text += line + "\n";
	return text;
}

// Up (U) and Down (D) from a typed text, and the field's text after each.
TEST(CommandHistoryTest, UpAndDownShowTheLinesThatBeginWithWhatWasTyped)
{
	const std::vector<std::string> lines = {"ls -l", "make test", "ls", "lsblk", "make"};
	struct Case {
		const char* name;
		const char* typed;
		const char* keys;
		std::vector<const char*> shown;
	};
	const Case cases[] = {
		{"an empty field steps through every line", "", "UUUUUU",
			{"ls -l", "make test", "ls", "lsblk", "make", "make"}},
		{"a prefix keeps to its lines", "ls", "UUU", {"ls -l", "lsblk", "lsblk"}},
		{"down comes back to what was typed", "ma", "UUDDD",
			{"make test", "make", "make test", "ma", "ma"}},
		{"down before up changes nothing", "ls", "D", {"ls"}},
		{"no line begins so", "xyz", "UD", {"xyz", "xyz"}},
		// A line the same as what was typed would change nothing.
		{"the typed line itself is passed over", "make", "UU", {"make test", "make test"}},
		{"case counts", "LS", "U", {"LS"}},
	};
	Sandbox sandbox;
	sandbox.WriteFile(kHistoryFile, Text(lines));
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		CommandHistory history;
		std::string field = c.typed;
		ASSERT_EQ(strlen(c.keys), c.shown.size());
		for (size_t i = 0; c.keys[i] != '\0'; i++) {
			const bool up = c.keys[i] == 'U';
			if (up ? history.Older(field, field.size()) : history.Newer(field, field.size()))
				field = history.Shown();
			EXPECT_EQ(field, c.shown[i]) << "after key " << i + 1;
			EXPECT_EQ(history.ShowsTyped(), field == c.typed) << "after key " << i + 1;
		}
	}
}

TEST(CommandHistoryTest, TypingAfterAStepStartsOverFromTheNewText)
{
	Sandbox sandbox;
	sandbox.WriteFile(kHistoryFile, Text({"make test", "ls -l", "make"}));
	CommandHistory history;
	ASSERT_TRUE(history.Older("", 0));
	EXPECT_EQ(history.Shown(), "make test");
	// The user typed over the line shown: "m" is the new beginning.
	ASSERT_TRUE(history.Older("m", 1));
	EXPECT_EQ(history.Shown(), "make test");
	ASSERT_TRUE(history.Older(history.Shown(), history.Shown().size()));
	EXPECT_EQ(history.Shown(), "make");
	ASSERT_TRUE(history.Newer("make", 4));
	EXPECT_EQ(history.Shown(), "make test");
	ASSERT_TRUE(history.Newer("make test", 9));
	EXPECT_EQ(history.Shown(), "m");
	// With an offer standing behind it, only the typed part counts.
	CommandHistory offered;
	ASSERT_TRUE(offered.Older("ls-offered", 1));
	EXPECT_EQ(offered.Shown(), "ls -l");
	ASSERT_TRUE(offered.Newer("ls -l", 5));
	EXPECT_EQ(offered.Shown(), "l");
}

// What a file gives, damaged or not; the window must come up whatever it
// holds.
TEST(CommandHistoryTest, ReadsWhatCanBeReadOfAnyFile)
{
	std::string many;
	std::vector<std::string> first;
	for (int i = 0; i < CommandHistory::kMaxLines + 50; i++) {
		many += "cmd" + std::to_string(i) + "\n";
		if (i < CommandHistory::kMaxLines)
			first.push_back("cmd" + std::to_string(i));
	}
	// Past the size bound: the whole lines before it are read, no more.
	const std::string longLine(CommandHistory::kMaxFileSize, 'x');
	std::string binary;
	for (int i = 0; i < 4096; i++)
		binary += char((i * 7919) % 256);
	const std::string longest(CommandHistory::kMaxLineLength, 'y');
	static const char kControls[] = "a\tb\nok\nnu\0l\nend\r\ngood\n";
	struct Case {
		const char* name;
		std::string contents;
		std::vector<std::string> lines;
	};
	const std::vector<Case> cases = {
		{"lines in order", "vi notes\nmake\n", {"vi notes", "make"}},
		{"a last line without its end", "vi notes\nmake", {"vi notes", "make"}},
		{"empty lines and repeats", "\n\nmake\n\nmake\nls\n", {"make", "ls"}},
		{"control characters and nul bytes", std::string(kControls, sizeof(kControls) - 1),
			{"ok", "good"}},
		{"more lines than kept", many, first},
		{"a huge file", "top\n" + longLine + "\n", {"top"}},
		{"lines up to the longest kept", longest + "\n" + longest + "y\nend\n", {longest, "end"}},
		{"bytes that are no text", binary + "\nafter\n", {"after"}},
		{"an empty file", "", {}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Sandbox sandbox;
		sandbox.WriteFile(kHistoryFile, c.contents);
		CommandHistory history;
		history.Load();
		EXPECT_EQ(history.Lines(), c.lines);
	}

	Sandbox missing;
	CommandHistory none;
	none.Load();
	EXPECT_TRUE(none.Lines().empty());
	EXPECT_FALSE(none.Older("", 0));
	// A directory where the file should be reads as no history.
	missing.MakeDir(kHistoryFile);
	none.Load();
	EXPECT_TRUE(none.Lines().empty());
}

TEST(CommandHistoryTest, RecordPutsTheLineFirstOnceAndKeepsTheFileBounded)
{
	Sandbox sandbox;
	ASSERT_EQ(CommandHistory::Record("make"), B_OK);
	EXPECT_EQ(sandbox.ReadFile(kHistoryFile), "make\n");
	ASSERT_EQ(CommandHistory::Record("ls -l"), B_OK);
	// Another instance's line, saved meanwhile, stays.
	sandbox.WriteFile(kHistoryFile, "vi\nls -l\nmake\n");
	ASSERT_EQ(CommandHistory::Record("make"), B_OK);
	EXPECT_EQ(sandbox.ReadFile(kHistoryFile), "make\nvi\nls -l\n");

	std::vector<std::string> full;
	for (int i = 0; i < CommandHistory::kMaxLines; i++)
		full.push_back("cmd" + std::to_string(i));
	sandbox.WriteFile(kHistoryFile, Text(full));
	ASSERT_EQ(CommandHistory::Record("new"), B_OK);
	CommandHistory history;
	history.Load();
	ASSERT_EQ((int32)history.Lines().size(), CommandHistory::kMaxLines);
	EXPECT_EQ(history.Lines().front(), "new");
	EXPECT_EQ(history.Lines().back(), "cmd998");
	// Only the history is left in the directory: the temporary file went.
	BDirectory folder(sandbox.Path("boot/home/config/settings/ombrel").c_str());
	EXPECT_EQ(folder.CountEntries(), 1);
}

TEST(CommandHistoryTest, InstancesRecordingAtOnceKeepEveryLine)
{
	Sandbox sandbox;
	const int kInstances = 8;
	std::vector<std::thread> instances;
	for (int i = 0; i < kInstances; i++) {
		instances.emplace_back([i] {
			// Each its own lock node, as separate processes have.
			for (int round = 0; round < 5; round++) {
				const std::string line = "run " + std::to_string(i) + " " + std::to_string(round);
				EXPECT_EQ(CommandHistory::Record(line.c_str()), B_OK);
			}
		});
	}
	for (std::thread& instance : instances)
		instance.join();
	CommandHistory history;
	history.Load();
	EXPECT_EQ(history.Lines().size(), size_t(kInstances) * 5);
}

TEST(CommandHistoryTest, AnUnwritableStateDirectoryIsAnErrorNotACrash)
{
	Sandbox sandbox;
	sandbox.WriteFile("boot/home/config/settings/ombrel", "a file, not a folder");
	EXPECT_NE(CommandHistory::Record("make"), B_OK);
	CommandHistory history;
	history.Load();
	EXPECT_TRUE(history.Lines().empty());
}

// A file the history cannot read is never replaced by one that lost what
// it held: the line is left out, said once.
TEST(CommandHistoryTest, AFileThatCannotBeReadIsLeftAlone)
{
	const struct {
		const char* label;
		std::function<void(const Sandbox&)> make;
		void (*prepare)();
	} cases[] = {
		{"mode 000",
			[](const Sandbox& sandbox) {
				sandbox.WriteFile(kHistoryFile, "vi\nmake\n", 0);
			},
			DropFileOverride},
		{"a read error",
			[](const Sandbox& sandbox) {
				// Offset 0 of a process's memory is never mapped: reading it fails with EIO.
				sandbox.Symlink("/proc/self/mem", kHistoryFile);
			},
			[] {}},
		{"no descriptor left",
			[](const Sandbox& sandbox) {
				sandbox.WriteFile(kHistoryFile, "vi\nmake\n");
			},
			LeaveOneDescriptor},
		{"a directory",
			[](const Sandbox& sandbox) {
				sandbox.MakeDir(std::string(kHistoryFile) + "/inside");
			},
			[] {}},
		{"a FIFO",
			[](const Sandbox& sandbox) {
				sandbox.MakeDir(kHistoryFolder);
				ASSERT_EQ(mkfifo(sandbox.Path(kHistoryFile).c_str(), 0600), 0);
			},
			[] {}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.label);
#if defined(__SANITIZE_ADDRESS__)
		// The sanitizers' own checks need descriptors of their own.
		if (c.prepare == LeaveOneDescriptor)
			continue;
#endif
		Sandbox sandbox;
		c.make(sandbox);
		const FileState before = StateOf(sandbox.Path(kHistoryFile));
		testing::internal::CaptureStderr();
		EXPECT_NE(RecordInChild("ls", c.prepare), B_OK);
		const std::string said = testing::internal::GetCapturedStderr();
		EXPECT_EQ(StateOf(sandbox.Path(kHistoryFile)), before);
		EXPECT_NE(said.find("cannot be read"), std::string::npos) << said;
		EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
		BDirectory folder(sandbox.Path(kHistoryFolder).c_str());
		EXPECT_EQ(folder.CountEntries(), 1) << "a temporary file stayed";
	}
}

TEST(CommandHistoryTest, ALockHeldByAStoppedInstanceLeavesTheFileAlone)
{
	Sandbox sandbox;
	sandbox.WriteFile(kHistoryFile, "vi\n");
	StoppedLockHolder holder(sandbox.Path(kHistoryFolder));
	testing::internal::CaptureStderr();
	EXPECT_EQ(CommandHistory::Record("ls"), B_TIMED_OUT);
	const std::string said = testing::internal::GetCapturedStderr();
	EXPECT_EQ(sandbox.ReadFile(kHistoryFile), "vi\n");
	EXPECT_NE(said.find("locked by another instance"), std::string::npos) << said;
	EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// Whatever Record writes is read back whole: a save never drops older
// lines that the read cap would have lost, and a line the file could not
// give back is refused instead of written and lost at the next save.
TEST(CommandHistoryTest, WhatIsRecordedIsReadBackWhole)
{
	Sandbox sandbox;
	std::vector<std::string> full;
	for (int i = 0; i < CommandHistory::kMaxLines; i++) {
		std::string line = "cmd" + std::to_string(i) + " ";
		full.push_back(line + std::string(CommandHistory::kMaxLineLength - line.size(), 'x'));
	}
	sandbox.WriteFile(kHistoryFile, Text(full));
	const std::string longest = full.back();
	ASSERT_EQ(CommandHistory::Record(longest.c_str()), B_OK);
	ASSERT_EQ(CommandHistory::Record("new"), B_OK);
	CommandHistory history;
	history.Load();
	ASSERT_EQ((int32)history.Lines().size(), CommandHistory::kMaxLines);
	EXPECT_EQ(history.Lines()[0], "new");
	EXPECT_EQ(history.Lines()[1], longest);
	EXPECT_EQ(history.Lines().back(), full[CommandHistory::kMaxLines - 3]);

	const struct {
		const char* label;
		std::string line;
		bool kept;
	} cases[] = {
		{"shell syntax and backslashes", "printf '%s\\n' \"$HOME\" | tr a-z A-Z", true},
		{"text of more than one byte a character", "echo \u00e9t\u00e9 \u2026", true},
		{"the longest line kept", std::string(CommandHistory::kMaxLineLength, 'z'), true},
		{"one byte longer", std::string(CommandHistory::kMaxLineLength + 1, 'z'), false},
		{"a tab", "echo a\tb", false},
		{"a carriage return", "echo a\rb", false},
		{"an escape", "echo \x1b[31m", false},
		{"a delete", "echo \x7f", false},
		{"nothing", "", false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.label);
		const std::string before = sandbox.ReadFile(kHistoryFile);
		EXPECT_EQ(CommandHistory::IsRecordable(c.line.c_str()), c.kept);
		EXPECT_EQ(CommandHistory::Record(c.line.c_str()), c.kept ? B_OK : B_BAD_VALUE);
		CommandHistory read;
		read.Load();
		ASSERT_FALSE(read.Lines().empty());
		if (c.kept)
			EXPECT_EQ(read.Lines().front(), c.line);
		else
			EXPECT_EQ(sandbox.ReadFile(kHistoryFile), before);
		EXPECT_EQ((int32)read.Lines().size(), CommandHistory::kMaxLines);
	}
}

// A new history is the user's alone; an existing one keeps the mode the
// user gave it, and a link stays a link to the file it names.
TEST(CommandHistoryTest, RecordKeepsTheFileAsTheUserMadeIt)
{
	const mode_t mask = umask(022);
	const struct {
		const char* label;
		std::function<void(const Sandbox&)> make;
		// What the path names once recorded, relative to the root.
		const char* written;
		mode_t mode;
	} cases[] = {
		{"a new file", [](const Sandbox&) {}, kHistoryFile, 0600},
		{"a new file in a folder that stands",
			[](const Sandbox& sandbox) {
				sandbox.MakeDir(kHistoryFolder);
			},
			kHistoryFile, 0600},
		{"a file of mode 640",
			[](const Sandbox& sandbox) {
				sandbox.WriteFile(kHistoryFile, "vi\n", 0640);
			},
			kHistoryFile, 0640},
		{"a file others may read",
			[](const Sandbox& sandbox) {
				sandbox.WriteFile(kHistoryFile, "vi\n", 0644);
			},
			kHistoryFile, 0644},
		{"an absolute link",
			[](const Sandbox& sandbox) {
				sandbox.WriteFile("boot/dotfiles/history", "vi\n", 0640);
				sandbox.Symlink(sandbox.Path("boot/dotfiles/history"), kHistoryFile);
			},
			"boot/dotfiles/history", 0640},
		{"a relative link to a link",
			[](const Sandbox& sandbox) {
				sandbox.WriteFile("boot/dotfiles/history", "vi\n", 0600);
				sandbox.Symlink("history", "boot/dotfiles/current");
				sandbox.Symlink("../../../../dotfiles/current", kHistoryFile);
			},
			"boot/dotfiles/history", 0600},
		{"a link to nothing yet",
			[](const Sandbox& sandbox) {
				sandbox.MakeDir("boot/dotfiles");
				sandbox.Symlink(sandbox.Path("boot/dotfiles/history"), kHistoryFile);
			},
			"boot/dotfiles/history", 0600},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.label);
		Sandbox sandbox;
		c.make(sandbox);
		const FileState link = StateOf(sandbox.Path(kHistoryFile));
		ASSERT_EQ(CommandHistory::Record("ls"), B_OK);
		const FileState written = StateOf(sandbox.Path(c.written));
		EXPECT_FALSE(written.link);
		EXPECT_EQ(written.mode & 07777, c.mode);
		EXPECT_EQ(written.contents.substr(0, 3), "ls\n");
		if (link.link) {
			EXPECT_EQ(StateOf(sandbox.Path(kHistoryFile)), link) << "the link was replaced";
		}
	}
	umask(mask);
}

} // namespace
