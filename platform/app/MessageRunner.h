#pragma once

// BMessageRunner: sends a message to a target at a fixed interval, a
// number of times or until it is deleted. A thread of its own sleeps until
// each time is due and posts a copy through the target's messenger, so the
// message is handled on the target's thread like any other; a runner that
// is not due costs nothing. Owned by whoever made it; deleting it stops
// the sending before the destructor returns. Its methods may be called
// from any thread.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Messenger.h"
#include "OS.h"

class BMessage;

class BMessageRunner {
public:
	// A count below 0 sends until the runner is deleted. B_BAD_VALUE from
	// InitCheck for an interval of 0 or less or a null message,
	// B_NO_MORE_THREADS when no thread could be made for it.
	BMessageRunner(
		BMessenger target, const BMessage* message, bigtime_t interval, int32 count = -1);
	~BMessageRunner();
	BMessageRunner(const BMessageRunner&) = delete;
	BMessageRunner& operator=(const BMessageRunner&) = delete;

	status_t InitCheck() const { return fStatus; }
	// The next message goes one interval from now, whatever was due.
	status_t SetInterval(bigtime_t interval);

private:
	void Run();

	BMessenger fTarget;
	std::unique_ptr<BMessage> fMessage;
	status_t fStatus = B_OK;

	std::mutex fLock;
	std::condition_variable fChanged;
	bigtime_t fInterval = 0;
	bigtime_t fNext = 0;
	int32 fLeft = -1;
	bool fStopping = false;
	std::thread fThread;
};
