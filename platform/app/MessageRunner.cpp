#include "MessageRunner.h"

#include <chrono>
#include <system_error>

#include "Message.h"

BMessageRunner::BMessageRunner(
	BMessenger target, const BMessage* message, bigtime_t interval, int32 count)
	: fTarget(target), fInterval(interval), fLeft(count)
{
	if (message == nullptr || interval <= 0 || count == 0) {
		fStatus = B_BAD_VALUE;
		return;
	}
	fMessage = std::make_unique<BMessage>(*message);
	fNext = system_time() + interval;
	// Where the system has no thread to give, the runner sends nothing and
	// says so, rather than throwing out of a view's code.
	try {
		fThread = std::thread(&BMessageRunner::Run, this);
	} catch (const std::system_error&) {
		fStatus = B_NO_MORE_THREADS;
	}
}

BMessageRunner::~BMessageRunner()
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		fStopping = true;
	}
	fChanged.notify_one();
	if (fThread.joinable())
		fThread.join();
}

status_t BMessageRunner::SetInterval(bigtime_t interval)
{
	if (interval <= 0 || fStatus != B_OK)
		return B_BAD_VALUE;
	bool sooner;
	{
		std::lock_guard<std::mutex> guard(fLock);
		const bigtime_t next = system_time() + interval;
		sooner = next < fNext;
		fInterval = interval;
		fNext = next;
	}
	// A later time needs no wake: woken at the old one, the thread finds
	// it early and waits again. A caret's restart on each key is later.
	if (sooner)
		fChanged.notify_one();
	return B_OK;
}

void BMessageRunner::Run()
{
	std::unique_lock<std::mutex> guard(fLock);
	while (!fStopping && fLeft != 0) {
		const bigtime_t now = system_time();
		if (now < fNext) {
			// Woken early by a change of interval or the destructor, which
			// the loop's conditions then see.
			fChanged.wait_for(guard, std::chrono::microseconds(fNext - now));
			continue;
		}
		fNext = now + fInterval;
		if (fLeft > 0)
			fLeft--;
		BMessage copy(*fMessage);
		// Posting never waits for the target, so holding the lock here
		// cannot hold up anybody for long; a target that has gone just
		// refuses the copy.
		fTarget.SendMessage(&copy);
	}
}
