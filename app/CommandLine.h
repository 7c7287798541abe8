#pragma once

// Turning the typed text into the line the shell runs, and the launch
// sequence of the run window. Both run on the window's thread.

#include <cstdlib>
#include <functional>

#include <AppDefs.h>
#include <StorageDefs.h>
#include <String.h>

// Maps a command's first word to the index entry to run, or null.
typedef std::function<entry_ref*(const char* word)> IndexLookup;

// The first word (up to the first space, unless the text begins with one)
// is looked up; when an entry is found it is replaced by the entry's
// absolute path in single quotes, quoted so that the shell takes every byte
// of the path literally. The rest follows unchanged. Without an entry, or
// when no path can be formed for it, the line is the text as typed.
BString BuildCommandLine(const char* text, const IndexLookup& lookup);

// The launch: hide the window first, read the field, build the line, run
// it with the shell and wait, then ask the window to quit. Window needs
// Hide() and PostMessage(uint32); Field needs Text().
template <class Window, class Field>
void LaunchCommand(Window& window, Field& field, const IndexLookup& lookup)
{
	window.Hide();
	BString line = BuildCommandLine(field.Text(), lookup);
	system(line.String());
	window.PostMessage(B_QUIT_REQUESTED);
}
