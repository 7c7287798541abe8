#pragma once

// Turning the typed text into the line the shell runs, and the launch
// sequence of the run window. Both run on the window's thread.

#include <cstdlib>
#include <functional>

#include <AppDefs.h>
#include <StorageDefs.h>
#include <String.h>

// Maps the typed text, or its first word, to the index entry to run, or
// null.
typedef std::function<entry_ref*(const char* text)> IndexLookup;

// The program's word of the line is replaced by the entry's absolute path
// in single quotes, quoted so that the shell takes every byte of the path
// literally; the rest follows unchanged. That word is the whole name of the
// entry that nameLookup finds for the text (an entry whose name the text
// begins with, followed by a space or the end), so that a name holding
// spaces or shell syntax never reaches the shell unquoted; when no path can
// be formed for that entry, its name as typed is quoted instead. Without
// such an entry the first word (up to the first space, unless the text
// begins with one) goes to wordLookup; without an entry from that either,
// or when no path can be formed for it, the line is the text as typed.
BString BuildCommandLine(
	const char* text, const IndexLookup& nameLookup, const IndexLookup& wordLookup);

// The launch: hide the window first, read the field, build the line, run
// it with the shell and wait, then ask the window to quit. Window needs
// Hide() and PostMessage(uint32); Field needs Text().
template <class Window, class Field>
void LaunchCommand(
	Window& window, Field& field, const IndexLookup& nameLookup, const IndexLookup& wordLookup)
{
	window.Hide();
	BString line = BuildCommandLine(field.Text(), nameLookup, wordLookup);
	system(line.String());
	window.PostMessage(B_QUIT_REQUESTED);
}
