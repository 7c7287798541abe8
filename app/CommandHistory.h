#pragma once

// CommandHistory: the command lines that ran, most recent first, and the
// stepping through them that Up and Down do in the command field. Between
// runs the lines are kept one a line in "ombrel/history" of the user's state
// directory, a file every instance shares: each takes its turn under a lock
// of the file's directory, so two instances that save at once keep both
// lines. The run window owns one and uses it on its own thread.

#include <string>
#include <vector>

#include <SupportDefs.h>

class CommandHistory {
public:
	static constexpr int32 kMaxLines = 1000;
	// A longer line is not kept: the cap on reading follows from it, so a
	// history this program wrote is always read whole.
	static constexpr size_t kMaxLineLength = 4096;
	// A file longer than this is read up to here only.
	static constexpr size_t kMaxFileSize = kMaxLines * (kMaxLineLength + 1);

	// Reads the file (the first step does, if nothing did before): what can be read of a missing,
	// damaged or huge one, passing over lines that could not be recorded (empty, too long or
	// holding a control character), repeats and everything after kMaxLines.
	void Load();
	const std::vector<std::string>& Lines() const { return fLines; }

	// Whether Record keeps line: text of at most kMaxLineLength bytes
	// without control characters, which the file could not give back.
	static bool IsRecordable(const char* line);
	// Puts line at the front of the file's lines as they are at that
	// moment, read again under the lock, drops an older copy of it and the
	// lines beyond kMaxLines, and replaces the file whole with them (a new
	// file is private to the user, one that stands keeps its mode, a link
	// is written through). B_BAD_VALUE for a line that is not recordable.
	// A file that cannot be read, a lock held too long by another
	// instance, or a file system that does not answer in time leaves the
	// file as it was and the line out of it, said in one line on standard
	// error.
	static status_t Record(const char* line);

	// Steps to an older line, or to a more recent one and, past the most
	// recent, back to what was typed. text is the field's text; when it is
	// not what the last step showed, the user has typed since and stepping
	// starts over from its first typedLength bytes (the field's text less
	// an offered tail): only lines that begin with that, and differ from
	// it, are shown. False when there is no line to step to.
	bool Older(const std::string& text, size_t typedLength);
	bool Newer(const std::string& text, size_t typedLength);
	// What the last step gave: a line of the history, or what was typed.
	const std::string& Shown() const { return fShown; }
	bool ShowsTyped() const { return fPosition < 0; }

private:
	void StartOver(const std::string& text, size_t typedLength);
	bool Matches(int32 index) const;

	std::vector<std::string> fLines;
	std::string fTyped;
	std::string fShown;
	// The line shown, or -1 for what was typed.
	int32 fPosition = -1;
	bool fStepping = false;
	bool fLoaded = false;
};
