#include "ExeBoxIndex.h"

#include <chrono>
#include <future>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <Directory.h>
#include <Entry.h>
#include <File.h>
#include <Message.h>

#include "AllocationMeter.h"
#include "ScopedEnvironment.h"
#include "Sandbox.h"

namespace {

// Gives each test an index of its own.
class IndexTest : public ::testing::Test {
protected:
	void SetUp() override { sPathData = new IndexList; }
	void TearDown() override
	{
		delete sPathData;
		sPathData = nullptr;
	}

	entry_ref* Add(const char* name, int64 directory = 7)
	{
		return sPathData->AddItem(entry_ref(3, directory, name));
	}

	std::vector<std::string> Names() const
	{
		std::vector<std::string> names;
		for (int32 i = 0; i < sPathData->CountItems(); i++) {
			const char* name = sPathData->ItemAt(i)->name;
			names.push_back(name != nullptr ? name : "<null>");
		}
		return names;
	}
};

// A text looked up in the index, and the entry it must give (null: none).
struct LookupCase {
	const char* text;
	entry_ref* expected;
};

} // namespace

TEST_F(IndexTest, LookupFindsTheFirstEntryBeginningWithTheText)
{
	Add(nullptr);
	entry_ref* terminal = Add("Terminal");
	entry_ref* tee = Add("tee");
	const LookupCase cases[] = {
		{nullptr, nullptr},
		{"", nullptr},
		{"te", terminal},
		{"TERM", terminal},
		{"tee", tee},
		{"TEE", tee},
		{"erm", nullptr},
		{"Terminals", nullptr},
		{"x", nullptr},
	};
	for (const LookupCase& c : cases) {
		SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
		EXPECT_EQ(FindIndexMatch(c.text), c.expected);
	}

	sPathData->SortItems(CompareRefs);
	EXPECT_EQ(FindIndexMatch("te"), terminal);
	sPathData->RemoveItemAt(sPathData->IndexOf(terminal));
	EXPECT_EQ(FindIndexMatch("te"), tee);
	// A removed entry stays readable for whoever matched it, as long as
	// the index; the address sanitizer build sees one freed early.
	EXPECT_STREQ(terminal->name, "Terminal");
}

TEST_F(IndexTest, AnEntryNamedAsTypedWinsOverEarlierLongerNames)
{
	entry_ref* python311 = Add("python3.11");
	entry_ref* upper = Add("Python3");
	entry_ref* python3 = Add("python3");
	entry_ref* vim = Add("vim.basic");
	entry_ref* viewres = Add("viewres");
	entry_ref* vi = Add("vi");
	// No command of these names that the shell would find on its own.
	ScopedEnvironment environment;
	environment.Set("PATH", "/nonexistent");
	const LookupCase cases[] = {
		{"python3", python3},
		// No entry in the text's own case: the first named so otherwise.
		{"PYTHON3", upper},
		{"python", python311},
		{"python3.", python311},
		{"vi", vi},
		{"vie", viewres},
		{"v", vim},
	};
	for (const LookupCase& c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(FindIndexMatch(c.text), c.expected);
		// The launch takes the same entry for a first word.
		EXPECT_EQ(FindLaunchMatch(c.text), c.expected);
	}
}

TEST_F(IndexTest, WholeNameLookupFindsTheLongestNameTheTextBeginsWithAsAWord)
{
	Add(nullptr);
	entry_ref* with = Add("with");
	entry_ref* withSpace = Add("with space");
	entry_ref* upperTool = Add("Tool");
	entry_ref* tool = Add("tool");
	entry_ref* hostile = Add("zz $(touch pwned)");
	entry_ref* newline = Add("nl\nx");
	entry_ref* invalid = Add("\xff\xc3 y");
	const std::string longName = "l " + std::string(253, 'x');
	entry_ref* longEntry = Add(longName.c_str());
	const LookupCase cases[] = {
		{nullptr, nullptr},
		{"", nullptr},
		{"with", with},
		{"with ", with},
		{"with space", withSpace},
		{"with space arg", withSpace},
		{"with spacer", with},
		{"WITH SPACE x", withSpace},
		{"withx", nullptr},
		{"wit", nullptr},
		// Only a space ends the name's word.
		{"with\tspace", nullptr},
		{"tool -x", tool},
		{"Tool -x", upperTool},
		{"TOOL", upperTool},
		{"zz $(touch pwned) a", hostile},
		{"zz", nullptr},
		{"zz $(touch pwned)x", nullptr},
		{"nl\nx a", newline},
		{"\xff\xc3 y z", invalid},
		{longName.c_str(), longEntry},
	};
	for (const LookupCase& c : cases) {
		SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
		EXPECT_EQ(FindWholeNameMatch(c.text), c.expected);
	}
	// Order does not choose between lengths: the longer name still wins
	// when it comes first.
	sPathData->SortItems([](const entry_ref* a, const entry_ref* b) {
		return -CompareRefs(a, b);
	});
	EXPECT_EQ(FindWholeNameMatch("with space arg"), withSpace);
	EXPECT_EQ(FindWholeNameMatch("with spacer"), with);
	EXPECT_EQ(FindWholeNameMatch("tool"), tool);
}

