#include "MessageQueue.h"

#include "AppEventSource.h"
#include "Message.h"
#include "SpinWait.h"

namespace BPrivate {

MessageQueue::MessageQueue() = default;

MessageQueue::~MessageQueue()
{
	Close();
}

status_t MessageQueue::AddMessage(std::unique_ptr<BMessage> message)
{
	bool sleeping = false;
	{
		std::lock_guard<std::mutex> hold(fLock);
		if (!fClosed) {
			fMessages.push_back(std::move(message));
			fCount.store(fMessages.size(), std::memory_order_release);
			sleeping = fSleepers > 0;
			// Under the lock, so that SetWaker(nullptr) guarantees that no
			// call is still on its way to a source that is going away.
			if (fWaker != nullptr)
				fWaker->Wake();
		}
	}
	if (message != nullptr) {
		// Refused; deleted here, outside the lock, as deleting a message
		// may answer its waiting sender.
		message.reset();
		return B_BAD_PORT_ID;
	}
	if (sleeping)
		fAdded.notify_one();
	return B_OK;
}

std::unique_ptr<BMessage> MessageQueue::NextMessage()
{
	spin_until([this] {
		return fCount.load(std::memory_order_acquire) > 0;
	});
	std::unique_lock<std::mutex> hold(fLock);
	fSleepers++;
	fAdded.wait(hold, [this] {
		return !fMessages.empty() || fClosed;
	});
	fSleepers--;
	return TakeLocked();
}

std::unique_ptr<BMessage> MessageQueue::TryNextMessage()
{
	if (fCount.load(std::memory_order_acquire) == 0)
		return nullptr;
	std::lock_guard<std::mutex> hold(fLock);
	return TakeLocked();
}

std::unique_ptr<BMessage> MessageQueue::TakeLocked()
{
	if (fMessages.empty())
		return nullptr;
	std::unique_ptr<BMessage> message = std::move(fMessages.front());
	fMessages.pop_front();
	fCount.store(fMessages.size(), std::memory_order_release);
	return message;
}

void MessageQueue::Close()
{
	std::deque<std::unique_ptr<BMessage>> dropped;
	{
		std::lock_guard<std::mutex> hold(fLock);
		fClosed = true;
		fWaker = nullptr;
		dropped.swap(fMessages);
		fCount.store(0, std::memory_order_release);
	}
	fAdded.notify_all();
}

bool MessageQueue::IsClosed() const
{
	std::lock_guard<std::mutex> hold(fLock);
	return fClosed;
}

void MessageQueue::SetWaker(BAppEventSource* waker)
{
	std::lock_guard<std::mutex> hold(fLock);
	fWaker = fClosed ? nullptr : waker;
}

} // namespace BPrivate
