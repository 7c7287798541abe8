#pragma once

#include <memory>

#include "OS.h"

class BHandler;
class BLooper;
class BMessage;

// BMessenger: the address of a handler in a looper, kept as the looper's
// id and the handler's token rather than as pointers, so that a messenger
// that outlives its target fails cleanly (B_BAD_PORT_ID) instead of
// touching freed memory. A small value type; any thread may use it.
class BMessenger {
public:
	BMessenger() = default;
	// Aims at the handler in its looper; with a null handler, at the
	// looper's preferred handler. B_BAD_HANDLER for a handler outside any
	// looper, B_MISMATCHED_VALUES when the looper given is not the
	// handler's, B_BAD_VALUE when both are null.
	BMessenger(
		const BHandler* handler, const BLooper* looper = nullptr, status_t* result = nullptr);

	// Whether the target's looper still takes messages.
	bool IsValid() const;
	// The target handler (null when the messenger aims at the preferred
	// handler) and its looper, while that looper lives. The pointers are
	// only safe to use where the caller knows the target stays alive.
	BHandler* Target(BLooper** looper) const;

	// Queue a copy of the message. Replies go to replyTo when it is given;
	// otherwise the message has no return address. Posting never waits,
	// so the timeout only matters to the synchronous forms.
	status_t SendMessage(uint32 command, BHandler* replyTo = nullptr) const;
	status_t SendMessage(BMessage* message, BHandler* replyTo = nullptr,
		bigtime_t timeout = B_INFINITE_TIMEOUT) const;
	// Queue a copy and wait for the answer: the reply, or a B_NO_REPLY
	// message when the message was deleted unanswered (its looper quit, or
	// no handler replied). B_TIMED_OUT after replyTimeout, B_DONT_DO_THAT
	// from the target looper's own thread, which would wait for itself.
	status_t SendMessage(uint32 command, BMessage* reply) const;
	status_t SendMessage(BMessage* message, BMessage* reply,
		bigtime_t deliveryTimeout = B_INFINITE_TIMEOUT,
		bigtime_t replyTimeout = B_INFINITE_TIMEOUT) const;

	bool operator==(const BMessenger& other) const;
	bool operator!=(const BMessenger& other) const { return !(*this == other); }

private:
	friend class BApplication;
	friend class BMessage;

	BMessenger(int32 port, int32 token, BHandler* handler);
	// Aims the copy at the target and queues it.
	status_t Deliver(std::unique_ptr<BMessage> copy) const;

	int32 fPort = -1;
	// The handler's token, or kPreferredTarget.
	int32 fToken = 0;
	BHandler* fHandler = nullptr;
};
