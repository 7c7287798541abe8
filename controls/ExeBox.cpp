#include "ExeBox.h"

#include "ExeBoxFilter.h"
#include "ExeBoxIndex.h"

namespace {

// Printable keys stop at this many characters of text.
const uint32 kCharacterLimit = 32;

} // namespace

ExeBox::ExeBox(const BRect& frame, const char* name, const char* label, const char* text,
	BMessage* message, uint32 resizingMode, uint32 flags)
	: AutoTextControl(frame, name, label, text, message, resizingMode, flags)
{
	// The pointer is set once, by the first field, before any index thread
	// exists, and never changes after: no lock is needed to test it.
	if (sPathData == nullptr)
		InitializeAutocompletion();
	SetFilter(new ExeBoxFilter(this));
	SetCharacterLimit(kCharacterLimit);
}

ExeBox::~ExeBox()
{
	WaitForIndexThread();
}
