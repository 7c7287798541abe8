// The real program under a private X server on a system that lets it
// down: a lock that a stopped process keeps, a frozen file system, no
// thread to be made, a standard error that nobody reads. Whatever happens,
// the program ends within its bounds, says what it gave up in one line and
// leaves its files whole.

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include "ProgramHarness.h"
#include "StoppedLockHolder.h"

namespace {

// Writes the signals that the command ignores and blocks, as /proc says
// them, to $MARKER. The shell hands them on to the program it becomes;
// the shell's own status is no measure, as it blocks every signal for a
// moment while it waits for a child.
constexpr const char* kMarkSignals
	= "#!/bin/sh\nexec grep -E '^Sig(Ign|Blk):' /proc/self/status > \"$MARKER\"\n";

// The bits of a /proc status mask ("SigIgn:\t0000000000001000").
unsigned long long Mask(const std::string& status, const std::string& name)
{
	const size_t at = status.find(name + ":");
	return at == std::string::npos ? ~0ull
								   : strtoull(status.c_str() + at + name.size() + 1, nullptr, 16);
}

// A small ext4 image loop-mounted at a directory, which the test can
// freeze; Problem() says why none could be made (no loop device, no
// privilege, no mkfs), and the test is then skipped.
class FreezableMount {
public:
	FreezableMount(const std::string& image, const std::string& at) : fAt(at)
	{
		std::string output;
		if (!OnPath("mkfs.ext4") || !OnPath("fsfreeze") || !OnPath("mount")) {
			fProblem = "mkfs.ext4, fsfreeze or mount is missing (Debian packages e2fsprogs and "
					   "util-linux)";
		} else if (truncate(image.c_str(), 0) != 0 && errno != ENOENT) {
			fProblem = "no image file";
		} else if (!ChildProcess::Run({"sh", "-c", "truncate -s 32M \"$0\"", image}, {}, kTimeoutMs)
			|| !ChildProcess::Run({"mkfs.ext4", "-q", "-F", image}, {}, kTimeoutMs)) {
			fProblem = "mkfs.ext4 cannot make an image";
		} else if (!ChildProcess::Run({"mount", "-o", "loop", image, at}, {}, kTimeoutMs)) {
			fProblem = "a loop device cannot be mounted here (not root, or no loop devices)";
		} else {
			fMounted = true;
		}
	}
	~FreezableMount()
	{
		Thaw();
		if (fMounted)
			umount2(fAt.c_str(), MNT_DETACH);
	}

	const std::string& Problem() const { return fProblem; }
	bool Freeze()
	{
		fFrozen = ChildProcess::Run({"fsfreeze", "-f", fAt}, {}, kTimeoutMs);
		return fFrozen;
	}
	void Thaw()
	{
		if (fFrozen)
			ChildProcess::Run({"fsfreeze", "-u", fAt}, {}, kTimeoutMs);
		fFrozen = false;
	}

private:
	std::string fAt;
	std::string fProblem;
	bool fMounted = false;
	bool fFrozen = false;
};

} // namespace

class HostileSystemTest : public ProgramHarness {
protected:
	void Populate(const std::string& root) const override
	{
		ProgramHarness::Populate(root);
		WriteFile(root + "/" + Sandbox::kCommonBin + "/marksignals", kMarkSignals, fs::perms(0755));
	}

	std::string HistoryFolder() const { return fRoot + "/" + Sandbox::kSettings + "/ombrel"; }
	std::string IndexLock() const
	{
		return fRoot + "/boot/home/config/data/ombrel-platform/attribute-index.lock";
	}

	// Runs the program to its end: opened, then the keys. Its exit status
	// (-1 when it did not end in time) and what it said.
	int RunWith(const std::vector<const char*>& keys, std::string* said)
	{
		ChildProcess program;
		EXPECT_NE(OpenAndType(&program, ""), 0u) << "no window";
		for (const char* key : keys) {
			if (key[0] == '=')
				Type(key + 1);
			else
				Key(key);
		}
		const int exitCode = WaitForExit(&program);
		*said = program.Errors();
		return exitCode;
	}
};

// A stopped holder of a lock the program needs holds up neither the
// command nor the program's end: the work under the lock is given up,
// said once, and the file stays as it was.
TEST_F(HostileSystemTest, ALockAStoppedProcessKeepsHoldsUpNothing)
{
	const struct {
		const char* label;
		std::function<std::string()> lockPath;
		std::vector<const char*> keys;
		const char* note;
		bool runs;
	} cases[] = {
		{"the history's",
			[&] {
				return HistoryFolder();
			},
			{"=markrun held", "Return"}, "stays locked by another instance", true},
		{"the attribute index's",
			[&] {
				return IndexLock();
			},
			{"Escape"}, "stays locked by another process", false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.label);
		fs::remove_all(fRoot);
		Populate(fRoot);
		fs::remove(fMarker);
		const std::string history = HistoryFolder() + "/history";
		WriteFile(history, "ls -l\n", fs::perms(0600));
		WriteFile(IndexLock(), "", fs::perms(0600));
		StoppedLockHolder holder(c.lockPath());
		std::string said;
		EXPECT_EQ(RunWith(c.keys, &said), 0);
		EXPECT_NE(said.find(c.note), std::string::npos) << said;
		EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
		EXPECT_EQ(ReadFile(history), "ls -l\n");
		EXPECT_EQ(Exists(fMarker), c.runs);
	}
}

