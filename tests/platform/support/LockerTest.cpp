/*
 * Checks BLocker across threads: that IsLocked() answers for the calling thread and not for the
 * lock as a whole, that Lock() and Unlock() shut other threads out, and that BAutolock releases at
 * the end of its scope. Plain variables written by a helper thread are read after its join, which
 * makes the value visible to the test.
 */
#include "Locker.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

bool IsLockedInAnotherThread(const BLocker& locker)
{
	// Starts as true, so a false result can only come from the other thread's answer.
	bool locked = true;
	std::thread([&] {
		locked = locker.IsLocked();
	}).join();
	return locked;
}

TEST(LockerTest, IsLockedTellsWhetherTheCallingThreadHoldsIt)
{
	BLocker locker("index");
	EXPECT_FALSE(locker.IsLocked());

	EXPECT_TRUE(locker.Lock());
	EXPECT_TRUE(locker.IsLocked());
	EXPECT_FALSE(IsLockedInAnotherThread(locker));

	locker.Unlock();
	EXPECT_FALSE(locker.IsLocked());

	// Held by another thread: still not "locked" for this one.
	std::atomic<bool> held{false}, release{false};
	std::thread holder([&] {
		locker.Lock();
		held = true;
		while (!release)
			std::this_thread::yield();
		locker.Unlock();
	});
	// Waits until the holder owns the lock; a check made before that would prove nothing.
	while (!held)
		std::this_thread::yield();
	EXPECT_FALSE(locker.IsLocked());
	release = true;
	holder.join();
}

TEST(LockerTest, ExcludesOtherThreads)
{
	const int kThreads = 8;
	const int kRounds = 20000;
	BLocker locker;
	long counter = 0; // deliberately not atomic: the lock guards it
	std::atomic<int> inside{0};
	std::atomic<int> overlaps{0};

	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++) {
		threads.emplace_back([&] {
			for (int i = 0; i < kRounds; i++) {
				locker.Lock();
				// fetch_add returns the count before the addition, so a value other than 0 means
				// that another thread is between Lock() and Unlock().
				if (inside.fetch_add(1) != 0)
					overlaps++;
				counter++;
				inside.fetch_sub(1);
				locker.Unlock();
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();

	EXPECT_EQ(0, overlaps.load());
	EXPECT_EQ((long)kThreads * kRounds, counter);
}

TEST(LockerTest, AutolockHoldsForItsScope)
{
	BLocker locker;
	{
		BAutolock hold(locker);
		EXPECT_TRUE(locker.IsLocked());
	}
	EXPECT_FALSE(locker.IsLocked());
	// Released for real: another thread can take it.
	bool taken = false;
	std::thread([&] {
		taken = locker.Lock();
		locker.Unlock();
	}).join();
	EXPECT_TRUE(taken);
}

TEST(LockerTest, KeepsItsOwnCopyOfTheName)
{
	std::string name = "path data";
	BLocker locker(name.c_str());
	name.assign(name.size(), 'x');
	EXPECT_STREQ("path data", locker.Name());
	EXPECT_STREQ("", BLocker(nullptr).Name());
}

} // namespace
