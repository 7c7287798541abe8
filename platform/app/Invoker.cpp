/*
 * Keeps one message and one target, and on Invoke sends the target a stamped copy, so the stored
 * message stays as it was set and can be sent again and again.
 */
#include "Invoker.h"

#include "Handler.h"
#include "Message.h"
#include "OS.h"

BInvoker::BInvoker() = default;

BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper)
	: fMessage(message)
{
	SetTarget(handler, looper);
}

BInvoker::BInvoker(BMessage* message, BMessenger target) : fMessage(message), fMessenger(target) {}

BInvoker::~BInvoker() = default;

status_t BInvoker::SetMessage(BMessage* message)
{
	// Resetting to the pointer already held would delete the message and keep a dangling pointer
	// to it.
	if (message != fMessage.get())
		fMessage.reset(message);
	return B_OK;
}

uint32 BInvoker::Command() const
{
	return fMessage != nullptr ? fMessage->what : 0;
}

status_t BInvoker::SetTarget(const BHandler* handler, const BLooper* looper)
{
	status_t status;
	BMessenger messenger(handler, looper, &status);
	fMessenger = messenger;
	return status;
}

status_t BInvoker::SetTarget(BMessenger messenger)
{
	fMessenger = messenger;
	return B_OK;
}

BHandler* BInvoker::Target(BLooper** looper) const
{
	return fMessenger.Target(looper);
}

status_t BInvoker::Invoke(BMessage* message)
{
	if (message == nullptr)
		message = fMessage.get();
	if (message == nullptr)
		return B_BAD_VALUE;
	BMessage copy(*message);
	// Adding to a field appends an item, so an old time left in place would stay at index 0, where
	// readers look first.
	copy.RemoveName("when");
	copy.AddInt64("when", system_time());
	if (BHandler* handler = dynamic_cast<BHandler*>(this)) {
		copy.RemoveName("source");
		copy.AddPointer("source", handler);
	}
	return fMessenger.SendMessage(&copy);
}
