#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "SupportDefs.h"

class BAppEventSource;
class BMessage;

namespace BPrivate {

// ReplySlot: where the answer to a synchronously sent message goes. Shared
// by the waiting sender and the message in flight, so that whichever of
// the two goes first, the other still finds it. The first reply counts;
// any thread delivers, the sender's thread waits.
class ReplySlot {
public:
	ReplySlot() = default;
	ReplySlot(const ReplySlot&) = delete;
	ReplySlot& operator=(const ReplySlot&) = delete;

	// False, and the reply is dropped, when an answer came already.
	bool Deliver(std::unique_ptr<BMessage> reply);
	bool IsAnswered() const { return fAnswered.load(std::memory_order_acquire); }
	// Moves the answer into reply once there is one; B_TIMED_OUT after
	// timeout microseconds. On the application's main thread it keeps the
	// event source running while it waits.
	status_t Wait(bigtime_t timeout, BMessage* reply);

private:
	std::mutex fLock;
	std::condition_variable fDelivered;
	std::atomic<bool> fAnswered{false};
	std::unique_ptr<BMessage> fReply;
	// The source the waiter runs meanwhile, woken by Deliver.
	BAppEventSource* fPump = nullptr;
};

} // namespace BPrivate
