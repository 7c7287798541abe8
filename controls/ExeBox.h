#pragma once

// ExeBox: the command field that completes the first word from the
// executable index. The first ExeBox of a process starts the index and its
// one background thread; any ExeBox answers lookups for the shared index.

#include <OS.h>
#include <StorageDefs.h>

class ExeBox {
public:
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
