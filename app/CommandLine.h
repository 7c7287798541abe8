#pragma once

// Turning the typed text into the line the shell runs, and the launch
// sequence of the run window. Both run on the window's thread.

#include <functional>

#include <AppDefs.h>
#include <OS.h>
#include <StorageDefs.h>
#include <String.h>

#include "CommandHistory.h"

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

// How long a launch waits before it takes the command to be under way: a
// shell that ends sooner saying the command was not found or cannot be run
// has the window shown again with the failure said.
const bigtime_t kFailureWait = 2000000;

// Starts the line for the typed text, in a terminal emulator when asked or
// when the program's desktop entry asks for one, and waits up to
// kFailureWait. Empty when the command is under way, or ended within the
// wait in a way that is no failure; otherwise the failure in a few words,
// such as "xtrem" was not found. *shell is the shell still to wait for, or
// -1.
BString StartCommand(const char* text, const IndexLookup& nameLookup, const IndexLookup& wordLookup,
	bool inTerminal, team_id* shell);

// The launch: hide the window first, read the field and start the command.
// A failure brings the window back with it said; otherwise the line goes
// to the history, the shell is waited for, and the window asked to quit.
// Window needs Hide(), ShowFailure(const char*) and PostMessage(uint32);
// Field needs Text().
template <class Window, class Field>
void LaunchCommand(Window& window, Field& field, const IndexLookup& nameLookup,
	const IndexLookup& wordLookup, bool inTerminal = false)
{
	window.Hide();
	const BString text(field.Text());
	team_id shell = -1;
	const BString failure = StartCommand(text.String(), nameLookup, wordLookup, inTerminal, &shell);
	if (failure.Length() > 0) {
		window.ShowFailure(failure.String());
		return;
	}
	if (text.Length() > 0)
		CommandHistory::Record(text.String());
	if (shell >= 0)
		wait_for_shell(shell, B_INFINITE_TIMEOUT, nullptr);
	window.PostMessage(B_QUIT_REQUESTED);
}
