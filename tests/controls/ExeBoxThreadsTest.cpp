#include "ExeBox.h"
#include "ExeBoxIndex.h"
#include "IndexThreads.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include <Entry.h>
#include <File.h>
#include <Message.h>
#include <Node.h>
#include <Path.h>
#include <Query.h>
#include <TypeConstants.h>

#include "ScopedEnvironment.h"
#include "FreshIndex.h"
#include "QueryGate.h"
#include "Sandbox.h"

namespace {

const char* const kElfType = "application/x-vnd.Be-elfexecutable";

// Each test starts a process's index afresh in a sandbox of its own.
class IndexThreadTest : public ::testing::Test {
protected:
	void Program(const std::string& path) const { fSandbox.WriteFile(path, "#!/bin/sh\n", 0755); }

	// A file the volume's query finds: an application signature and the
	// executable type.
	void Application(
		const std::string& path, const char* signature = "application/x-vnd.test") const
	{
		Program(path);
		BNode node(fSandbox.Path(path).c_str());
		ASSERT_EQ(node.InitCheck(), B_OK);
		ASSERT_GT(
			node.WriteAttr("BEOS:APP_SIG", B_MIME_STRING_TYPE, 0, signature, strlen(signature) + 1),
			0);
		ASSERT_GT(
			node.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, kElfType, strlen(kElfType) + 1), 0);
	}

	std::vector<std::string> IndexPaths() const
	{
		std::vector<std::string> paths;
		sPathDataLock.Lock();
		for (int32 i = 0; i < sPathData->CountItems(); i++)
			paths.push_back(PathOf(sPathData->ItemAt(i)));
		sPathDataLock.Unlock();
		return paths;
	}

	std::string PathOf(const entry_ref* ref) const
	{
		BPath path(ref);
		if (path.InitCheck() != B_OK)
			return std::string("<gone>/") + (ref->name != nullptr ? ref->name : "");
		std::string full = path.Path();
		return full.compare(0, fSandbox.Root().size() + 1, fSandbox.Root() + "/") == 0
			? full.substr(fSandbox.Root().size() + 1)
			: full;
	}

	// A settings file that a run left with these sandbox paths, in this
	// order; the process's index is left as it was before (none).
	void SaveIndexOf(const std::vector<std::string>& paths) const
	{
		sPathData = new IndexList;
		for (const std::string& path : paths) {
			entry_ref ref;
			ASSERT_EQ(BEntry(fSandbox.Path(path).c_str()).GetRef(&ref), B_OK);
			sPathData->AddItem(ref);
		}
		ASSERT_EQ(SaveIndexSettings(), B_OK);
		delete sPathData;
		sPathData = nullptr;
	}

	// The entries of the settings file, as paths.
	std::vector<std::string> SavedPaths() const
	{
		BFile file(fSandbox.Path("boot/home/config/settings/Ombrel").c_str(), B_READ_ONLY);
		BMessage settings;
		std::vector<std::string> paths;
		if (settings.Unflatten(&file) != B_OK)
			return {"<unusable>"};
		entry_ref ref;
		for (int32 i = 0; settings.FindRef("refs", i, &ref) == B_OK; i++)
			paths.push_back(PathOf(&ref));
		return paths;
	}

	// The index's entries, as paths, in name order.
	std::vector<std::string> SortedIndexPaths() const
	{
		std::vector<std::string> paths = IndexPaths();
		std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
			return a.substr(a.rfind('/')) < b.substr(b.rfind('/'));
		});
		return paths;
	}

	// A process's start-up, once its index thread is done: the index it
	// had, if any, goes, and the field's start-up loads the saved one and
	// refreshes it, or else builds one afresh.
	static void StartUp()
	{
		delete sPathData;
		sPathData = nullptr;
		ExeBox::InitializeAutocompletion();
		WaitForIndexThread();
	}

	// The sandbox's bin directories, for PATH.
	std::string BinPath(const char* which) const
	{
		return fSandbox.Path(strcmp(which, "beos") == 0 ? "boot/beos/bin" : "boot/home/config/bin");
	}

	Sandbox fSandbox;
	FreshIndex fIndex;
};

} // namespace

