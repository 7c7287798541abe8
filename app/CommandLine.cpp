#include "CommandLine.h"

#include <cctype>
#include <cstring>
#include <string>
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
// in the index. The path, formed once, is the file the shell finds for
// the name, else the entry's; empty when there is neither.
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
	if (program.entry == nullptr)
		return program;
	// A prefix stands for the name it begins; a name is looked for as
	// typed, so that "get" finds the shell's get rather than the index's GET.
	const BString name = int32(strlen(program.entry->name)) > program.wordLength
		? BString(program.entry->name)
		: BString(text, program.wordLength);
	std::string shellFile;
	BPath path;
	if (find_on_search_path(name.String(), &shellFile))
		program.path = shellFile.c_str();
	else if (path.SetTo(program.entry) == B_OK)
		program.path = path.Path();
	return program;
}

// The word the shell runs first, as the line puts it: the program's path,
// or its whole name as typed when there is none; empty when the line
// keeps the text as typed.
BString CommandOf(const char* text, const Program& program)
{
	if (program.entry == nullptr || (program.path.Length() == 0 && !program.wholeName))
		return BString();
	return program.path.Length() > 0 ? program.path : BString(text, program.wordLength);
}

// The program's word replaced by its path, quoted.
BString LineFor(const char* text, const Program& program)
{
	BString line(text);
	const BString command = CommandOf(text, program);
	if (command.Length() == 0)
		return line;
	line.Remove(0, program.wordLength);
	line.Prepend(Quoted(command));
	return line;
}

// Whether the shell takes the word as it stands: no quote, expansion,
// pattern, operator or blank in it.
bool IsPlain(const BString& word)
{
	return word.Length() > 0 && strpbrk(word.String(), "|&;<>()$`\\\"' \t\n*?[#~") == nullptr;
}

// NAME=value, which the shell takes as an assignment before the command.
bool IsAssignment(const BString& word)
{
	const int32 equals = word.FindFirst('=');
	if (equals <= 0)
		return false;
	for (int32 i = 0; i < equals; i++) {
		const char c = word[i];
		if (!(isalpha((unsigned char)c) || c == '_' || (i > 0 && isdigit((unsigned char)c))))
			return false;
	}
	return true;
}

// The command word of a typed line as the shell reads it, after leading
// blanks and assignments; empty when it, or an assignment before it, is
// not plain, since only the shell knows what such a line runs.
BString TypedCommandWord(const char* text)
{
	const char* at = text;
	for (;;) {
		while (*at == ' ' || *at == '\t')
			at++;
		const size_t length = strcspn(at, " \t");
		const BString word(at, int32(length));
		if (!IsPlain(word))
			return BString();
		if (!IsAssignment(word))
			return word;
		at += length;
	}
}

// The program's word as the user typed it, for a message.
BString ShownWord(const char* text, const Program& program)
{
	if (program.entry != nullptr)
		return BString(text, program.wordLength);
	return TypedCommandWord(text);
}

// What befell the program of a shell that ended at once with 127 or 126,
// judged as the shell judges its command word: nothing when the word is
// found and can be started (the command ran and ended so), or when the
// word is not one to judge.
const char* Verdict(const char* text, const Program& program, int exitCode)
{
	BString command = CommandOf(text, program);
	if (command.Length() == 0)
		command = TypedCommandWord(text);
	if (command.Length() == 0)
		return nullptr;
	std::string found;
	switch (find_command(command.String(), &found)) {
		case B_ENTRY_NOT_FOUND:
			return exitCode == 127 ? "was not found" : nullptr;
		case B_PERMISSION_DENIED:
			return "cannot be run";
		default:
			return nullptr;
	}
}

bool WantsTerminal(const Program& program, const BString& word)
{
	return DesktopEntries::WantsTerminal(
		program.path.Length() > 0 ? program.path.String() : word.String());
}

} // namespace

BString LaunchFailure::Message() const
{
	if (word.Length() == 0)
		return verdict;
	BString said("\"");
	said += word;
	said += "\" ";
	said += verdict;
	return said;
}

BString BuildCommandLine(
	const char* text, const IndexLookup& nameLookup, const IndexLookup& wordLookup)
{
	return LineFor(text, FindProgram(text, nameLookup, wordLookup));
}

LaunchFailure StartCommand(const char* text, const IndexLookup& nameLookup,
	const IndexLookup& wordLookup, bool inTerminal, team_id* shell)
{
	*shell = -1;
	const Program program = FindProgram(text, nameLookup, wordLookup);
	const BString word = ShownWord(text, program);
	BString line = LineFor(text, program);
	const bool terminal = inTerminal || WantsTerminal(program, word);
	if (terminal) {
		std::string emulator;
		if (!find_terminal(&emulator))
			return {BString(), BString("No terminal program was found")};
		BString wrapped = Quoted(emulator.c_str());
		wrapped += " -e /bin/sh -c ";
		wrapped += Quoted(line);
		line = wrapped;
	}

	const team_id started = start_shell(line.String());
	if (started == B_ARGS_TOO_BIG)
		return {BString(), BString("The command is too long to run")};
	if (started < 0) {
		return word.Length() > 0 ? LaunchFailure{word, BString("cannot be run")}
								 : LaunchFailure{BString(), BString("The command cannot be run")};
	}
	int status = 0;
	if (wait_for_shell(started, kFailureWait, &status) == B_TIMED_OUT) {
		*shell = started;
		return {};
	}
	// A terminal was found runnable, so whatever its status, it ran.
	const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	if (terminal || (exitCode != 127 && exitCode != 126))
		return {};
	const char* verdict = Verdict(text, program, exitCode);
	return verdict != nullptr ? LaunchFailure{word, BString(verdict)} : LaunchFailure{};
}
