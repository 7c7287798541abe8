#include "EscapeCancelFilter.h"

#include <AppDefs.h>
#include <Handler.h>
#include <InterfaceDefs.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

// With one of these held, Escape is a key for the focus view like any
// other; the lock keys and Menu leave it a plain Escape.
static const uint32 kKeepEscapeModifiers
	= B_SHIFT_KEY | B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY;

EscapeCancelFilter::EscapeCancelFilter()
	: BMessageFilter(B_PROGRAMMED_DELIVERY, B_ANY_SOURCE, B_KEY_DOWN)
{
}

EscapeCancelFilter::~EscapeCancelFilter() = default;

filter_result EscapeCancelFilter::Filter(BMessage* message, BHandler** target)
{
	int32 rawChar = 0;
	if (message->FindInt32("raw_char", &rawChar) != B_OK || rawChar != B_ESCAPE)
		return B_DISPATCH_MESSAGE;
	// A message without modifiers counts as a plain Escape.
	int32 modifiers = 0;
	message->FindInt32("modifiers", &modifiers);
	if (((uint32)modifiers & kKeepEscapeModifiers) != 0)
		return B_DISPATCH_MESSAGE;

	BLooper* looper = target != nullptr && *target != nullptr ? (*target)->Looper() : nullptr;
	if (looper == nullptr)
		return B_DISPATCH_MESSAGE;
	BMessenger(looper).SendMessage(B_QUIT_REQUESTED);
	return B_SKIP_MESSAGE;
}
