#pragma once

// Helpers for tests of loopers: a looper run for the length of a test, and
// a latch that holds a looper's thread inside a handler until the test
// lets it go.

#include <condition_variable>
#include <mutex>
#include <utility>

#include <gtest/gtest.h>

#include "AppDefs.h"
#include "Looper.h"
#include "Message.h"
#include "Messenger.h"

// A command that every test looper answers, so that a synchronous send of
// it proves that all that was posted before has been handled.
enum : uint32 { kPing = 'ping' };

// Runs a new looper of type T and quits it at the end of the scope, unless
// the test quit it itself (Forget).
template <class T>
class RunningLooper {
public:
	template <class... Args>
	explicit RunningLooper(Args&&... args) : fLooper(new T(std::forward<Args>(args)...))
	{
		EXPECT_GE(fLooper->Run(), 0);
	}
	~RunningLooper()
	{
		if (fLooper != nullptr && fLooper->Lock())
			fLooper->Quit();
	}
	RunningLooper(const RunningLooper&) = delete;
	RunningLooper& operator=(const RunningLooper&) = delete;

	T* operator->() const { return fLooper; }
	T* Get() const { return fLooper; }
	void Forget() { fLooper = nullptr; }

	// Returns once everything posted before has been handled.
	void Sync() const
	{
		BMessage reply;
		ASSERT_EQ(BMessenger(fLooper).SendMessage(kPing, &reply), B_OK);
		ASSERT_EQ(reply.what, (uint32)B_REPLY);
	}

private:
	T* fLooper;
};

// A looper that answers kPing; the base for the tests' loopers.
class PingLooper : public BLooper {
public:
	explicit PingLooper(const char* name = "test looper") : BLooper(name) {}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == kPing) {
			message->SendReply(B_REPLY);
			return;
		}
		BLooper::MessageReceived(message);
	}
};

// One-shot gate: Wait() blocks until Open().
class Latch {
public:
	void Open()
	{
		{
			std::lock_guard<std::mutex> hold(fLock);
			fOpen = true;
		}
		fOpened.notify_all();
	}
	void Wait()
	{
		std::unique_lock<std::mutex> hold(fLock);
		fOpened.wait(hold, [this] {
			return fOpen;
		});
	}

private:
	std::mutex fLock;
	std::condition_variable fOpened;
	bool fOpen = false;
};