TEST_F(IndexTest, EmptyIndexMatchesNothing)
{
	EXPECT_EQ(FindIndexMatch("a"), nullptr);
	EXPECT_EQ(FindLaunchMatch("a"), nullptr);
	EXPECT_EQ(FindWholeNameMatch("a"), nullptr);
}

TEST_F(IndexTest, LookupDoesNotTakeTheLockForNull)
{
	// Held by this thread, the lock would keep lookups on another thread
	// waiting, had they taken it.
	sPathDataLock.Lock();
	std::future<bool> lookups = std::async(std::launch::async, [] {
		return FindIndexMatch(nullptr) == nullptr && FindWholeNameMatch(nullptr) == nullptr;
	});
	const bool done = lookups.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
	sPathDataLock.Unlock();
	EXPECT_TRUE(done) << "a lookup of nothing waited for the index's lock";
	EXPECT_TRUE(lookups.get());
}

TEST(CompareRefs, OrdersByBytesWithNullFirst)
{
	entry_ref zeta(1, 1, "Zeta"), alpha(1, 1, "alpha"), unnamed(1, 1, nullptr);
	EXPECT_EQ(CompareRefs(nullptr, nullptr), -1);
	EXPECT_EQ(CompareRefs(nullptr, &zeta), -1);
	EXPECT_EQ(CompareRefs(&zeta, nullptr), 1);
	EXPECT_LT(CompareRefs(&zeta, &alpha), 0);
	EXPECT_GT(CompareRefs(&alpha, &zeta), 0);
	EXPECT_EQ(CompareRefs(&alpha, &alpha), 0);
	EXPECT_LT(CompareRefs(&unnamed, &alpha), 0);
	EXPECT_GT(CompareRefs(&alpha, &unnamed), 0);
}

TEST_F(IndexTest, PrintListShowsThreeNamesARow)
{
	testing::internal::CaptureStdout();
	PrintList("empty");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Count: 0\nsPathData (empty) :\n");

	for (const char* name : {"a", "b", "c", "d", "twentybytesnamexxxxx", "f"})
		Add(name);
	Add(nullptr);
	testing::internal::CaptureStdout();
	PrintList("seven");
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"Count: 7\nsPathData (seven) :\n"
		"0: a            \t1: b            \t2: c            \t\n"
		"3: d            \t4: twentybytesna\t5: f            \t\n"
		"6: <no name>    \t\n");
}

namespace {

// An index of real files in a sandbox, saved and loaded through the
// settings file.
class SettingsTest : public IndexTest {
protected:
	std::string SettingsFile() const { return fSandbox.Path("boot/home/config/settings/Ombrel"); }

	void AddFiles(int count)
	{
		for (int i = 0; i < count; i++) {
			std::string path = "boot/beos/bin/prog" + std::to_string(i);
			fSandbox.WriteFile(path, "", 0755);
			entry_ref ref;
			ASSERT_EQ(BEntry(fSandbox.Path(path).c_str()).GetRef(&ref), B_OK);
			sPathData->AddItem(ref);
		}
	}

	// Loads the settings file into a fresh index.
	bool Reload()
	{
		sPathData->MakeEmpty();
		return LoadIndexSettings();
	}

	Sandbox fSandbox;
};

} // namespace

TEST_F(SettingsTest, SaveAndLoadKeepTheIndexInOrder)
{
	AddFiles(5);
	Add(nullptr, 12);
	std::vector<std::string> saved = Names();
	ASSERT_EQ(SaveIndexSettings(), B_OK);

	BFile file(SettingsFile().c_str(), B_READ_ONLY);
	BMessage message;
	ASSERT_EQ(message.Unflatten(&file), B_OK);
	EXPECT_EQ(message.what, 0u);
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 1);
	type_code type;
	int32 count;
	ASSERT_EQ(message.GetInfo("refs", &type, &count), B_OK);
	EXPECT_EQ(type, B_REF_TYPE);
	EXPECT_EQ(count, 6);

	ASSERT_TRUE(Reload());
	EXPECT_EQ(Names(), saved);
	EXPECT_TRUE(BEntry(sPathData->ItemAt(0)).Exists());
	// Nothing but the settings file is left in the directory.
	BDirectory settings(fSandbox.Path("boot/home/config/settings").c_str());
	EXPECT_EQ(settings.CountEntries(), 1);
}

