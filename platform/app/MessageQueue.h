#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "SupportDefs.h"

class BAppEventSource;
class BMessage;

namespace BPrivate {

// MessageQueue: a looper's queue of posted messages, first in, first out.
// It owns the messages in it. Any thread adds; the looper's thread alone
// takes. Closing it (when the looper ends) refuses further messages and
// deletes those still waiting, which answers their waiting senders.
class MessageQueue {
public:
	MessageQueue();
	~MessageQueue();
	MessageQueue(const MessageQueue&) = delete;
	MessageQueue& operator=(const MessageQueue&) = delete;

	// Takes the message; once closed, deletes it and gives B_BAD_PORT_ID.
	status_t AddMessage(std::unique_ptr<BMessage> message);
	// Waits for the next message; null once the queue is closed.
	std::unique_ptr<BMessage> NextMessage();
	// The next message, or null at once when there is none.
	std::unique_ptr<BMessage> TryNextMessage();
	void Close();
	bool IsClosed() const;
	// Woken on every message added; null for none. The waker must outlive
	// the queue or be taken away first.
	void SetWaker(BAppEventSource* waker);

private:
	std::unique_ptr<BMessage> TakeLocked();

	mutable std::mutex fLock;
	std::condition_variable fAdded;
	std::deque<std::unique_ptr<BMessage>> fMessages;
	// The queue's length, readable without the lock for the spin before
	// sleeping.
	std::atomic<size_t> fCount{0};
	int32 fSleepers = 0;
	bool fClosed = false;
	BAppEventSource* fWaker = nullptr;
};

} // namespace BPrivate
