#pragma once

// BLocker: a plain (non-recursive) lock. IsLocked() tells whether the
// calling thread holds it. Shared between threads; never copied.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class BLocker {
public:
	BLocker() = default;
	// The name is copied: callers often pass a string they build.
	explicit BLocker(const char* name) : fName(name != nullptr ? name : "") {}
	BLocker(const BLocker&) = delete;
	BLocker& operator=(const BLocker&) = delete;

	bool Lock();
	void Unlock();
	bool IsLocked() const;
	const char* Name() const { return fName.c_str(); }

private:
	std::string fName = "some BLocker";
	std::mutex fMutex;
	std::atomic<std::thread::id> fOwner{};
};

// Holds a BLocker for the life of a scope.
class BAutolock {
public:
	explicit BAutolock(BLocker& locker) : fLocker(locker) { fLocker.Lock(); }
	~BAutolock() { fLocker.Unlock(); }
	BAutolock(const BAutolock&) = delete;
	BAutolock& operator=(const BAutolock&) = delete;

private:
	BLocker& fLocker;
};
