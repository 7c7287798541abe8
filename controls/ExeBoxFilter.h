#pragma once

// ExeBoxFilter: the completion filter of an ExeBox. For a character key
// typed with the caret or a selection at the end of the text, it deletes
// the selected tail (an earlier offer), looks up the text plus the key in
// the executable index and, on a match, sends the window M_SHOW_COMPLETION
// with that text, as typed, followed by the rest of the name; every such
// key goes on to the text view. It binds no key of its own: the keys the
// program adds (Tab through the names among them) are the run window's key
// table's. Owned by its field; runs on the field's window's thread.

#include "AutoTextControlFilter.h"

class ExeBox;

class ExeBoxFilter : public AutoTextControlFilter {
public:
	explicit ExeBoxFilter(ExeBox* box);
	~ExeBoxFilter() override;

	// AutoTextControlFilter hooks
	// Never invokes the field: its own message is not sent per key.
	filter_result KeyFilter(const int32& key, const int32& modifiers) override;

private:
	ExeBox* fBox = nullptr;
};
