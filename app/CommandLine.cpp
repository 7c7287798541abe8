#include "CommandLine.h"

#include <cstring>
#include <sys/wait.h>

#include <CommandPath.h>
#include <DesktopEntries.h>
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

namespace {

// The program's word as the user typed it, for a message: the whole index
// name the line begins with, or else its first word.
BString ShownWord(const char* text, const IndexLookup& nameLookup)
{
	entry_ref* named = nameLookup(text);
	if (named != nullptr)
		return BString(text, int32(strlen(named->name)));
	BString word(text);
	int32 start = 0;
	while (start < word.Length() && word[start] == ' ')
		start++;
	word.Remove(0, start);
	const int32 space = word.FindFirst(' ');
	if (space >= 0)
		word.Truncate(space);
	return word;
}

// "word" and what befell it, as a desktop dialog says it.
BString Said(const BString& word, const char* what)
{
	BString said("\"");
	said += word;
	said += "\" ";
	said += what;
	return said;
}

bool WantsTerminal(const BString& word, const IndexLookup& wordLookup)
{
	entry_ref* entry = wordLookup(word.String());
	BPath path;
	if (entry != nullptr && path.SetTo(entry) == B_OK)
		return DesktopEntries::WantsTerminal(path.Path());
	return DesktopEntries::WantsTerminal(word.String());
}

} // namespace

BString StartCommand(const char* text, const IndexLookup& nameLookup, const IndexLookup& wordLookup,
	bool inTerminal, team_id* shell)
{
	*shell = -1;
	const BString word = ShownWord(text, nameLookup);
	BString line = BuildCommandLine(text, nameLookup, wordLookup);
	if (inTerminal || WantsTerminal(word, wordLookup)) {
		std::string terminal;
		if (!find_terminal(&terminal))
			return BString("No terminal program was found");
		BString wrapped = Quoted(terminal.c_str());
		wrapped += " -e /bin/sh -c ";
		wrapped += Quoted(line);
		line = wrapped;
	}

	const team_id started = start_shell(line.String());
	if (started == B_ARGS_TOO_BIG)
		return BString("The command is too long to run");
	if (started < 0)
		return Said(word, "cannot be run");
	int status = 0;
	if (wait_for_shell(started, kFailureWait, &status) == B_TIMED_OUT) {
		*shell = started;
		return BString();
	}
	if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
		return Said(word, "was not found");
	if (WIFEXITED(status) && WEXITSTATUS(status) == 126)
		return Said(word, "cannot be run");
	return BString();
}
