#include "MessageRunner.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "LooperTesting.h"
#include "OS.h"

namespace {

enum : uint32 { kTick = 'tick' };

// Counts the ticks it handles and when each came.
class TickLooper : public PingLooper {
public:
	void MessageReceived(BMessage* message) override
	{
		if (message->what != kTick) {
			PingLooper::MessageReceived(message);
			return;
		}
		std::lock_guard<std::mutex> guard(fLock);
		fTimes.push_back(system_time());
		fChanged.notify_all();
	}

	// Waits until `count` ticks have come; false after the timeout.
	bool WaitForTicks(size_t count, bigtime_t timeout = 5000000)
	{
		std::unique_lock<std::mutex> guard(fLock);
		return fChanged.wait_for(guard, std::chrono::microseconds(timeout), [&] {
			return fTimes.size() >= count;
		});
	}

	std::vector<bigtime_t> Times()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fTimes;
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<bigtime_t> fTimes;
};

} // namespace

TEST(MessageRunnerTest, RefusesWhatCannotBeSent)
{
	RunningLooper<TickLooper> looper;
	const BMessage tick(kTick);
	const struct {
		const char* name;
		const BMessage* message;
		bigtime_t interval;
		int32 count;
	} cases[] = {
		{"no message", nullptr, 1000, -1},
		{"no interval", &tick, 0, -1},
		{"a negative interval", &tick, -5, -1},
		{"no times to send", &tick, 1000, 0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		BMessageRunner runner(BMessenger(looper.Get()), c.message, c.interval, c.count);
		EXPECT_EQ(runner.InitCheck(), B_BAD_VALUE);
		EXPECT_EQ(runner.SetInterval(1000), B_BAD_VALUE);
	}
	looper.Sync();
	EXPECT_TRUE(looper->Times().empty());
}

TEST(MessageRunnerTest, SendsTheCountAtTheIntervalAndNoMore)
{
	RunningLooper<TickLooper> looper;
	const BMessage tick(kTick);
	const bigtime_t start = system_time();
	BMessageRunner runner(BMessenger(looper.Get()), &tick, 2000, 3);
	ASSERT_EQ(runner.InitCheck(), B_OK);
	ASSERT_TRUE(looper->WaitForTicks(3));
	const std::vector<bigtime_t> times = looper->Times();
	// Never early: each is sent a whole interval after the one before,
	// though a busy looper may handle them closer together.
	EXPECT_GE(times[0] - start, 2000);
	EXPECT_GE(times[2] - start, 3 * 2000);
	// The runner's thread has ended after the third: none comes later.
	EXPECT_FALSE(looper->WaitForTicks(4, 20000));
}

TEST(MessageRunnerTest, DeletingOrResettingPutsOffWhatWasDue)
{
	RunningLooper<TickLooper> looper;
	const BMessage tick(kTick);
	{
		BMessageRunner runner(BMessenger(looper.Get()), &tick, 60000000);
		ASSERT_EQ(runner.InitCheck(), B_OK);
		// A long wait made short, counted from now.
		const bigtime_t reset = system_time();
		ASSERT_EQ(runner.SetInterval(1000), B_OK);
		ASSERT_TRUE(looper->WaitForTicks(1));
		EXPECT_GE(looper->Times()[0] - reset, 1000);
	}
	// Deleted: its thread is gone, so nothing more is posted.
	looper.Sync();
	const size_t sent = looper->Times().size();
	EXPECT_FALSE(looper->WaitForTicks(sent + 1, 20000));
}
