#include "Application.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "AppEventSource.h"
#include "LooperTesting.h"
#include "OS.h"
#include "WaitFor.h"

namespace {

enum : uint32 {
	kSlow = 'slow',
	kNext = 'next',
	kAgree = 'agre',
	kEvent = 'evnt',
};

const char kSignature[] = "application/x-vnd.test-app";

// An application whose hooks the test supplies.
class TestApp : public BApplication {
public:
	// May stay empty: ReadyToRun then does nothing, and without received the messages go to
	// BApplication.
	std::function<void(TestApp*)> readyToRun;
	std::function<void(TestApp*, BMessage*)> received;

	TestApp() : BApplication(kSignature) {}
	void ReadyToRun() override
	{
		if (readyToRun)
			readyToRun(this);
	}
	void MessageReceived(BMessage* message) override
	{
		// B_QUIT_REQUESTED goes to the base class even when a hook is set, so that a test's hook
		// cannot swallow it.
		if (received && message->what != B_QUIT_REQUESTED)
			received(this, message);
		else
			BApplication::MessageReceived(message);
	}
};

// A looper whose last message, QuitRequested or deletion does what the
// test asks, and that reports its end in flags that outlive it.
class ScriptedLooper : public PingLooper {
public:
	std::function<void()> onSlow;
	std::function<void()> onQuitRequested;
	std::function<void()> onDelete;
	// Not owned: a flag of the test that must outlive the looper, as the destructor writes it
	// last.
	std::atomic<bool>* deleted;
	std::atomic<int32> asked{0};
	// Set by the test before Run() and after that by kAgree, in the looper's own message handling.
	bool agree = true;

	explicit ScriptedLooper(std::atomic<bool>* deletedFlag) : deleted(deletedFlag) {}
	~ScriptedLooper() override
	{
		// The hook comes before the flag, so a slow or blocking deletion keeps the flag false
		// until it is through. A Run() that returned too early would then be caught.
		if (onDelete)
			onDelete();
		*deleted = true;
	}
	bool QuitRequested() override
	{
		asked++;
		if (onQuitRequested)
			onQuitRequested();
		return agree;
	}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == kSlow && onSlow)
			onSlow();
		else if (message->what == kAgree)
			agree = true;
		else
			PingLooper::MessageReceived(message);
	}
};

// Stands in for the display: counts its waits and wakes, and runs work
// that other threads hand to the main thread, as taking a window off the
// screen does.
class FakeEventSource : public BAppEventSource {
public:
	std::function<void()> onFirstWait;
	// A plain counter, as it is touched inside WaitForEvents and read once Run() has returned.
	// wakes is atomic because a post from another thread may raise it.
	int32 waits = 0;
	std::atomic<int32> wakes{0};

	void WaitForEvents(bigtime_t timeout) override
	{
		if (waits++ == 0 && onFirstWait)
			onFirstWait();
		RunTasks();
		std::unique_lock<std::mutex> hold(fLock);
		// fWoken stays set until a wait uses it up, so a Wake() that came before the wait is not
		// lost, and a spurious wakeup does not end the wait.
		auto ready = [this] {
			return fWoken || !fTasks.empty();
		};
		// The infinite timeout needs its own branch: wait_for adds the duration to the current
		// time, which would overflow.
		if (timeout == B_INFINITE_TIMEOUT)
			fChanged.wait(hold, ready);
		else
			fChanged.wait_for(hold, std::chrono::microseconds(timeout), ready);
		fWoken = false;
		// RunTasks takes fLock itself, and a std::mutex cannot be locked twice by one thread.
		hold.unlock();
		RunTasks();
	}
	void Wake() override
	{
		wakes++;
		std::lock_guard<std::mutex> hold(fLock);
		// Set under fLock, so that it cannot fall between a waiter's check of the flag and its
		// sleep, where the notification would go unheard.
		fWoken = true;
		fChanged.notify_all();
	}
	// From any other thread: returns once the main thread ran the task.
	void RunOnMainThread(std::function<void()> task)
	{
		// Shared, because Open() may still be at work on the main thread when Wait() has returned
		// here and this function's own reference is gone.
		auto done = std::make_shared<Latch>();
		{
			std::lock_guard<std::mutex> hold(fLock);
			fTasks.push_back([task, done] {
				task();
				done->Open();
			});
		}
		fChanged.notify_all();
		// On the main thread itself this would wait for good, as tasks run only inside
		// WaitForEvents.
		done->Wait();
	}

private:
	void RunTasks()
	{
		while (true) {
			std::function<void()> task;
			{
				std::lock_guard<std::mutex> hold(fLock);
				if (fTasks.empty())
					return;
				task = std::move(fTasks.front());
				fTasks.pop_front();
			}
			// Run without fLock, so that the task may call Wake() and other threads may queue more
			// work meanwhile.
			task();
		}
	}

