#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "MessageQueue.h"
#include "OS.h"

class BLooper;

namespace BPrivate {

// Targets a message may carry besides a handler's token (always positive).
enum : int32 {
	// The looper's preferred handler, or the looper itself.
	kPreferredTarget = -1,
	// Ends the loop at once, without asking QuitRequested.
	kQuitTarget = -2,
};

// LooperPort: the part of a looper that must outlive it: its queue, its
// lock and whether it still exists. Messengers reach it through the
// registry by id and hold it while they post, so a looper that quits under
// them leaves a closed port behind instead of freed memory. Any thread.
class LooperPort {
public:
	LooperPort(int32 id, BLooper* looper, int32 looperToken);
	LooperPort(const LooperPort&) = delete;
	LooperPort& operator=(const LooperPort&) = delete;

	int32 Id() const { return fId; }
	int32 LooperToken() const { return fLooperToken; }
	MessageQueue& Queue() { return fQueue; }
	// Null once the looper is gone.
	BLooper* Looper() const;
	// The thread that runs the loop, or -1.
	thread_id Thread() const { return fThread.load(std::memory_order_acquire); }
	void SetThread(thread_id thread) { fThread.store(thread, std::memory_order_release); }

	// The looper's lock, recursive for the thread that holds it. Lock
	// gives false once the looper is gone, except to the thread that holds
	// it while deleting the looper.
	bool Lock();
	void Unlock();
	// Gives up every level the calling thread holds.
	void UnlockAll();
	bool IsLocked() const { return fOwner.load() == std::this_thread::get_id(); }
	// The looper is being deleted: nobody gets the lock from now on, and
	// those waiting for it give up.
	void Kill();

private:
	const int32 fId;
	const int32 fLooperToken;
	MessageQueue fQueue;
	std::atomic<thread_id> fThread{-1};

	mutable std::mutex fStateLock;
	std::condition_variable fReleased;
	std::atomic<std::thread::id> fOwner{};
	int32 fCount = 0;
	bool fDead = false;
	BLooper* fLooper;
};

} // namespace BPrivate
