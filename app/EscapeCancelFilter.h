#pragma once

// EscapeCancelFilter: a common filter of the run window that turns a plain
// Escape, whichever view has the focus, into a request to close the window,
// and keeps the key from going further. The window adds it first, before
// the field's filter, and the key table comes after every filter, so no
// other key handling ever sees a plain Escape. It belongs to the window it
// is added to and runs on that window's thread.

#include <MessageFilter.h>

class EscapeCancelFilter : public BMessageFilter {
public:
	// Sees only key-down messages.
	EscapeCancelFilter();
	~EscapeCancelFilter() override;

	// BMessageFilter hooks
	filter_result Filter(BMessage* message, BHandler** target) override;
};
