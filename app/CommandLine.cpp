#include "CommandLine.h"

#include <sys/wait.h>

#include <CommandPath.h>
#include <DesktopEntries.h>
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

namespace {

// The whole text in single quotes, for the shell to take literally.
BString ShellQuoted(const char* text)
{
	BString quoted(text);
	quoted.ReplaceAll("'", "'\\''");
	quoted.Prepend("'");
	quoted.Append("'");
	return quoted;
}

// The command's first word as the user sees it, for a message.
BString ShownWord(const char* text)
{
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

bool WantsTerminal(const char* text, const IndexLookup& lookup)
{
	const BString word = ShownWord(text);
	entry_ref* entry = lookup(word.String());
	BPath path;
	if (entry != nullptr && path.SetTo(entry) == B_OK)
		return DesktopEntries::WantsTerminal(path.Path());
	return DesktopEntries::WantsTerminal(word.String());
}

} // namespace

BString StartCommand(const char* text, const IndexLookup& lookup, bool inTerminal, team_id* shell)
{
	*shell = -1;
	const BString word = ShownWord(text);
	BString line = BuildCommandLine(text, lookup);
	if (inTerminal || WantsTerminal(text, lookup)) {
		std::string terminal;
		if (!find_terminal(&terminal))
			return BString("No terminal program was found");
		BString wrapped = ShellQuoted(terminal.c_str());
		wrapped += " -e /bin/sh -c ";
		wrapped += ShellQuoted(line.String());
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
