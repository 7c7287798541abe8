#pragma once

#include <memory>
#include <vector>

#include "Handler.h"
#include "OS.h"

class BMessage;
class BMessageFilter;

namespace BPrivate {
class LooperPort;
}

// BLooper: a handler with a thread and a message queue of its own. Run()
// starts the thread, which takes the messages in the order they were
// posted and, for each, with the looper locked: applies the common filters
// (in the order added), resolves scripting specifiers, applies the target
// handler's filters, then calls DispatchMessage. Posting copies the message
// and never waits for it to be handled.
//
// The lock is recursive for the thread that holds it. Before Run() the
// looper belongs to the thread that made it; afterwards other threads lock
// it before touching it. A running looper is ended with Quit() (or a
// B_QUIT_REQUESTED that QuitRequested() agrees to), never deleted: its
// thread deletes it, with the handlers it still has left in place (not
// deleted) and the common filters it still has deleted. Messengers to it
// fail with B_BAD_PORT_ID from the moment its loop has ended.
class BLooper : public BHandler {
public:
	explicit BLooper(const char* name = nullptr, int32 priority = B_NORMAL_PRIORITY);
	// Only for a looper that never ran, or from Quit().
	~BLooper() override;

	// Starts the looper's thread and gives its id; B_NOT_ALLOWED if it was
	// started before, or the kernel's error.
	virtual thread_id Run();
	// From the looper's own thread: the loop ends after the current message
	// and the thread deletes the looper. From another thread: the looper
	// handles what was posted before, then quits, and Quit() returns once
	// its thread has ended (the caller's locks on it are given up). A
	// looper that never ran is deleted at once.
	virtual void Quit();
	virtual bool QuitRequested();
	// Handles B_QUIT_REQUESTED aimed at the looper itself (QuitRequested,
	// a "result" reply to a waiting sender, Quit when it agreed); gives
	// every other message to the handler's MessageReceived.
	virtual void DispatchMessage(BMessage* message, BHandler* handler);

	// Queue a copy of the message for the looper itself, or for one of its
	// handlers; B_MISMATCHED_VALUES for a handler of another looper,
	// B_BAD_PORT_ID once the looper has quit. Any thread.
	status_t PostMessage(uint32 command);
	status_t PostMessage(BMessage* message, BHandler* target = nullptr);

	// False once the looper is gone. Any thread, while the looper exists.
	bool Lock();
	void Unlock();
	// Whether the calling thread holds the lock.
	bool IsLocked() const;

	// The message being filtered or dispatched, owned by the looper; null
	// between messages.
	BMessage* CurrentMessage() const { return fCurrentMessage; }
	// The looper's thread, or -1 before Run().
	thread_id Thread() const { return fThread; }

	// A handler that already has a looper is ignored. The looper becomes
	// its next handler unless it has one.
	void AddHandler(BHandler* handler);
	// Hands the handler back; false when it is not one of this looper's.
	bool RemoveHandler(BHandler* handler);
	// Where messages go that a messenger aims at the looper without naming
	// a handler; the looper itself while none is set.
	BHandler* PreferredHandler() const { return fPreferred; }
	void SetPreferredHandler(BHandler* handler);

	// Null, or a filter installed elsewhere, is ignored.
	void AddCommonFilter(BMessageFilter* filter);
	// Hands the filter back without deleting it.
	bool RemoveCommonFilter(BMessageFilter* filter);

private:
	friend class BApplication;
	friend class BHandler;
	friend class BMessage;
	friend class BMessenger;

	static int32 LoopThread(void* data);
	void Loop();
	// Filters and dispatches one message taken off the queue; the looper
	// is locked.
	void HandleQueued(std::unique_ptr<BMessage> message);
	BHandler* InitialTarget(const BMessage* message) const;
	BHandler* ResolveSpecifiers(BMessage* message, BHandler* target);
	BHandler* ApplyHandlerFilters(BMessage* message, BHandler* target);
	// False when a filter skipped the message.
	bool ApplyFilters(std::vector<std::unique_ptr<BMessageFilter>>& filters, BMessage* message,
		BHandler** target);
	// Compares pointers only, so a handler deleted meanwhile is not touched.
	bool IsOwnHandler(const BHandler* handler) const;
	bool IsOwnThread() const;

	std::shared_ptr<BPrivate::LooperPort> fPort;
	int32 fPriority;
	thread_id fThread = -1;
	bool fTerminating = false;
	BMessage* fCurrentMessage = nullptr;
	BHandler* fPreferred = nullptr;
	std::vector<BHandler*> fHandlers;
	std::vector<std::unique_ptr<BMessageFilter>> fCommonFilters;
};
