/*
 * Pairs a mutex with its holder's thread id, which is written only while the mutex is held.
 */
#include "Locker.h"

bool BLocker::Lock()
{
	fMutex.lock();
	fOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
	return true;
}

void BLocker::Unlock()
{
	// Cleared before unlocking, or it could wipe out the next holder's id.
	fOwner.store(std::thread::id(), std::memory_order_relaxed);
	fMutex.unlock();
}

bool BLocker::IsLocked() const
{
	return fOwner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}
