#pragma once

// AutoTextControlFilter: the key hook of an AutoTextControl. Its control
// installs it as a common filter of the control's window, where it sees
// every key-down message; it hands those aimed at the control's own text
// view to KeyFilter and then applies the control's character limit. The
// control owns it (the window never deletes it); it runs on the window's
// thread with the window locked. KeyFilter is for watching what is typed,
// as completion does; a key that does something of its own is a row of the
// program's key table instead (CONTRIBUTING.md, Keys).

#include <MessageFilter.h>

class AutoTextControl;
class BMessage;

class AutoTextControlFilter : public BMessageFilter {
public:
	// Does not install itself: the control does.
	explicit AutoTextControlFilter(AutoTextControl* control);
	~AutoTextControlFilter() override;

	// BMessageFilter hooks
	filter_result Filter(BMessage* message, BHandler** target) override;

	// Sees each key typed into the control, with its "raw_char" and
	// "modifiers", before the text view does; B_SKIP_MESSAGE drops the key.
	// The default invokes the control once per key and lets the key go on.
	virtual filter_result KeyFilter(const int32& key, const int32& modifiers);

	AutoTextControl* TextControl() const { return fTextControl; }
	// The key message while KeyFilter runs, null otherwise.
	BMessage* GetCurrentMessage() const { return fCurrentMessage; }

private:
	AutoTextControl* fTextControl;
	BMessage* fCurrentMessage = nullptr;
};
