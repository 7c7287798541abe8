#include "OS.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <dirent.h>
#include <fstream>
#include <future>
#include <memory>
#include <pthread.h>
#include <sys/resource.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "WaitFor.h"

namespace {

// wait_for_thread, on a thread of its own: a wait that must return turns
// into a test failure instead of a hung test when it does not. The bound
// only tells a hang from a return; it says nothing about speed. Fails too
// on another status than the one expected.
testing::AssertionResult WaitGives(status_t expected, thread_id thread, status_t* exitValue)
{
	auto wait = std::make_shared<std::packaged_task<status_t()>>([=] {
		return wait_for_thread(thread, exitValue);
	});
	std::future<status_t> future = wait->get_future();
	std::thread([wait] {
		(*wait)();
	}).detach();
	if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
		return testing::AssertionFailure() << "the wait for thread " << thread << " hangs";
	const status_t result = future.get();
	if (result != expected)
		return testing::AssertionFailure()
			<< "the wait for thread " << thread << " gave " << result << ", not " << expected;
	return testing::AssertionSuccess();
}

int32 ReturnData(void* data)
{
	// The pointer is the number itself, not an address. Narrowing it through intptr_t gives back
	// the int32 that was widened by the caller, sign included: -1 stays -1.
	return (int32)(intptr_t)data;
}

int32 SetFlag(void* data)
{
	static_cast<std::atomic<bool>*>(data)->store(true);
	return 0;
}

std::string ReadLine(const std::string& path)
{
	std::ifstream in(path);
	std::string line;
	std::getline(in, line);
	return line;
}

// The names of all threads of the process, as the system shows them.
std::multiset<std::string> TaskNames()
{
	std::multiset<std::string> names;
	DIR* tasks = opendir("/proc/self/task");
	if (tasks == nullptr)
		return names;
	while (dirent* entry = readdir(tasks)) {
		// Skips "." and ".."; the other entries are named after thread ids.
		if (entry->d_name[0] != '.')
			names.insert(ReadLine(std::string("/proc/self/task/") + entry->d_name + "/comm"));
	}
	closedir(tasks);
	return names;
}

TEST(ThreadTest, SpawnedThreadWaitsForItsResume)
{
	std::atomic<bool> ran{false};
	thread_id thread = spawn_thread(SetFlag, "suspended", B_NORMAL_PRIORITY, &ran);
	ASSERT_GT(thread, 0);
	// Given the time to show it, the thread does not run.
	EXPECT_FALSE(WaitFor(
		[&] {
			return ran.load();
		},
		std::chrono::milliseconds(50)));

	EXPECT_EQ(B_OK, resume_thread(thread));
	status_t exitValue = -1;
	EXPECT_EQ(B_OK, wait_for_thread(thread, &exitValue));
	EXPECT_TRUE(ran);
	EXPECT_EQ(0, exitValue);
	// Running or ended: there is nothing left to resume.
	EXPECT_LT(resume_thread(thread), B_OK);
}

TEST(ThreadTest, WaitGivesTheExitCode)
{
	for (int32 code : {0, 1, 42, -1, (int32)B_BAD_VALUE, INT32_MAX, INT32_MIN}) {
		SCOPED_TRACE(code);
		thread_id thread
			= spawn_thread(ReturnData, "exit", B_NORMAL_PRIORITY, (void*)(intptr_t)code);
		ASSERT_GT(thread, 0);
		ASSERT_EQ(B_OK, resume_thread(thread));
		status_t exitValue = ~code;
		EXPECT_EQ(B_OK, wait_for_thread(thread, &exitValue));
		EXPECT_EQ(code, exitValue);
		// Again, on the thread that has ended: at once, the same code.
		status_t again = ~code;
		ASSERT_TRUE(WaitGives(B_OK, thread, &again));
		EXPECT_EQ(code, again);
		// The exit code is optional.
		EXPECT_EQ(B_OK, wait_for_thread(thread, nullptr));
	}
}

TEST(ThreadTest, WaitOnASuspendedThreadResumesIt)
{
	thread_id thread
		= spawn_thread(ReturnData, "never resumed", B_NORMAL_PRIORITY, (void*)(intptr_t)5);
	ASSERT_GT(thread, 0);
	status_t exitValue = 0;
	ASSERT_TRUE(WaitGives(B_OK, thread, &exitValue));
	EXPECT_EQ(5, exitValue);
	EXPECT_LT(resume_thread(thread), B_OK);
}

struct Gate {
	std::promise<void> open;
	// Initialised from open, so it must be declared after it. Once the promise is set the gate
	// stays open, and a thread that arrives late passes straight through.
	std::shared_future<void> opened = open.get_future().share();
};

int32 WaitAtGate(void* data)
{
	static_cast<Gate*>(data)->opened.wait();
	return 77;
}

int32 WaitForThreadInData(void* data)
{
	status_t exitValue = 0;
	status_t result = wait_for_thread((thread_id)(intptr_t)data, &exitValue);
	// Folds both outcomes into one number: the awaited thread's exit code, or the error if the
	// wait failed. A failed wait then shows up in the test as something other than 77.
	return result == B_OK ? exitValue : result;
}

// The waiters on one thread, counted as they begin their wait and as it
// ends.
struct Waiters {
	thread_id thread;
	std::atomic<int> waiting{0};
	std::atomic<int> returned{0};
};

int32 CountedWait(void* data)
{
	Waiters* waiters = static_cast<Waiters*>(data);
	waiters->waiting++;
	const int32 result = WaitForThreadInData((void*)(intptr_t)waiters->thread);
	waiters->returned++;
	return result;
}

TEST(ThreadTest, SeveralWaitersAllGetTheExitCode)
{
	Gate gate;
	thread_id thread = spawn_thread(WaitAtGate, "gated", B_NORMAL_PRIORITY, &gate);
	ASSERT_GT(thread, 0);
	ASSERT_EQ(B_OK, resume_thread(thread));

	// Waiters of both kinds: threads of the kit and threads it did not make.
	const int kWaiters = 4;
	Waiters waiters;
	waiters.thread = thread;
	std::vector<thread_id> kitWaiters;
	for (int i = 0; i < kWaiters; i++) {
		kitWaiters.push_back(spawn_thread(CountedWait, "waiter", B_NORMAL_PRIORITY, &waiters));
		ASSERT_GT(kitWaiters.back(), 0);
		ASSERT_EQ(B_OK, resume_thread(kitWaiters.back()));
	}
	std::vector<std::future<status_t>> otherWaiters;
	for (int i = 0; i < kWaiters; i++) {
		otherWaiters.push_back(std::async(std::launch::async, [&waiters] {
			return CountedWait(&waiters);
		}));
	}
	// All of them wait, and none is let go while the thread runs.
	EXPECT_TRUE(WaitFor([&] {
		return waiters.waiting == 2 * kWaiters;
	}));
	EXPECT_FALSE(WaitFor(
		[&] {
			return waiters.returned > 0;
		},
		std::chrono::milliseconds(50)));
	gate.open.set_value();

	for (thread_id waiter : kitWaiters) {
		status_t exitValue = 0;
		ASSERT_TRUE(WaitGives(B_OK, waiter, &exitValue));
		EXPECT_EQ(77, exitValue);
	}
	for (std::future<status_t>& waiter : otherWaiters) {
		ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::seconds(30)));
		EXPECT_EQ(77, waiter.get());
	}
}

