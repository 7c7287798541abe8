#include "CommandLine.h"

#include <cstring>

#include <Path.h>

// Inside single quotes only a single quote is special: close the quoted
// stretch, add an escaped quote, and open it again.
static BString Quoted(const BString& word)
{
	BString quoted(word);
	quoted.ReplaceAll("'", "'\\''");
	quoted.Prepend("'");
	quoted.Append("'");
	return quoted;
}

BString BuildCommandLine(
	const char* text, const IndexLookup& nameLookup, const IndexLookup& wordLookup)
{
	BString line(text);
	entry_ref* named = nameLookup(text);
	if (named != nullptr) {
		const int32 length = int32(strlen(named->name));
		BPath path(named);
		line.Remove(0, length);
		line.Prepend(
			Quoted(path.InitCheck() == B_OK ? BString(path.Path()) : BString(text, length)));
		return line;
	}

	BString firstWord(text);
	int32 space = firstWord.FindFirst(' ');
	if (space >= 1)
		firstWord.Truncate(space);

	entry_ref* entry = wordLookup(firstWord.String());
	if (entry == nullptr)
		return line;
	BPath path(entry);
	if (path.InitCheck() != B_OK)
		return line;
	line.Remove(0, firstWord.Length());
	line.Prepend(Quoted(path.Path()));
	return line;
}
