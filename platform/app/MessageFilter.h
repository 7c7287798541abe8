#pragma once

#include <memory>
#include <vector>

#include "SupportDefs.h"

class BHandler;
class BLooper;
class BMessage;
class BMessageFilter;

enum filter_result {
	B_SKIP_MESSAGE,
	B_DISPATCH_MESSAGE,
};

// How a message arrived. Drag and drop does not exist here, so every
// message is a programmed delivery.
enum message_delivery {
	B_ANY_DELIVERY,
	B_DROPPED_DELIVERY,
	B_PROGRAMMED_DELIVERY,
};

// Where a message came from. Every sender lives in this process, so every
// message is local.
enum message_source {
	B_ANY_SOURCE,
	B_REMOTE_SOURCE,
	B_LOCAL_SOURCE,
};

typedef filter_result (*filter_hook)(BMessage* message, BHandler** target, BMessageFilter* filter);

// BMessageFilter: looks at the messages a looper is about to dispatch that
// match its delivery, source and command, and lets each go on or drops it;
// it may also give a message another target. A hook function, when there
// is one, is called instead of Filter(). Installed on a looper (common
// filter) or on one handler; whoever it is installed on owns it and
// deletes it when that object dies, but removing it hands it back. Runs on
// the looper's thread with the looper locked.
class BMessageFilter {
public:
	explicit BMessageFilter(uint32 command, filter_hook hook = nullptr);
	BMessageFilter(message_delivery delivery, message_source source, filter_hook hook = nullptr);
	BMessageFilter(message_delivery delivery, message_source source, uint32 command,
		filter_hook hook = nullptr);
	virtual ~BMessageFilter();
	BMessageFilter(const BMessageFilter&) = delete;
	BMessageFilter& operator=(const BMessageFilter&) = delete;

	virtual filter_result Filter(BMessage* message, BHandler** target);

	message_delivery MessageDelivery() const { return fDelivery; }
	message_source MessageSource() const { return fSource; }
	uint32 Command() const { return fCommand; }
	bool FiltersAnyCommand() const { return fAnyCommand; }
	filter_hook FilterFunction() const { return fHook; }
	// The looper the filter is installed in (for a handler's filter, that
	// handler's looper), or null.
	BLooper* Looper() const;

private:
	friend class BHandler;
	friend class BLooper;

	bool Matches(const BMessage* message) const;
	filter_result Run(BMessage* message, BHandler** target);
	bool IsInstalled() const { return fLooper != nullptr || fHandler != nullptr; }
	// Takes the filter out of a looper's or a handler's list without
	// deleting it; false when it is not in the list.
	static bool Uninstall(
		std::vector<std::unique_ptr<BMessageFilter>>& filters, BMessageFilter* filter);

	message_delivery fDelivery = B_ANY_DELIVERY;
	message_source fSource = B_ANY_SOURCE;
	uint32 fCommand = 0;
	bool fAnyCommand = true;
	filter_hook fHook = nullptr;
	// Where it is installed: a looper's common filters or one handler's.
	BLooper* fLooper = nullptr;
	BHandler* fHandler = nullptr;
};