TEST(ThreadTest, UnknownIdsAreRefused)
{
	thread_id known = spawn_thread(ReturnData, "known", B_NORMAL_PRIORITY, nullptr);
	ASSERT_GT(known, 0);
	ASSERT_EQ(B_OK, wait_for_thread(known, nullptr));

	// The main thread has an id of its own, but the kit did not make it.
	const thread_id kUnknown[] = {-1, 0, INT32_MIN, INT32_MAX, known + 1000, find_thread(nullptr)};
	for (thread_id id : kUnknown) {
		SCOPED_TRACE(id);
		status_t exitValue = 12345;
		ASSERT_TRUE(WaitGives(B_BAD_THREAD_ID, id, &exitValue));
		EXPECT_EQ(12345, exitValue);
		EXPECT_EQ(B_BAD_THREAD_ID, resume_thread(id));
	}
}

int32 WaitForItself(void*)
{
	// The refusal becomes this thread's exit code, which is how the test gets to see it.
	return wait_for_thread(find_thread(nullptr), nullptr);
}

TEST(ThreadTest, WaitForItselfIsRefusedNotAHang)
{
	thread_id thread = spawn_thread(WaitForItself, "self", B_NORMAL_PRIORITY, nullptr);
	ASSERT_GT(thread, 0);
	status_t exitValue = B_OK;
	ASSERT_TRUE(WaitGives(B_OK, thread, &exitValue));
	EXPECT_EQ(B_DONT_DO_THAT, exitValue);
}

