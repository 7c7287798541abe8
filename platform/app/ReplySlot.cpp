/*
 * Passes one reply from the thread that delivers it to the thread that waits. fLock guards fReply
 * and fPump, while fAnswered is set after fReply is stored and can be read without the lock. Wait
 * spins briefly, then sleeps or runs an event source until the answer or the deadline comes.
 */
#include "ReplySlot.h"

#include <chrono>

#include "AppEventSource.h"
#include "LooperRegistry.h"
#include "Message.h"
#include "OS.h"
#include "SpinWait.h"

namespace BPrivate {

bool ReplySlot::Deliver(std::unique_ptr<BMessage> reply)
{
	{
		std::lock_guard<std::mutex> hold(fLock);
		if (IsAnswered())
			return false;
		fReply = std::move(reply);
		fAnswered.store(true, std::memory_order_release);
		// Under the lock: the waiter takes fPump away under it before it
		// returns, so the source is still there.
		if (fPump != nullptr)
			fPump->Wake();
	}
	fDelivered.notify_all();
	return true;
}

status_t ReplySlot::Wait(bigtime_t timeout, BMessage* reply)
{
	bigtime_t start = system_time();
	// Comparing by subtraction keeps start + timeout from overflowing. A zero or negative timeout
	// makes the deadline start itself, so Wait only checks for an answer.
	bigtime_t deadline = timeout >= B_INFINITE_TIMEOUT - start
		? B_INFINITE_TIMEOUT
		: start + (timeout > 0 ? timeout : 0);
	if (timeout > 0)
		spin_until([this] {
			return IsAnswered();
		});

	BAppEventSource* pump = IsAnswered() ? nullptr : LooperRegistry::Default().SourceToPump();
	std::unique_lock<std::mutex> hold(fLock);
	fPump = pump;
	while (!IsAnswered()) {
		bigtime_t now = system_time();
		if (now >= deadline)
			break;
		if (pump != nullptr) {
			// Deliver needs fLock to store the reply, so holding it while the source runs would
			// keep the answer out.
			hold.unlock();
			pump->WaitForEvents(
				deadline == B_INFINITE_TIMEOUT ? B_INFINITE_TIMEOUT : deadline - now);
			hold.lock();
		} else if (deadline == B_INFINITE_TIMEOUT) {
			fDelivered.wait(hold);
		} else {
			fDelivered.wait_for(hold, std::chrono::microseconds(deadline - now));
		}
	}
	fPump = nullptr;
	if (!IsAnswered())
		return B_TIMED_OUT;
	*reply = std::move(*fReply);
	return B_OK;
}

} // namespace BPrivate