TEST_F(IndexThreadTest, FirstRunBuildsFromTheBinDirectoriesThenAddsTheQuery)
{
	Program("boot/beos/bin/alpha");
	Program("boot/beos/bin/beta");
	Program("boot/beos/bin/gamma");
	fSandbox.Symlink("../../../beos/bin/beta", "boot/home/config/bin/beta-link");
	fSandbox.Symlink(fSandbox.Path("boot/beos/bin/beta"), "boot/home/config/bin/beta-again");
	fSandbox.Symlink("nowhere", "boot/home/config/bin/dangling");
	Program("boot/home/config/bin/delta");
	Application("boot/apps/Editor");
	Application("boot/home/config/add-ons/Direct");
	Application("boot/home/config/add-ons/deeper/Nested");
	Application("boot/beos/servers/Server");
	Application("boot/beos/bin/gamma"); // a program that is also an application

	QueryGate::Set(false);
	sNextQueryResult = QueryGate::Next;
	ExeBox::InitializeAutocompletion();
	ASSERT_GE(sThreadID, 0);

	// Links stand for themselves; the dangling one names nothing to run.
	// The index is in name order from the start, as every refresh leaves
	// it, so that the first day offers what every later one does.
	EXPECT_EQ(IndexPaths(),
		(std::vector<std::string>{"boot/beos/bin/alpha", "boot/beos/bin/beta",
			"boot/home/config/bin/beta-again", "boot/home/config/bin/beta-link",
			"boot/home/config/bin/delta", "boot/beos/bin/gamma"}));

	QueryGate::Set(true);
	WaitForIndexThread();
	EXPECT_EQ(sThreadID, -1);
	// The query's results, unresolved, are sorted in; only a file lying
	// directly in an add-ons directory is passed over. Of the two entries
	// of gamma, the bin directory's comes first.
	const std::vector<std::string> queried = IndexPaths();
	EXPECT_EQ(queried,
		(std::vector<std::string>{"boot/apps/Editor", "boot/home/config/add-ons/deeper/Nested",
			"boot/beos/servers/Server", "boot/beos/bin/alpha", "boot/beos/bin/beta",
			"boot/home/config/bin/beta-again", "boot/home/config/bin/beta-link",
			"boot/home/config/bin/delta", "boot/beos/bin/gamma", "boot/beos/bin/gamma"}));
	EXPECT_EQ(SavedPaths(), queried);

	// The next start-up's refresh finds the same order.
	StartUp();
	EXPECT_EQ(IndexPaths(), queried);
}

TEST_F(IndexThreadTest, AQueryResultWithoutADirectoryIsFatal)
{
	Program("boot/beos/bin/alpha");
	fSandbox.WriteFile("boot/home/config/settings/Ombrel", "damaged");
	static int calls;
	calls = 0;
	sNextQueryResult = [](BQuery*, entry_ref* ref) -> status_t {
		*ref = calls++ == 0 ? entry_ref(1, 2, "good") : entry_ref(1, -1, "bad");
		return B_OK;
	};
	testing::internal::CaptureStderr();
	ExeBox::InitializeAutocompletion();
	thread_id thread = sThreadID;
	status_t exitValue = 0;
	ASSERT_EQ(wait_for_thread(thread, &exitValue), B_OK);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "FATAL : Query returned invalid ref!\n");
	EXPECT_EQ(exitValue, -1);
	EXPECT_EQ(sThreadID, thread);
	EXPECT_EQ(fSandbox.ReadFile("boot/home/config/settings/Ombrel"), "damaged");
	ASSERT_EQ(sPathData->CountItems(), 2);
	EXPECT_STREQ(sPathData->ItemAt(1)->name, "good");
	sThreadID = -1;
}