TEST(ThreadTest, SpawnWithoutAFunctionFails)
{
	EXPECT_EQ(B_BAD_VALUE, spawn_thread(nullptr, "nothing", B_NORMAL_PRIORITY, nullptr));
}

struct NameSeen {
	std::string byPthread;
	std::string byProc;
};

int32 ReadOwnName(void* data)
{
	NameSeen* seen = static_cast<NameSeen*>(data);
	char name[64] = {};
	pthread_getname_np(pthread_self(), name, sizeof(name));
	seen->byPthread = name;
	seen->byProc = ReadLine("/proc/self/task/" + std::to_string(gettid()) + "/comm");
	return 0;
}

TEST(ThreadTest, NameIsVisibleToTheSystem)
{
	struct Case {
		const char* name;
		const char* shown;
	};
	// The limit is 15 bytes, and \xC3\xA9 is one character of two bytes. After 14 bytes it would
	// end at 16, so it is dropped whole; after 13 it ends at exactly 15 and stays. A null name is
	// shown as "thread".
	const Case kCases[] = {
		{"querythread", "querythread"},
		{"updatethread", "updatethread"},
		{"fifteen-letters", "fifteen-letters"},
		// Linux keeps 15 bytes; a cut never splits a character.
		{"a name of twenty bytes", "a name of twent"},
		{"fourteen bytes\xC3\xA9", "fourteen bytes"},
		{"thirteen byte\xC3\xA9", "thirteen byte\xC3\xA9"},
		{nullptr, "thread"},
	};
	for (const Case& c : kCases) {
		// Traces the expected name because c.name is null in the last case.
		SCOPED_TRACE(c.shown);
		NameSeen seen;
		thread_id thread = spawn_thread(ReadOwnName, c.name, B_NORMAL_PRIORITY, &seen);
		ASSERT_GT(thread, 0);
		// Named while still suspended.
		EXPECT_EQ(1u, TaskNames().count(c.shown));
		ASSERT_EQ(B_OK, resume_thread(thread));
		ASSERT_EQ(B_OK, wait_for_thread(thread, nullptr));
		EXPECT_EQ(c.shown, seen.byPthread);
		EXPECT_EQ(c.shown, seen.byProc);
	}
}

int32 ReportOwnId(void* data)
{
	return find_thread(nullptr) == *static_cast<thread_id*>(data) ? 1 : 0;
}

int32 ReturnOwnId(void*)
{
	return find_thread(nullptr);
}

TEST(ThreadTest, FindThreadGivesEachThreadItsOwnId)
{
	thread_id main = find_thread(nullptr);
	EXPECT_GT(main, 0);
	EXPECT_EQ(main, find_thread(nullptr));

	// A kit thread sees the id that spawn_thread gave out.
	thread_id own = 0;
	thread_id thread = spawn_thread(ReportOwnId, "own id", B_NORMAL_PRIORITY, &own);
	ASSERT_GT(thread, 0);
	// Written while the thread is still suspended. It reads own only after the resume, so the two
	// accesses cannot overlap.
	own = thread;
	ASSERT_EQ(B_OK, resume_thread(thread));
	status_t matched = 0;
	ASSERT_EQ(B_OK, wait_for_thread(thread, &matched));
	EXPECT_EQ(1, matched);

	// insert().second is false for a repeated id, so this also checks that ids of threads already
	// ended do not come back during the loop. Threads made by std::thread must get distinct ids
	// too.
	std::set<thread_id> ids = {main};
	for (int i = 0; i < 3; i++) {
		thread_id kit = spawn_thread(ReturnOwnId, "id", B_NORMAL_PRIORITY, nullptr);
		ASSERT_GT(kit, 0);
		status_t id = 0;
		ASSERT_EQ(B_OK, wait_for_thread(kit, &id));
		EXPECT_TRUE(ids.insert(id).second) << id;
		thread_id other = 0;
		std::thread([&] {
			other = find_thread(nullptr);
		}).join();
		EXPECT_GT(other, 0);
		EXPECT_TRUE(ids.insert(other).second) << other;
	}
}

