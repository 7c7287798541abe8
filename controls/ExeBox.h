#pragma once

// ExeBox: the command field, an AutoTextControl that completes what the
// user types from the executable index: while the whole text is the start
// of an indexed program's name, its ExeBoxFilter asks the window to show
// that name with the untyped rest selected (M_SHOW_COMPLETION). The first
// ExeBox of a process starts the index and its one background thread; any
// ExeBox answers lookups for the shared index. Built on the main thread,
// then lives on its window's thread; its destruction waits for a running
// index thread, so that the index is saved whole.

#include <OS.h>
#include <StorageDefs.h>

#include "AutoTextControl.h"

enum : uint32 {
	// From the field's key filter to its window: make "string" (string)
	// the field's whole text and select from the byte offset "start"
	// (int32) to its end.
	M_SHOW_COMPLETION = 'excp',
};

class ExeBox : public AutoTextControl {
public:
	// Starts the index if no ExeBox did before, puts in the completion
	// filter and sets the limit of 32 characters.
	ExeBox(const BRect& frame, const char* name, const char* label, const char* text,
		BMessage* message, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	// Waits for a running index thread; the index itself stays.
	~ExeBox() override;

	// The first index entry whose name begins with text, ignoring case.
	entry_ref* FindMatch(const char* text);

	// Creates the index, loads it or builds it from the bin directories,
	// and starts the index thread. Runs once, before any window runs.
	static void InitializeAutocompletion();
	// The index thread of a first run: adds the applications the volume's
	// query finds, then saves the index.
	static int32 QueryThread(void* data);
	// The index thread of a later run: brings the loaded index up to date,
	// sorts it and saves it.
	static int32 UpdateThread(void* data);
};