TEST_F(IndexThreadTest, RefreshRemovesTheGoneAddsTheNewSortsAndSaves)
{
	for (const char* name : {"keep", "gone1", "gone2", "Zed", "twice", "gone3"})
		Program(std::string("boot/beos/bin/") + name);
	Application("boot/home/config/add-ons/Tool");
	Application("boot/beos/servers/Daemon");
	// The index a first run left: in discovery order, one file twice, and
	// two applications whose paths a refresh would not take as newcomers.
	SaveIndexOf({"boot/beos/bin/keep", "boot/beos/bin/gone1", "boot/beos/bin/gone2",
		"boot/beos/bin/Zed", "boot/beos/bin/twice", "boot/beos/bin/twice",
		"boot/home/config/add-ons/Tool", "boot/beos/servers/Daemon", "boot/beos/bin/gone3"});
	ASSERT_FALSE(HasFatalFailure());

	for (const char* name : {"gone1", "gone2", "gone3"})
		ASSERT_EQ(unlink(fSandbox.Path(std::string("boot/beos/bin/") + name).c_str()), 0);
	Program("boot/home/config/bin/new1");
	Program("boot/home/config/bin/Anew");
	Application("boot/apps/Viewer");
	Application("boot/home/config/add-ons/NewTool"); // not a newcomer: add-ons
	Application("boot/beos/servers/NewDaemon");      // not a newcomer: servers
	Application("boot/beos/bin/keep");               // gathered twice, indexed once

	// An entry the window's thread matched before the refresh removes it
	// stays readable after (the address sanitizer build sees one freed).
	// The lock held across the start keeps the refresh from going first.
	entry_ref* matched = nullptr;
	sPathDataLock.Lock();
	ExeBox::InitializeAutocompletion();
	for (int32 i = 0; i < sPathData->CountItems(); i++) {
		if (strcmp(sPathData->ItemAt(i)->name, "gone2") == 0)
			matched = sPathData->ItemAt(i);
	}
	sPathDataLock.Unlock();
	ASSERT_NE(matched, nullptr);
	WaitForIndexThread();
	EXPECT_EQ(sPathData->IndexOf(matched), -1);
	EXPECT_STREQ(matched->name, "gone2");
	const std::vector<std::string> expected
		= {"boot/home/config/bin/Anew", "boot/beos/servers/Daemon", "boot/home/config/add-ons/Tool",
			"boot/apps/Viewer", "boot/beos/bin/Zed", "boot/beos/bin/keep", "boot/beos/bin/keep",
			"boot/home/config/bin/new1", "boot/beos/bin/twice", "boot/beos/bin/twice"};
	EXPECT_EQ(IndexPaths(), expected);
	EXPECT_EQ(SavedPaths(), expected);
	EXPECT_EQ(sThreadID, -1);

	// A second refresh finds everything in place and changes nothing.
	StartUp();
	EXPECT_EQ(IndexPaths(), expected);
}

TEST_F(IndexThreadTest, SettingsWithoutRefsIsALaterRun)
{
	Program("boot/beos/bin/b");
	Program("boot/beos/bin/a");
	BMessage empty;
	BFile file(
		fSandbox.Path("boot/home/config/settings/Ombrel").c_str(), B_READ_WRITE | B_CREATE_FILE);
	ASSERT_EQ(empty.Flatten(&file), B_OK);
	file.Unset();

	ExeBox::InitializeAutocompletion();
	EXPECT_EQ(sPathData->CountItems(), 0); // no first-run scan
	WaitForIndexThread();
	EXPECT_EQ(IndexPaths(), (std::vector<std::string>{"boot/beos/bin/a", "boot/beos/bin/b"}));
}

TEST_F(IndexThreadTest, LookupsDuringARefreshSeeAConsistentIndex)
{
	// 20,000 programs, half of them gone by the time the refresh runs.
	std::vector<std::string> programs;
	for (int i = 0; i < 20000; i++) {
		programs.push_back("boot/beos/bin/p" + std::to_string(i));
		Program(programs.back());
	}
	SaveIndexOf(programs);
	ASSERT_FALSE(HasFatalFailure());
	for (int i = 0; i < 20000; i += 2)
		unlink(fSandbox.Path("boot/beos/bin/p" + std::to_string(i)).c_str());

	std::atomic<bool> done{false};
	std::atomic<int> lookups{0}, misses{0};
	ExeBox::InitializeAutocompletion();
	std::thread reader([&] {
		while (!done) {
			entry_ref* match = FindIndexMatch("p1");
			if (match == nullptr || strncmp(match->name, "p1", 2) != 0)
				misses++;
			lookups++;
		}
	});
	WaitForIndexThread();
	done = true;
	reader.join();
	EXPECT_GT(lookups.load(), 0);
	EXPECT_EQ(misses.load(), 0);
	EXPECT_EQ(sPathData->CountItems(), 10000);
}

