/*
 * Decides whether a message concerns a filter, runs the filter on it and takes filters out of
 * their owner's list. Matches tests command, delivery and source; Run does not repeat that test,
 * so its caller must make it first. fLooper and fHandler record the installation, which the
 * destructor uses to leave the list.
 */
#include "MessageFilter.h"

#include <algorithm>

#include "Handler.h"
#include "Looper.h"
#include "Message.h"

BMessageFilter::BMessageFilter(uint32 command, filter_hook hook)
	: fCommand(command), fAnyCommand(false), fHook(hook)
{
}

// fAnyCommand stays true, so fCommand's 0 is not compared; an explicit command 0 matches only
// messages whose what is 0.
BMessageFilter::BMessageFilter(message_delivery delivery, message_source source, filter_hook hook)
	: fDelivery(delivery), fSource(source), fHook(hook)
{
}

BMessageFilter::BMessageFilter(
	message_delivery delivery, message_source source, uint32 command, filter_hook hook)
	: fDelivery(delivery), fSource(source), fCommand(command), fAnyCommand(false), fHook(hook)
{
}

BMessageFilter::~BMessageFilter()
{
	// Deleted while still installed: leave, so that nothing dispatches
	// through a freed filter.
	if (fLooper != nullptr)
		fLooper->RemoveCommonFilter(this);
	else if (fHandler != nullptr)
		fHandler->RemoveFilter(this);
}

filter_result BMessageFilter::Filter(BMessage* message, BHandler** target)
{
	B_UNUSED(message);
	B_UNUSED(target);
	return B_DISPATCH_MESSAGE;
}

BLooper* BMessageFilter::Looper() const
{
	if (fLooper != nullptr)
		return fLooper;
	return fHandler != nullptr ? fHandler->Looper() : nullptr;
}

bool BMessageFilter::Matches(const BMessage* message) const
{
	if (!fAnyCommand && message->what != fCommand)
		return false;
	// WasDropped always returns false, so a filter for B_DROPPED_DELIVERY matches nothing.
	if (fDelivery == B_DROPPED_DELIVERY && !message->WasDropped())
		return false;
	if (fDelivery == B_PROGRAMMED_DELIVERY && message->WasDropped())
		return false;
	if (fSource == B_REMOTE_SOURCE && !message->IsSourceRemote())
		return false;
	if (fSource == B_LOCAL_SOURCE && message->IsSourceRemote())
		return false;
	return true;
}

filter_result BMessageFilter::Run(BMessage* message, BHandler** target)
{
	return fHook != nullptr ? fHook(message, target, this) : Filter(message, target);
}

bool BMessageFilter::Uninstall(
	std::vector<std::unique_ptr<BMessageFilter>>& filters, BMessageFilter* filter)
{
	auto installed = std::find_if(
		filters.begin(), filters.end(), [filter](const std::unique_ptr<BMessageFilter>& each) {
			return each.get() == filter;
		});
	if (installed == filters.end())
		return false;
	// Erasing an entry that still owned the filter would delete it, yet the caller gets it back.
	installed->release();
	filters.erase(installed);
	// With both pointers null, the destructor will not try to remove the filter again.
	filter->fLooper = nullptr;
	filter->fHandler = nullptr;
	return true;
}