	std::mutex fLock;
	std::condition_variable fChanged;
	std::deque<std::function<void()>> fTasks;
	bool fWoken = false;
};

// The looper spends 200 ms in its destructor or in its last message, so a Run() that did not wait
// for it would return with deleted or slowDone still false.
TEST(ApplicationTest, RunReturnsOnlyOnceEveryOtherLooperHasEnded)
{
	enum Ending { kQuitRequested, kQuitOnMainThread, kQuitFromLooper };
	struct Case {
		const char* name;
		Ending ending;
		bool slowDeletion;
	};
	const Case kCases[] = {
		{"quit requested; the looper takes 200 ms to delete", kQuitRequested, true},
		{"Quit() on the main thread; its last message takes 200 ms", kQuitOnMainThread, false},
		{"Quit() from the looper's thread, which then takes 200 ms", kQuitFromLooper, false},
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		TestApp app;
		std::atomic<bool> deleted{false};
		std::atomic<bool> slowDone{false};
		ScriptedLooper* looper = new ScriptedLooper(&deleted);
		// The slowness is the case's own: it is what the ending must wait
		// out.
		if (test.slowDeletion)
			looper->onDelete = [] {
				snooze(200000);
			};
		looper->onSlow = [&slowDone, &test] {
			// The looper is already running, so this Quit() may come even before app.Run() is
			// called; the expectations are the same either way.
			if (test.ending == kQuitFromLooper)
				be_app->Quit();
			snooze(200000);
			slowDone = true;
		};
		looper->Run();
		if (!test.slowDeletion)
			looper->PostMessage(kSlow);
		// For kQuitFromLooper neither branch applies, as onSlow does the quitting.
		app.readyToRun = [&test](TestApp* self) {
			if (test.ending == kQuitRequested)
				self->PostMessage(B_QUIT_REQUESTED);
			else if (test.ending == kQuitOnMainThread)
				self->Quit();
		};

		// The application's loop runs on the calling thread, so Run() gives back that thread's id.
		EXPECT_EQ(app.Run(), find_thread(nullptr));
		EXPECT_TRUE(deleted);
		// kSlow is posted only where the deletion is not slow: the first case expects false, the
		// other two true.
		EXPECT_EQ(slowDone, !test.slowDeletion);
	}
}

// kNext is queued behind the quit request, so its arrival shows that the application went on after
// the refusal. Its hook makes the looper agree and asks again, which ends Run().
TEST(ApplicationTest, QuitRequestedAsksEveryLooperAndARefusalKeepsItRunning)
{
	TestApp app;
	std::atomic<bool> deleted{false};
	ScriptedLooper* refuser = new ScriptedLooper(&deleted);
	refuser->agree = false;
	refuser->Run();
	// Made while the looper lives, since the pointer may not be used once Run() has returned but
	// the messenger can still be asked.
	BMessenger refuserMessenger(refuser);
	bool survived = false;
	app.readyToRun = [](TestApp* self) {
		self->PostMessage(B_QUIT_REQUESTED);
		self->PostMessage(kNext);
	};
	app.received = [&](TestApp* self, BMessage* message) {
		if (message->what != kNext)
			return;
		survived = true;
		BMessage reply;
		// The reply is not read: waiting for it makes sure that agree is set before the second
		// quit request goes out.
		refuserMessenger.SendMessage(kAgree, &reply);
		self->PostMessage(B_QUIT_REQUESTED);
	};

	app.Run();
	EXPECT_TRUE(survived);
	EXPECT_TRUE(deleted);
	EXPECT_FALSE(refuserMessenger.IsValid());
}

// The event is sent from inside the first wait, so Run() has to leave the wait, dispatch kEvent
// and end on its Quit(). The counts are lower bounds, as the number of turns is not fixed.
TEST(ApplicationTest, WithAnEventSourceRunAlternatesAndPostsWakeIt)
{
	TestApp app;
	FakeEventSource source;
	app.SetEventSource(&source);
	bool gotEvent = false;
	// As the display does: an event from outside becomes a message.
	source.onFirstWait = [] {
		be_app_messenger.SendMessage(kEvent);
	};
	app.received = [&gotEvent](TestApp* self, BMessage* message) {
		if (message->what == kEvent) {
			gotEvent = true;
			self->Quit();
		}
	};

	app.Run();
	EXPECT_TRUE(gotEvent);
	EXPECT_GE(source.waits, 1);
	EXPECT_GE(source.wakes, 1);
}

