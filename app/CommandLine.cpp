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

namespace {

// The program a line names and how many of its leading bytes name it: the
// whole index name the line begins with, or else its first word (up to the
// first space, unless the text begins with one); no entry when neither is
// in the index.
// The entry's absolute path, formed once, is empty when none can be.
struct Program {
	entry_ref* entry = nullptr;
	int32 wordLength = 0;
	bool wholeName = false;
	BString path;
};

Program FindProgram(const char* text, const IndexLookup& nameLookup, const IndexLookup& wordLookup)
{
	Program program;
	if (entry_ref* named = nameLookup(text)) {
		program.entry = named;
		program.wordLength = int32(strlen(named->name));
		program.wholeName = true;
	} else {
		BString firstWord(text);
		const int32 space = firstWord.FindFirst(' ');
		if (space >= 1)
			firstWord.Truncate(space);
		program.entry = wordLookup(firstWord.String());
		program.wordLength = firstWord.Length();
	}
	BPath path;
	if (program.entry != nullptr && path.SetTo(program.entry) == B_OK)
		program.path = path.Path();
	return program;
}

// The program's word replaced by its path, quoted. A whole name whose path
// cannot be formed is quoted as typed, so that it never reaches the shell
// bare; a first word without a path is left as it is.
BString LineFor(const char* text, const Program& program)
{
	BString line(text);
	if (program.entry == nullptr || (program.path.Length() == 0 && !program.wholeName))
		return line;
	line.Remove(0, program.wordLength);
	line.Prepend(
		Quoted(program.path.Length() > 0 ? program.path : BString(text, program.wordLength)));
	return line;
}

// The program's word as the user typed it, for a message: the index's word,
// or else the first word after any leading spaces.
BString ShownWord(const char* text, const Program& program)
{
	if (program.entry != nullptr)
		return BString(text, program.wordLength);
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

bool WantsTerminal(const Program& program, const BString& word)
{
	return DesktopEntries::WantsTerminal(
		program.path.Length() > 0 ? program.path.String() : word.String());
}

} // namespace

BString BuildCommandLine(
	const char* text, const IndexLookup& nameLookup, const IndexLookup& wordLookup)
{
	return LineFor(text, FindProgram(text, nameLookup, wordLookup));
}

BString StartCommand(const char* text, const IndexLookup& nameLookup, const IndexLookup& wordLookup,
	bool inTerminal, team_id* shell)
{
	*shell = -1;
	const Program program = FindProgram(text, nameLookup, wordLookup);
	const BString word = ShownWord(text, program);
	BString line = LineFor(text, program);
	if (inTerminal || WantsTerminal(program, word)) {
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