TEST_F(SettingsTest, DeletedFilesAreLoadedAsTheyStand)
{
	AddFiles(3);
	ASSERT_EQ(SaveIndexSettings(), B_OK);
	ASSERT_EQ(unlink(fSandbox.Path("boot/beos/bin/prog1").c_str()), 0);
	ASSERT_TRUE(Reload());
	EXPECT_EQ(sPathData->CountItems(), 3);
}

TEST_F(SettingsTest, BadSettingsFilesAreUnusableOrEmpty)
{
	AddFiles(4);
	ASSERT_EQ(SaveIndexSettings(), B_OK);
	const std::string valid = fSandbox.ReadFile("boot/home/config/settings/Ombrel");

	BMessage wrongType;
	wrongType.AddString("refs", "not a ref");
	ssize_t size = wrongType.FlattenedSize();
	std::string wrongTypeBytes(size, '\0');
	ASSERT_EQ(wrongType.Flatten(wrongTypeBytes.data(), size), B_OK);

	std::mt19937 random(42);
	std::string noise(512, '\0');
	for (char& c : noise)
		c = (char)random();

	struct Case {
		const char* label;
		std::string contents;
		bool usable;
	} cases[] = {
		{"empty", "", false},
		{"random bytes", noise, false},
		{"refs of another type", wrongTypeBytes, true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.label);
		fSandbox.WriteFile("boot/home/config/settings/Ombrel", c.contents);
		EXPECT_EQ(Reload(), c.usable);
		EXPECT_EQ(sPathData->CountItems(), 0);
	}
	for (size_t cut = 0; cut < valid.size(); cut++) {
		fSandbox.WriteFile("boot/home/config/settings/Ombrel", valid.substr(0, cut));
		ASSERT_FALSE(Reload()) << "truncated at " << cut;
	}
}

TEST_F(SettingsTest, SettingsPathThatIsNoFile)
{
	AddFiles(2);
	const std::string settings = SettingsFile();
	struct Case {
		const char* label;
		void (*make)(const std::string& path);
	} cases[] = {
		{"directory",
			[](const std::string& path) {
				mkdir(path.c_str(), 0755);
			}},
		{"dangling link",
			[](const std::string& path) {
				symlink((path + "-nowhere").c_str(), path.c_str());
			}},
		{"pipe",
			[](const std::string& path) {
				mkfifo(path.c_str(), 0644);
			}},
		{"socket",
			[](const std::string& path) {
				// The file stays when the socket closes.
				int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
				struct sockaddr_un address = {};
				address.sun_family = AF_UNIX;
				snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
				bind(fd, (struct sockaddr*)&address, sizeof(address));
				close(fd);
			}},
		{"device",
			[](const std::string& path) {
				symlink("/dev/null", path.c_str());
			}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.label);
		c.make(settings);
		struct stat before;
		ASSERT_EQ(lstat(settings.c_str(), &before), 0);
		sPathData->MakeEmpty();
		EXPECT_FALSE(LoadIndexSettings());
		AddFiles(1);
		EXPECT_NE(SaveIndexSettings(), B_OK);
		struct stat after;
		ASSERT_EQ(lstat(settings.c_str(), &after), 0);
		EXPECT_EQ(before.st_mode, after.st_mode);
		EXPECT_EQ(before.st_ino, after.st_ino);
		// No temporary file is left behind.
		EXPECT_EQ(BDirectory(fSandbox.Path("boot/home/config/settings").c_str()).CountEntries(), 1);
		system(("rm -rf '" + settings + "'").c_str());
	}
}