TEST(ApplicationTest, TheMainThreadKeepsTheEventSourceRunningWhileItWaits)
{
	// A window that needs the main thread while the main thread waits for
	// it: in its QuitRequested (the application waits for the answer), or
	// in its deletion after the application quit without asking (Run()
	// waits for its thread).
	struct Case {
		const char* name;
		bool inQuitRequested;
	};
	const Case kCases[] = {
		{"while it answers QuitRequested", true},
		{"while it is deleted", false},
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		TestApp app;
		FakeEventSource source;
		app.SetEventSource(&source);
		std::atomic<bool> deleted{false};
		std::atomic<bool> ranOnMain{false};
		thread_id mainThread = find_thread(nullptr);
		ScriptedLooper* looper = new ScriptedLooper(&deleted);
		// The looper's thread blocks here until WaitForEvents runs the task. If the main thread
		// waited for the looper without serving its source, both would wait for ever.
		auto needMainThread = [&] {
			source.RunOnMainThread([&] {
				ranOnMain = find_thread(nullptr) == mainThread;
			});
		};
		if (test.inQuitRequested)
			looper->onQuitRequested = needMainThread;
		else
			looper->onDelete = needMainThread;
		looper->Run();
		app.readyToRun = [&test](TestApp* self) {
			if (test.inQuitRequested)
				self->PostMessage(B_QUIT_REQUESTED);
			else
				self->Quit();
		};

		app.Run();
		EXPECT_TRUE(ranOnMain);
		EXPECT_TRUE(deleted);
	}
}

TEST(ApplicationTest, WaitUntilRunningHoldsBackUntilRunStartsOrTheApplicationGoes)
{
	const bigtime_t kLong = 60000000;
	// A thread that waits long, and says when it is let go; given the time
	// to show it, it is held back.
	auto waiter = [kLong](std::atomic<bool>* released) {
		std::thread waiting([released, kLong] {
			BApplication::WaitUntilRunning(kLong);
			*released = true;
		});
		EXPECT_FALSE(WaitFor(
			[released] {
				return released->load();
			},
			std::chrono::milliseconds(50)));
		return waiting;
	};
	// With no application object there is nothing to wait for.
	const bigtime_t before = system_time();
	BApplication::WaitUntilRunning(kLong);
	EXPECT_LT(system_time() - before, kLong / 2);

	{
		TestApp app;
		std::atomic<bool> released{false};
		std::thread waiting = waiter(&released);
		// A bounded wait ends by itself.
		BApplication::WaitUntilRunning(1000);
		app.readyToRun = [&released](TestApp* self) {
			EXPECT_FALSE(released) << "released before ReadyToRun returned";
			self->PostMessage(kNext);
		};
		app.received = [&released](TestApp* self, BMessage*) {
			// Released by Run, well before the waiter's own time is up.
			EXPECT_TRUE(WaitFor([&] {
				return released.load();
			}));
			self->Quit();
		};
		app.Run();
		waiting.join();
	}

	// An application deleted without running releases its waiters too.
	auto app = std::make_unique<TestApp>();
	std::atomic<bool> released{false};
	std::thread waiting = waiter(&released);
	const bigtime_t deleted = system_time();
	app.reset();
	waiting.join();
	EXPECT_LT(system_time() - deleted, kLong / 2);
}

// Each application in the loop is destroyed at the end of its turn, which makes room for the next.
// One with a bad signature still exists and can be asked for its status, but never becomes be_app.
TEST(ApplicationTest, TheSignatureAndTheOneApplicationAreChecked)
{
	struct Case {
		const char* signature;
		status_t expected;
	};
	const Case kCases[] = {
		{kSignature, B_OK},
		{"Application/x-vnd.Mixed-Case", B_OK},
		{nullptr, B_BAD_VALUE},
		{"", B_BAD_VALUE},
		{"text/plain", B_BAD_VALUE},
		{"application/", B_BAD_VALUE},
		{"application/with space", B_BAD_VALUE},
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.signature != nullptr ? test.signature : "(null)");
		status_t status = B_ERROR;
		BApplication app(test.signature, &status);
		EXPECT_EQ(status, test.expected);
		EXPECT_EQ(app.InitCheck(), test.expected);
		EXPECT_EQ(be_app == &app, test.expected == B_OK);
		EXPECT_EQ(be_app_messenger.IsValid(), test.expected == B_OK);
		if (test.expected == B_OK) {
			EXPECT_STREQ(app.Signature(), test.signature);
		}
	}
	EXPECT_EQ(be_app, nullptr);
	EXPECT_FALSE(be_app_messenger.IsValid());

	BApplication first(kSignature);
	status_t status = B_ERROR;
	// Refused while the first lives, and it must not take be_app away from it.
	BApplication second(kSignature, &status);
	EXPECT_EQ(status, B_NOT_ALLOWED);
	EXPECT_EQ(be_app, &first);
}

