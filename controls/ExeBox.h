#pragma once

// ExeBox: the command field, an AutoTextControl that completes what the
// user types from the executable index: while the whole text is the start
// of an indexed program's name, its ExeBoxFilter asks the window to show
// the rest of that name, selected, behind the text as typed
// (M_SHOW_COMPLETION); StepThroughNames shows the other names that begin
// alike, for the keys the window binds to it. The first ExeBox of a
// process starts the index and its one background thread; any ExeBox
// answers lookups for the shared index. Built on the main thread, then
// lives on its window's thread; its destruction waits, for a bounded time,
// for a running index thread, so that the index is saved whole.

#include <OS.h>
#include <StorageDefs.h>
#include <String.h>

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
	// Waits up to two seconds for a running index thread, saying so on
	// standard error when it still runs; the index itself stays.
	~ExeBox() override;

	// The index entry named text, or else the first whose name begins with
	// it, ignoring case.
	entry_ref* FindMatch(const char* text);

	// The window's handling of M_SHOW_COMPLETION: shows the offer if the
	// field still awaits it. By then the text view has handled the key that
	// asked for it, whether it typed it or not (a key refused at the limit,
	// a shortcut the view does not type), so the offer shows either way. An
	// offer that a later key has shown already, or that a later key's own
	// offer replaces, is passed over: keys typed faster than the window
	// handles them are never undone.
	void ShowCompletion(const BMessage* offer);
	// Shows the next (backward: previous) name of the index that begins
	// with the typed part, the text before a selected tail, behind it, in
	// index order, round again, each name once. Nothing changes when the
	// caret or the selection does not reach the end, or no other name
	// begins alike.
	void StepThroughNames(bool backward);

	// Creates the index, loads it or builds it from the bin directories,
	// and starts the index thread. Runs once, before any window runs.
	static void InitializeAutocompletion();
	// The index thread of a first run: adds the applications the volume's
	// query finds, then saves the index.
	static int32 QueryThread(void* data);
	// The index thread of a later run: brings the loaded index up to date,
	// sorts it and saves it.
	static int32 UpdateThread(void* data);

private:
	friend class ExeBoxFilter;

	// The filter's side of an offer: notes it for the key being filtered.
	void AwaitCompletion(const char* name, int32 start);
	// Shows an offer still awaited, once the key that asked for it has been
	// handled: the next key does this before anything else, so that it
	// meets the field as a slow typist would.
	void ShowAwaitedCompletion();
	// Makes offer the whole text and selects its bytes from start on.
	void ShowName(const char* offer, int32 start);

	// The offer made for the last key and not shown yet; none when the
	// start is negative.
	BString fAwaitedName;
	int32 fAwaitedStart = -1;
};