TEST(ThreadTest, FindThreadByName)
{
	Gate gate;
	thread_id thread = spawn_thread(WaitAtGate, "findable", B_NORMAL_PRIORITY, &gate);
	ASSERT_GT(thread, 0);
	EXPECT_EQ(thread, find_thread("findable"));
	// The name is looked up suspended, then resumed, then ended. The gate keeps the thread from
	// ending before the second lookup.
	ASSERT_EQ(B_OK, resume_thread(thread));
	EXPECT_EQ(thread, find_thread("findable"));
	gate.open.set_value();
	ASSERT_EQ(B_OK, wait_for_thread(thread, nullptr));
	EXPECT_EQ(B_NAME_NOT_FOUND, find_thread("findable"));
	EXPECT_EQ(B_NAME_NOT_FOUND, find_thread("no such thread"));
}

// A bounded wait gives up on a thread that has not ended, which goes on
// undisturbed and can be waited for again; a suspended one is let go.
TEST(ThreadTest, ABoundedWaitGivesUpOnAThreadStillRunning)
{
	Gate gate;
	thread_id thread = spawn_thread(WaitAtGate, "bounded", B_NORMAL_PRIORITY, &gate);
	ASSERT_GT(thread, 0);
	status_t exitValue = 0;
	for (bigtime_t timeout : {bigtime_t(0), bigtime_t(-5), bigtime_t(20000)}) {
		SCOPED_TRACE(timeout);
		EXPECT_EQ(
			B_TIMED_OUT, wait_for_thread_etc(thread, B_RELATIVE_TIMEOUT, timeout, &exitValue));
		EXPECT_EQ(exitValue, 0);
	}
	EXPECT_EQ(B_BAD_THREAD_ID, resume_thread(thread)) << "the timed wait left it suspended";
	gate.open.set_value();
	EXPECT_EQ(B_OK, wait_for_thread_etc(thread, B_RELATIVE_TIMEOUT, 30000000, &exitValue));
	EXPECT_EQ(exitValue, 77);
	EXPECT_EQ(B_OK, wait_for_thread_etc(thread, B_RELATIVE_TIMEOUT, 0, &exitValue));
	EXPECT_EQ(B_BAD_THREAD_ID, wait_for_thread_etc(-1, B_RELATIVE_TIMEOUT, 0, nullptr));
}

// Spawns a thread with no address space left for its stack, and ends the
// process with 0 when spawning failed with a status: 2 when no limit could
// be set, 3 when it threw, 4 when a thread was made.
[[noreturn]] void SpawnWithoutRoomForAStack()
{
	std::ifstream status("/proc/self/status");
	long kilobytes = 0;
	for (std::string line; std::getline(status, line);) {
		if (line.compare(0, 7, "VmSize:") == 0)
			kilobytes = strtol(line.c_str() + 7, nullptr, 10);
	}
	// A megabyte more than in use: less than any thread's stack.
	struct rlimit limit = {rlim_t(kilobytes + 1024) * 1024, RLIM_INFINITY};
	if (kilobytes == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
		_exit(2);
	thread_id thread = -1;
	try {
		thread = spawn_thread(ReturnData, "nostack", B_NORMAL_PRIORITY, nullptr);
	} catch (...) {
		_exit(3);
	}
	_exit(thread == B_NO_MORE_THREADS || thread == B_NO_MEMORY ? 0 : 4);
}

// Where the system makes no more threads, spawning fails with a status,
// never with an exception. In a fresh process of its own, which alone gets
// the limit and has no stacks of ended threads kept for reuse.
TEST(ThreadDeathTest, SpawnFailsWithAStatusWhenNoThreadCanBeMade)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(SpawnWithoutRoomForAStack(), testing::ExitedWithCode(0), "");
}

} // namespace
