#include "LooperPort.h"

namespace BPrivate {

LooperPort::LooperPort(int32 id, BLooper* looper, int32 looperToken)
	: fId(id), fLooperToken(looperToken), fLooper(looper)
{
}

BLooper* LooperPort::Looper() const
{
	std::lock_guard<std::mutex> hold(fStateLock);
	return fLooper;
}

bool LooperPort::Lock()
{
	std::thread::id self = std::this_thread::get_id();
	std::unique_lock<std::mutex> hold(fStateLock);
	if (fOwner.load() == self) {
		fCount++;
		return true;
	}
	fReleased.wait(hold, [this] {
		return fCount == 0 || fDead;
	});
	if (fDead)
		return false;
	fOwner.store(self);
	fCount = 1;
	return true;
}

// Unlock and UnlockAll notify with the mutex held: the moment the lock is
// free, the looper's thread may quit and free the port, but not before it
// has had the mutex, which a notify after the unlock would still touch.
void LooperPort::Unlock()
{
	std::lock_guard<std::mutex> hold(fStateLock);
	if (fOwner.load() != std::this_thread::get_id() || --fCount > 0)
		return;
	fOwner.store(std::thread::id());
	fReleased.notify_one();
}

void LooperPort::UnlockAll()
{
	std::lock_guard<std::mutex> hold(fStateLock);
	if (fOwner.load() != std::this_thread::get_id())
		return;
	fCount = 0;
	fOwner.store(std::thread::id());
	fReleased.notify_one();
}

void LooperPort::Kill()
{
	std::lock_guard<std::mutex> hold(fStateLock);
	fDead = true;
	fLooper = nullptr;
	fReleased.notify_all();
}

} // namespace BPrivate
