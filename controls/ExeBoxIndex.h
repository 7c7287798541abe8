#pragma once

// The executable index: one list, shared by the whole process, of the
// programs whose names may start a command line. The window's thread reads
// it on every key press and at launch; one background thread brings it up
// to date and saves it. The list owns its entries and keeps each one, in
// the index or taken out of it, as long as itself, and the program never
// destroys it: so a pointer found under sPathDataLock stays valid after the
// lock is released; positions and counts are valid only while it is held.

#include <Locker.h>
#include <OS.h>
#include <StorageDefs.h>

#include "IndexList.h"

// Null until the first completion field starts the index; never destroyed.
extern IndexList* sPathData;
// Guards the index's contents and the index thread's reset of sThreadID.
extern BLocker sPathDataLock;
// The index thread, or a negative value when there is none to wait for.
extern thread_id sThreadID;

// Where the index is kept between runs.
extern const char* const kIndexSettingsPath;

// An ASCII letter in lower case, any other byte as it is: letters of a
// typed text and an index name are compared so.
inline char FoldAscii(char c)
{
	return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Whether name begins with prefix, letters compared as FoldAscii makes
// them: the one rule by which a typed text matches an index name.
bool NameBeginsWith(const char* name, const char* prefix);

// The entry named text, or else the first, in index order, whose name
// begins with it (letters compared as in NameBeginsWith), or null. Of
// entries named so, one in the text's own case wins, then index order. An
// empty text matches nothing, so that confirming an empty field runs no
// program.
entry_ref* FindIndexMatch(const char* text);

// The entry whose whole name the text begins with, followed by a space or
// the end of the text; of several, the one with the longest name. Letters
// are compared as in FindIndexMatch; among names of one length, one in the
// text's own case wins, then index order. Null for a null or empty text.
// A name with spaces or shell syntax in it is so taken whole, never cut at
// its first space.
entry_ref* FindWholeNameMatch(const char* text);

// The entry to launch for a command's first word, as FindIndexMatch finds
// it, except that a command the shell finds on its own (one outside the
// bin directories) is left to the shell (null) rather than taken as the
// prefix of another name: a typed prefix never runs a different program
// than the one the user named.
entry_ref* FindLaunchMatch(const char* word);

// The index's sort order: strcmp of the names; null sorts first.
int CompareRefs(const entry_ref* a, const entry_ref* b);

// Writes the index to standard output, three names a row.
void PrintList(const char* label);

// Appends the references of the settings file to the index. False when the
// file is missing or holds no valid message (start-up then builds afresh).
bool LoadIndexSettings();

// Writes the index to the settings file, making its directory when it is
// missing. The file is replaced whole (BFile::Replace), so that it always
// holds a whole index: the old one or the new one. Only the thread that
// changes the index may call it, since it reads the index unlocked.
status_t SaveIndexSettings();