TEST_F(SettingsTest, LinkedSettingsFileStaysALink)
{
	AddFiles(2);
	fSandbox.WriteFile("elsewhere/Ombrel", "old");
	fSandbox.Symlink(fSandbox.Path("elsewhere/Ombrel"), "boot/home/config/settings/Ombrel");
	ASSERT_EQ(SaveIndexSettings(), B_OK);
	struct stat st;
	ASSERT_EQ(lstat(SettingsFile().c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	ASSERT_TRUE(Reload());
	EXPECT_EQ(sPathData->CountItems(), 2);
}

namespace {

// Runs body in a child process as an unprivileged user (tests run as root
// in CI, and root ignores file permissions); its result is the exit code.
int RunUnprivileged(const std::function<int()>& body)
{
	pid_t child = fork();
	if (child == 0) {
		if (setgid(65534) != 0 || setuid(65534) != 0)
			_exit(99);
		_exit(body());
	}
	int status = 0;
	waitpid(child, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

} // namespace

TEST_F(SettingsTest, UnreadableOrReadOnlyKeepsTheOldFile)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs to switch to an unprivileged user";
	AddFiles(3);
	ASSERT_EQ(SaveIndexSettings(), B_OK);
	const std::string valid = fSandbox.ReadFile("boot/home/config/settings/Ombrel");
	// Let the unprivileged user reach the sandbox, but not write to the
	// settings directory nor read the file.
	ASSERT_EQ(system(("chmod -R a+rX '" + fSandbox.Root() + "'").c_str()), 0);
	const std::string settingsDir = fSandbox.Path("boot/home/config/settings");
	ASSERT_EQ(chmod(settingsDir.c_str(), 0755), 0);

	EXPECT_EQ(RunUnprivileged([] {
		return SaveIndexSettings() == B_OK ? 1 : 0;
	}),
		0);
	EXPECT_EQ(fSandbox.ReadFile("boot/home/config/settings/Ombrel"), valid);

	ASSERT_EQ(chmod(SettingsFile().c_str(), 0), 0);
	EXPECT_EQ(RunUnprivileged([] {
		return LoadIndexSettings() ? 1 : 0;
	}),
		0);
}

TEST_F(SettingsTest, InstancesSavingAtOnceLeaveAWholeFile)
{
	AddFiles(40);
	const int kWriters = 6, kSaves = 30;
	std::vector<pid_t> writers;
	for (int w = 0; w < kWriters; w++) {
		pid_t child = fork();
		if (child == 0) {
			// Each writer saves an index of its own size.
			while (sPathData->CountItems() > 10 + w * 5)
				sPathData->RemoveItemAt(sPathData->CountItems() - 1);
			for (int i = 0; i < kSaves; i++) {
				if (SaveIndexSettings() != B_OK)
					_exit(1);
			}
			_exit(0);
		}
		writers.push_back(child);
	}
	int loads = 0;
	for (bool running = true; running;) {
		running = false;
		for (pid_t pid : writers)
			running |= waitpid(pid, nullptr, WNOHANG) == 0;
		if (!BEntry(SettingsFile().c_str()).Exists())
			continue;
		ASSERT_TRUE(Reload());
		int32 count = sPathData->CountItems();
		ASSERT_TRUE(count == 40 || (count >= 10 && count <= 35 && count % 5 == 0)) << count;
		loads++;
	}
	EXPECT_GT(loads, 0);
	EXPECT_EQ(BDirectory(fSandbox.Path("boot/home/config/settings").c_str()).CountEntries(), 1);
}

TEST_F(IndexTest, LaunchPrefersTheNamedProgram)
{
	Sandbox sandbox;
	// The shell is a link the index does not hold (as in an index from
	// before links were indexed by name), beside a program that begins like
	// it; ls stands behind lsw, ps is not indexed at all.
	for (const char* name : {"shred", "dash", "lsw", "ls", "ps2pdf", "ps", "lsblk"})
		sandbox.WriteFile(std::string("boot/beos/bin/") + name, "", 0755);
	sandbox.Symlink("dash", "boot/beos/bin/sh");
	const char* saved = getenv("PATH");
	std::string oldPath = saved != nullptr ? saved : "";
	setenv("PATH", sandbox.Path("boot/beos/bin").c_str(), 1);

	for (const char* name : {"shred", "dash", "lsw", "ls", "ps2pdf", "lsblk"}) {
		entry_ref ref;
		ASSERT_EQ(
			BEntry(sandbox.Path(std::string("boot/beos/bin/") + name).c_str()).GetRef(&ref), B_OK);
		sPathData->AddItem(ref);
	}
	struct Case {
		const char* word;
		const char* expected; // name of the entry, or null for the shell
	} cases[] = {
		{"sh", nullptr},
		{"ls", "ls"},
		{"ps", nullptr},
		{"shr", "shred"},
		{"lsb", "lsblk"},
		// Named so but for case: that entry wins over a longer name.
		{"LS", "ls"},
		{"LSB", "lsblk"}, // no such name and no such command: the prefix rule
		{"nothing", nullptr},
		{"", nullptr},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.word);
		entry_ref* match = FindLaunchMatch(c.word);
		EXPECT_STREQ(match != nullptr ? match->name : nullptr, c.expected);
	}
	setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(SettingsTest, MissingSettingsDirectoriesAreMadePrivate)
{
	AddFiles(2);
	const std::string config = fSandbox.Path("boot/home/config");
	ASSERT_EQ(system(("rm -rf '" + config + "/settings'").c_str()), 0);
	ASSERT_EQ(SaveIndexSettings(), B_OK);
	struct stat st;
	ASSERT_EQ(stat((config + "/settings").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0700u);
	// A directory that was there keeps its mode.
	ASSERT_EQ(stat(config.c_str(), &st), 0);
	EXPECT_NE(st.st_mode & 07777, 0700u);
	ASSERT_TRUE(Reload());
	EXPECT_EQ(sPathData->CountItems(), 2);
}

namespace {

// A process id that no process has: a child that has ended and been
// waited for.
pid_t EndedProcess()
{
	pid_t child = fork();
	if (child == 0)
		_exit(0);
	waitpid(child, nullptr, 0);
	return child;
}

} // namespace

TEST_F(SettingsTest, AKillDuringASaveLeavesTheFileWholeAndItsTemporaryGoesNextTime)
{
	AddFiles(3);
	ASSERT_EQ(SaveIndexSettings(), B_OK);
	const std::string valid = fSandbox.ReadFile("boot/home/config/settings/Ombrel");

	// Killed while it writes the new file.
	pid_t child = fork();
	if (child == 0) {
		BFile::Replace(SettingsFile().c_str(), [](BFile* file) {
			file->Write("half", 4);
			kill(getpid(), SIGKILL);
			return B_OK;
		});
		_exit(0);
	}
	int status = 0;
	waitpid(child, &status, 0);
	ASSERT_TRUE(WIFSIGNALED(status));
	EXPECT_EQ(fSandbox.ReadFile("boot/home/config/settings/Ombrel"), valid);
	BDirectory settings(fSandbox.Path("boot/home/config/settings").c_str());
	EXPECT_LE(settings.CountEntries(), 2);

	// What processes that no longer run left goes at the next save, in
	// the forms this and earlier versions named it; what a running one
	// writes, and files of other names, stay.
	const std::string ended = std::to_string(EndedProcess());
	const std::string running = std::to_string(getppid());
	const struct {
		std::string name;
		bool stays;
	} files[] = {
		{"Ombrel." + ended + ".tmp", false},
		{"Ombrel." + ended + "." + ended + ".tmp", false},
		{"Ombrel." + running + ".tmp", true},
		{"Ombrel." + running + ".77.tmp", true},
		{"Other." + ended + ".tmp", true},
		{"Ombrel.x" + ended + ".tmp", true},
		{"Ombrel." + ended + ".tmp.keep", true},
	};
	for (const auto& file : files)
		fSandbox.WriteFile("boot/home/config/settings/" + file.name, "left");
	ASSERT_EQ(SaveIndexSettings(), B_OK);
	for (const auto& file : files) {
		SCOPED_TRACE(file.name);
		struct stat st;
		EXPECT_EQ(lstat(fSandbox.Path("boot/home/config/settings/" + file.name).c_str(), &st) == 0,
			file.stays);
	}
	ASSERT_TRUE(Reload());
	EXPECT_EQ(sPathData->CountItems(), 3);
}

TEST_F(SettingsTest, LoadCostsWhatItsReferencesCostWhateverTheFileClaims)
{
	const int kRefs = 2000;
	AddFiles(kRefs);
	BMessage settings;
	for (int32 i = 0; i < sPathData->CountItems(); i++)
		settings.AddRef("refs", sPathData->ItemAt(i));
	// A last raw field that claims 1 GB, which a sparse file backs.
	const char filler[16] = {};
	settings.AddData("junk", B_RAW_TYPE, filler, sizeof(filler));
	std::string bytes((size_t)settings.FlattenedSize(), '\0');
	ASSERT_EQ(settings.Flatten(bytes.data(), (ssize_t)bytes.size()), B_OK);
	const uint32 claim = 1u << 30;
	memcpy(&bytes[bytes.size() - sizeof(filler) - 4], &claim, 4);
	bytes.resize(bytes.size() - sizeof(filler));
	fSandbox.WriteFile("boot/home/config/settings/Ombrel", bytes);
	ASSERT_EQ(truncate(SettingsFile().c_str(), (off_t)(bytes.size() + claim)), 0);

	sPathData->MakeEmpty();
	AllocationMeter meter;
	ASSERT_TRUE(LoadIndexSettings());
	const size_t peak = meter.Peak();
	ASSERT_EQ(sPathData->CountItems(), kRefs);
	EXPECT_LT(peak, 2 * kRefs * 64 + 1024 * 1024);
}
