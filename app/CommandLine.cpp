#include "CommandLine.h"

#include <Path.h>

BString BuildCommandLine(const char* text, const IndexLookup& lookup)
{
	BString line(text);
	BString firstWord(text);
	int32 space = firstWord.FindFirst(' ');
	if (space >= 1)
		firstWord.Truncate(space);

	entry_ref* entry = lookup(firstWord.String());
	if (entry == nullptr)
		return line;
	BPath path(entry);
	if (path.InitCheck() != B_OK)
		return line;

	// Inside single quotes only a single quote is special: close the
	// quoted stretch, add an escaped quote, and open it again.
	BString quoted(path.Path());
	quoted.ReplaceAll("'", "'\\''");
	quoted.Prepend("'");
	quoted.Append("'");

	line.Remove(0, firstWord.Length());
	line.Prepend(quoted);
	return line;
}
