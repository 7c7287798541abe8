#include "AutoTextControlFilter.h"

#include <cstring>

#include <AppDefs.h>
#include <Beep.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <Messenger.h>
#include <String.h>
#include <View.h>
#include <Window.h>

#include "AutoTextControl.h"

// Whether the key types text: its "bytes" begin with neither a C0 control
// character nor DEL, which every special key comes as. That is what the
// text view inserts, a character of any script, one outside ASCII too.
static bool MakesText(const BMessage* message)
{
	const char* bytes = nullptr;
	if (message->FindString("bytes", &bytes) != B_OK)
		return false;
	const unsigned char first = static_cast<unsigned char>(bytes[0]);
	return first >= B_SPACE && first != B_DELETE;
}

// Drag and drop never delivers a key, so every key-down of the window
// comes through.
AutoTextControlFilter::AutoTextControlFilter(AutoTextControl* control)
	: BMessageFilter(B_PROGRAMMED_DELIVERY, B_ANY_SOURCE, B_KEY_DOWN), fTextControl(control)
{
}

AutoTextControlFilter::~AutoTextControlFilter() = default;

filter_result AutoTextControlFilter::Filter(BMessage* message, BHandler** target)
{
	if (message == nullptr)
		return B_DISPATCH_MESSAGE;
	// The platform sends both fields with every key; a message without
	// them counts as key 0 without modifiers, which the limit never stops.
	int32 key = 0;
	int32 modifiers = 0;
	message->FindInt32("raw_char", &key);
	message->FindInt32("modifiers", &modifiers);

	if (target == nullptr || *target == nullptr)
		return B_DISPATCH_MESSAGE;
	BView* view = dynamic_cast<BView*>(*target);
	if (view == nullptr)
		return B_DISPATCH_MESSAGE;
	// The text control keeps its editable text in a child of this name;
	// the text view of another control in the window is not ours.
	if (view->Name() == nullptr || strcmp(view->Name(), "_input_") != 0)
		return B_DISPATCH_MESSAGE;
	AutoTextControl* control = dynamic_cast<AutoTextControl*>(view->Parent());
	if (control == nullptr || control != fTextControl)
		return B_DISPATCH_MESSAGE;

	fCurrentMessage = message;
	const filter_result result = KeyFilter(key, modifiers);
	fCurrentMessage = nullptr;

	const uint32 limit = fTextControl->GetCharacterLimit();
	if (limit == 0 || result != B_DISPATCH_MESSAGE)
		return result;
	if ((modifiers & B_COMMAND_KEY) != 0)
		return B_DISPATCH_MESSAGE;
	// A text of exactly the limit takes no more typed text; one beyond it
	// (set, pasted, completed, or a limit lowered later) does, so that
	// arguments can follow a long name. The text is read now, after
	// KeyFilter may have shortened it.
	if (MakesText(message) && uint32(BString(fTextControl->Text()).CountChars()) == limit) {
		beep();
		BMessage refused(M_CHARACTER_LIMIT);
		refused.AddInt32("limit", int32(limit));
		// A window that cannot be told still rang the bell.
		BMessenger(fTextControl->Window()).SendMessage(&refused);
		return B_SKIP_MESSAGE;
	}
	return result;
}

filter_result AutoTextControlFilter::KeyFilter(const int32&, const int32&)
{
	// A message that cannot be sent (no message set, a window gone) leaves
	// the key to go on as it came.
	if (fTextControl != nullptr)
		fTextControl->Invoke();
	return B_DISPATCH_MESSAGE;
}
