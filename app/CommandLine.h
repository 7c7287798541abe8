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
// literally; the rest follows unchanged, as typed. That word is the whole
// name of the entry that nameLookup finds for the text (an entry whose name
// the text begins with, followed by a space or the end), so that a name
// holding spaces or shell syntax never reaches the shell unquoted. Without
// such an entry the first word (up to the first space, unless the text
// begins with one) goes to wordLookup; without an entry from that either,
// the line is the text as typed. Where the shell's own lookup on PATH finds
// a file for the name (the word as typed, or the whole name of an entry it
// is a prefix of) that file is the path: the shell's choice wins over an
// index that is out of date or ordered otherwise. Without a path for the
// entry a whole name is quoted as typed and a first word left as it is.
BString BuildCommandLine(
	const char* text, const IndexLookup& nameLookup, const IndexLookup& wordLookup);

// How long a launch waits before it takes the command to be under way: a
// shell that ends sooner because it could not find or start the program
// has the window shown again with the failure said.
const bigtime_t kFailureWait = 2000000;

// A launch that did not get under way, as the window says it: the
// program's word as typed, when the failure is that word's, and what
// befell it; no verdict for a launch that did get under way.
struct LaunchFailure {
	BString word;
	BString verdict;

	bool Failed() const { return verdict.Length() > 0; }
	// "word" verdict, or the verdict alone: "xtrem" was not found.
	BString Message() const;
};

// Starts the line for the typed text, in a terminal emulator when asked or
// when the program's desktop entry asks for one, and waits up to
// kFailureWait. No failure when the command is under way, or ended within
// the wait having run: a command that ran and ended with 127 or 126 ends
// as with any other status. The failures are a program's word the shell
// cannot find ("was not found") or a file it finds but cannot start
// ("cannot be run"), both judged as the shell judges the word, and a line
// that cannot be run at all. *shell is the shell still to wait for, or -1.
LaunchFailure StartCommand(const char* text, const IndexLookup& nameLookup,
	const IndexLookup& wordLookup, bool inTerminal, team_id* shell);

// The launch: hide the window first, read the field and start the command.
// A failure brings the window back with it said; otherwise the line goes
// to the history, the shell is waited for, and the window asked to quit.
// Window needs Hide(), ShowFailure(const LaunchFailure&) and
// PostMessage(uint32); Field needs Text().
template <class Window, class Field>
void LaunchCommand(Window& window, Field& field, const IndexLookup& nameLookup,
	const IndexLookup& wordLookup, bool inTerminal = false)
{
	window.Hide();
	const BString text(field.Text());
	team_id shell = -1;
	const LaunchFailure failure
		= StartCommand(text.String(), nameLookup, wordLookup, inTerminal, &shell);
	if (failure.Failed()) {
		window.ShowFailure(failure);
		return;
	}
	// An empty line is not recordable, and Record passes it over unsaid.
	CommandHistory::Record(text.String());
	if (shell >= 0)
		wait_for_shell(shell, B_INFINITE_TIMEOUT, nullptr);
	window.PostMessage(B_QUIT_REQUESTED);
}