// With the program's files on a frozen file system, the end comes all the
// same: a save that does not go through is given up and said, and once the
// file system thaws, what stands is whole.
TEST_F(HostileSystemTest, AFrozenFileSystemHoldsUpNothing)
{
	FreezableMount mount(fSandbox.Path("image"), fRoot);
	if (!mount.Problem().empty())
		GTEST_SKIP() << "no file system to freeze: " << mount.Problem();
	const struct {
		const char* label;
		std::vector<const char*> keys;
		std::vector<const char*> notes;
		bool runs;
	} cases[] = {
		{"Escape", {"Escape"}, {"index of programs is not saved"}, false},
		{"a command", {"=markrun frozen", "Return"},
			{"not kept in the history", "index of programs is not saved"}, true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.label);
		for (const auto& entry : fs::directory_iterator(fRoot))
			fs::remove_all(entry.path());
		Populate(fRoot);
		fs::remove(fMarker);
		ASSERT_TRUE(mount.Freeze());
		std::string said;
		EXPECT_EQ(RunWith(c.keys, &said), 0);
		mount.Thaw();
		for (const char* note : c.notes)
			EXPECT_NE(said.find(note), std::string::npos) << said;
		EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), (long)c.notes.size()) << said;
		EXPECT_EQ(Exists(fMarker), c.runs);
		// Given up, so not written, or written whole: never a part.
		std::vector<std::string> names;
		if (Exists(SettingsPath())) {
			EXPECT_TRUE(ReadIndex(fRoot, &names));
		}
		EXPECT_EQ(ReadFile(HistoryFolder() + "/history"), "");
	}
}

// Where no thread can be made (here: thread stacks larger than the address
// space the process may have), the program says so in one line and ends
// with 1, leaving no window behind and throwing nothing.
TEST_F(HostileSystemTest, NoThreadGivesOneLineAndStatusOne)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	GTEST_SKIP() << "a sanitizer needs more address space than the limit leaves";
#endif
	if (!OnPath("prlimit"))
		GTEST_SKIP() << "prlimit is not installed (Debian package util-linux)";
	ChildProcess program;
	std::string error;
	ASSERT_TRUE(program.Start({"prlimit", "--as=1073741824", "--stack=2147483648", OMBREL_PATH},
		Environment(fRoot), true, true, &error))
		<< error;
	EXPECT_EQ(WaitForExit(&program), 1);
	const std::string said = program.Errors();
	EXPECT_NE(said.find("no more threads"), std::string::npos) << said;
	EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
	std::string windows;
	ChildProcess::Run(
		{"xdotool", "search", "--class", "ombrel"}, Environment(fRoot), kTimeoutMs, &windows);
	EXPECT_EQ(windows, "");
}

// A note written to a standard error that nobody reads any more (a damaged
// attribute index is said at once) does not end the program, and the
// command it starts still has SIGPIPE at its default.
TEST_F(HostileSystemTest, AStandardErrorNobodyReadsEndsNothing)
{
	WriteFile(fRoot + "/boot/home/config/data/ombrel-platform/attribute-index",
		"ombrel-attribute-index 1\nR x\n", fs::perms(0600));
	int unread[2];
	ASSERT_EQ(pipe(unread), 0);
	close(unread[0]);
	ChildProcess program;
	std::string error;
	ASSERT_TRUE(
		program.Start({"sh", "-c", "exec \"$0\" 2>&" + std::to_string(unread[1]), OMBREL_PATH},
			Environment(fRoot), false, &error))
		<< error;
	close(unread[1]);
	const unsigned long window = WaitForWindow(program);
	ASSERT_NE(window, 0u) << "no window";
	Focus(window);
	Type("marksignals");
	Key("Return");
	EXPECT_EQ(WaitForExit(&program), 0);
	// The program need not outlast its command.
	std::string signals;
	EXPECT_TRUE(WaitFor(
		[&] {
			signals = ReadFile(fMarker);
			return signals.find("SigIgn:") != std::string::npos;
		},
		std::chrono::milliseconds(kTimeoutMs)))
		<< "the command did not run";
	const unsigned long long kPipe = 1ull << (SIGPIPE - 1);
	EXPECT_EQ(Mask(signals, "SigIgn") & kPipe, 0u) << signals;
	EXPECT_EQ(Mask(signals, "SigBlk"), 0u) << signals;
}
