#pragma once

#include <memory>

#include "Messenger.h"

class BHandler;
class BLooper;
class BMessage;

// BInvoker: something that sends a message of its own to a target when it
// is invoked (a button, a text control). It owns its message. Used on the
// thread of whatever looper it lives in.
class BInvoker {
public:
	BInvoker();
	// Takes the message (which may be null).
	BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper = nullptr);
	BInvoker(BMessage* message, BMessenger target);
	virtual ~BInvoker();
	BInvoker(const BInvoker&) = delete;
	BInvoker& operator=(const BInvoker&) = delete;

	// Takes the message and deletes the one it had.
	virtual status_t SetMessage(BMessage* message);
	BMessage* Message() const { return fMessage.get(); }
	// The message's code, or 0 without a message.
	uint32 Command() const;

	// The errors of the BMessenger constructor; the target is unset then.
	virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
	virtual status_t SetTarget(BMessenger messenger);
	BHandler* Target(BLooper** looper = nullptr) const;
	BMessenger Messenger() const { return fMessenger; }

	// Sends a copy of message, or of the invoker's own message when it is
	// null, with "when" (int64, system_time()) and, when the invoker is a
	// handler, "source" (a pointer to it) set afresh. B_BAD_VALUE without a
	// message; the messenger's errors otherwise.
	virtual status_t Invoke(BMessage* message = nullptr);

private:
	std::unique_ptr<BMessage> fMessage;
	BMessenger fMessenger;
};
