#include "ExeBoxFilter.h"

#include <InterfaceDefs.h>
#include <Message.h>
#include <Messenger.h>
#include <String.h>
#include <TextView.h>
#include <Window.h>

#include "ExeBox.h"
#include "ExeBoxIndex.h"

ExeBoxFilter::ExeBoxFilter(ExeBox* box) : AutoTextControlFilter(box), fBox(box) {}

ExeBoxFilter::~ExeBoxFilter() = default;

filter_result ExeBoxFilter::KeyFilter(const int32& key, const int32& modifiers)
{
	// The last key's offer, if the window has not shown it yet, is shown
	// first: this key comes after the text view took that one.
	fBox->ShowAwaitedCompletion();

	// Backspace, Enter, Escape, the arrows and the other special keys edit
	// or move; they never ask for an offer.
	if (key < B_SPACE)
		return B_DISPATCH_MESSAGE;
	// A plain Command shortcut is left alone; with Shift, Control or Option
	// as well the key is looked up like a plain one.
	const int32 others = B_SHIFT_KEY | B_CONTROL_KEY | B_OPTION_KEY;
	if ((modifiers & B_COMMAND_KEY) != 0 && (modifiers & others) == 0)
		return B_DISPATCH_MESSAGE;

	BTextView* textView = fBox->TextView();
	int32 start = 0;
	int32 end = 0;
	textView->GetSelection(&start, &end);
	if (end != textView->TextLength())
		return B_DISPATCH_MESSAGE;
	// A selected tail is the last offer (or the user's own selection): the
	// key types over it, so it goes before the lookup, match or not.
	textView->Delete(start, end);

	BString search;
	// A key without bytes is looked up with the field's text alone.
	GetCurrentMessage()->FindString("bytes", &search);
	search.Prepend(fBox->Text());

	// The walk holds the index's lock; the entry stays allocated once
	// found, so its name is read after the lock is released.
	const entry_ref* match = FindIndexMatch(search.String());
	if (match == nullptr)
		return B_DISPATCH_MESSAGE;

	// What was typed stays as typed, in its own case; the offer adds the
	// rest of the name. Letters match byte for byte, whatever their case,
	// so the name is at least as long as the search text.
	BString offer(search);
	offer += match->name + search.Length();
	// Queued on the window's own thread, so the window shows the offer
	// after the text view has taken this key.
	fBox->AwaitCompletion(offer.String(), search.Length());
	BMessage completion(M_SHOW_COMPLETION);
	completion.AddInt32("start", search.Length());
	completion.AddString("string", offer);
	const BMessenger window(fBox->Window());
	// An offer that cannot be delivered leaves the typed text as it is.
	window.SendMessage(&completion, static_cast<BHandler*>(nullptr), B_INFINITE_TIMEOUT);
	return B_DISPATCH_MESSAGE;
}