namespace {

struct LinkLayout {
	const char* name;
	// Each "path" is a program, each "path>target" a link to target.
	std::vector<std::string> files;
	// The bin directories on PATH, in order, before the system's own.
	std::vector<const char*> searchPath;
	// The index, as paths, in name order.
	std::vector<std::string> indexed;
	// A name typed, and the file that Enter runs for it (null: none).
	const char* typed;
	const char* runs;
};

void PrintTo(const LinkLayout& layout, std::ostream* out)
{
	*out << layout.name;
}

#define BEOS "boot/beos/bin/"
#define COMMON "boot/home/config/bin/"

const LinkLayout kLinkLayouts[] = {
	{"LinkAndTargetNamedUnlike", {BEOS "vim.basic", BEOS "vi>vim.basic", BEOS "viewres"}, {},
		{BEOS "vi", BEOS "viewres", BEOS "vim.basic"}, "vi", BEOS "vi"},
	{"TwoLinksToOneTarget",
		{BEOS "python3.11", BEOS "python3>python3.11", COMMON "py>../../../beos/bin/python3.11"},
		{}, {COMMON "py", BEOS "python3", BEOS "python3.11"}, "python3", BEOS "python3"},
	{"DanglingLink", {BEOS "sh", COMMON "shx>nowhere"}, {}, {BEOS "sh"}, "shx", nullptr},
	{"OneNameInBothUsersFirstOnPath", {BEOS "tool", COMMON "tool"}, {COMMON, BEOS}, {COMMON "tool"},
		"tool", COMMON "tool"},
	{"OneNameInBothSystemsFirstOnPath", {BEOS "tool", COMMON "tool"}, {BEOS, COMMON}, {BEOS "tool"},
		"tool", BEOS "tool"},
	{"OneNameInBothOnlyUsersOnPath", {BEOS "tool", COMMON "tool"}, {COMMON}, {COMMON "tool"},
		"tool", COMMON "tool"},
	{"OneNameInBothNeitherOnPath", {BEOS "tool", COMMON "tool"}, {}, {BEOS "tool"}, "tool",
		BEOS "tool"},
};

#undef BEOS
#undef COMMON

class LinkLayoutTest : public IndexThreadTest, public testing::WithParamInterface<LinkLayout> {
protected:
	void SetUp() override
	{
		const LinkLayout& layout = GetParam();
		std::string searchPath;
		for (const char* directory : layout.searchPath)
			searchPath += fSandbox.Path(directory) + ":";
		fEnvironment.Set("PATH", (searchPath + "/usr/bin:/bin").c_str());
		for (const std::string& file : layout.files) {
			const size_t arrow = file.find('>');
			if (arrow == std::string::npos)
				Program(file);
			else
				fSandbox.Symlink(file.substr(arrow + 1), file.substr(0, arrow));
		}
	}

	// What the first run and every later one must give.
	void ExpectIndexAndLaunch()
	{
		const LinkLayout& layout = GetParam();
		EXPECT_EQ(SortedIndexPaths(), layout.indexed);
		const entry_ref* named = FindWholeNameMatch(layout.typed);
		EXPECT_EQ(named != nullptr ? PathOf(named) : "", layout.runs != nullptr ? layout.runs : "");
		// Typed, the name is offered as it stands, with no tail.
		const entry_ref* offered = FindIndexMatch(layout.typed);
		EXPECT_STREQ(offered != nullptr ? offered->name : nullptr,
			layout.runs != nullptr ? layout.typed : nullptr);
	}

	ScopedEnvironment fEnvironment;
};

} // namespace

TEST_P(LinkLayoutTest, NamesAreTheShellsAndEnterRunsWhatTheShellRuns)
{
	StartUp();
	{
		SCOPED_TRACE("first run");
		ExpectIndexAndLaunch();
	}
	StartUp();
	SCOPED_TRACE("refresh");
	ExpectIndexAndLaunch();
}

INSTANTIATE_TEST_SUITE_P(Layouts, LinkLayoutTest, testing::ValuesIn(kLinkLayouts),
	[](const testing::TestParamInfo<LinkLayout>& info) {
		return std::string(info.param.name);
	});

// An index from before: the link's target under the target's name, a file
// another directory now comes before, and a link whose target went since.
TEST_F(IndexThreadTest, RefreshDropsWhatTheShellNoLongerRunsAndAddsTheLinks)
{
	ScopedEnvironment environment;
	environment.Set("PATH",
		(fSandbox.Path("boot/home/config/bin") + ":" + fSandbox.Path("boot/beos/bin")).c_str());
	Program("boot/beos/bin/vim.basic");
	Program("boot/beos/bin/tool");
	Program("boot/beos/bin/old");
	fSandbox.Symlink("old", "boot/home/config/bin/was");
	SaveIndexOf({"boot/beos/bin/vim.basic", "boot/beos/bin/tool", "boot/home/config/bin/was"});
	ASSERT_FALSE(HasFatalFailure());

	fSandbox.Symlink("vim.basic", "boot/beos/bin/vi");
	Program("boot/home/config/bin/tool");
	ASSERT_EQ(unlink(fSandbox.Path("boot/beos/bin/old").c_str()), 0);
	StartUp();
	EXPECT_EQ(SortedIndexPaths(),
		(std::vector<std::string>{
			"boot/home/config/bin/tool", "boot/beos/bin/vi", "boot/beos/bin/vim.basic"}));
}