TEST(ApplicationDeathTest, ABadSignatureEndsTheProcess)
{
	// This style runs the test binary anew for the child process instead of only forking, which
	// matters as the tests before this one start threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(BApplication("not a signature"), testing::ExitedWithCode(1), "not a signature");
}

// What the display openers below did; an opener is a plain function, as a
// backend's is.
struct OpenerRecord {
	int32 opened = 0;
	std::atomic<int32> wakes{0};
	bool deleted = false;
	thread_id thread = -1;
};
OpenerRecord sOpener;

class RecordedSource : public BAppEventSource {
public:
	~RecordedSource() override { sOpener.deleted = true; }
	void WaitForEvents(bigtime_t) override {}
	void Wake() override { sOpener.wakes++; }
};

status_t OpenRecordedSource(std::unique_ptr<BAppEventSource>* source, std::string*)
{
	sOpener.opened++;
	sOpener.thread = find_thread(nullptr);
	*source = std::make_unique<RecordedSource>();
	return B_OK;
}

status_t FailToOpen(std::unique_ptr<BAppEventSource>*, std::string* problem)
{
	sOpener.opened++;
	*problem = "cannot open the display :9 (nobody there)";
	return B_NO_INIT;
}

status_t FailWithoutAReason(std::unique_ptr<BAppEventSource>*, std::string*)
{
	return B_NO_MEMORY;
}

// Restores "no display" for the tests after, whatever the test did.
class OpenerTest : public testing::Test {
protected:
	void SetUp() override
	{
		sOpener.opened = 0;
		sOpener.wakes = 0;
		sOpener.deleted = false;
		sOpener.thread = -1;
	}
	void TearDown() override { BApplication::SetEventSourceOpener(nullptr); }
};

TEST_F(OpenerTest, TheChosenOpenerGivesEachApplicationItsOwnDisplay)
{
	BApplication::SetEventSourceOpener(&OpenRecordedSource);
	for (int32 round = 1; round <= 2; round++) {
		SCOPED_TRACE(round);
		{
			BApplication app(kSignature);
			ASSERT_EQ(app.InitCheck(), B_OK);
			EXPECT_EQ(sOpener.opened, round);
			EXPECT_EQ(sOpener.thread, find_thread(nullptr));
			// It is the application's event source: a message wakes it.
			const int32 wakes = sOpener.wakes;
			ASSERT_EQ(app.PostMessage(kNext), B_OK);
			EXPECT_GT(sOpener.wakes, wakes);
			EXPECT_FALSE(sOpener.deleted);
		}
		EXPECT_TRUE(sOpener.deleted);
		sOpener.deleted = false;
	}

	BApplication::SetEventSourceOpener(nullptr);
	BApplication app(kSignature);
	EXPECT_EQ(app.InitCheck(), B_OK);
	EXPECT_EQ(sOpener.opened, 2);
}

TEST_F(OpenerTest, AnOpenerThatFailsLeavesNoApplication)
{
	BApplication::SetEventSourceOpener(&FailToOpen);
	status_t status = B_OK;
	BApplication app(kSignature, &status);
	EXPECT_EQ(status, B_NO_INIT);
	EXPECT_EQ(app.InitCheck(), B_NO_INIT);
	EXPECT_EQ(sOpener.opened, 1);
	EXPECT_EQ(be_app, nullptr);
	EXPECT_FALSE(be_app_messenger.IsValid());
	EXPECT_EQ(app.Run(), B_NO_INIT);
}

TEST_F(OpenerTest, AnOpenerThatFailsEndsTheProcessWithOneLine)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	struct Case {
		BApplication::EventSourceOpener opener;
		const char* line;
	};
	// clang-format off
	const Case kCases[] = {
		{&FailToOpen, "^ApplicationTest: cannot open the display :9 \\(nobody there\\)\n$"},
		{&FailWithoutAReason, "^Cannot start the application \"application/x-vnd.test-app\": [^\n]+\n$"},
	};
	// clang-format on
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.line);
		BApplication::SetEventSourceOpener(test.opener);
		EXPECT_EXIT(BApplication{kSignature}, testing::ExitedWithCode(1), test.line);
	}
}

} // namespace
