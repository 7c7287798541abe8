#include "CommandHistory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <unordered_set>

#include <File.h>
#include <FindDirectory.h>
#include <LineSplitter.h>
#include <Node.h>
#include <Path.h>

namespace {

const char* const kFolderName = "ombrel";
const char* const kFileName = "history";
// How long the file system may take to let a save through: the window's
// thread saves before it waits for the command and ends the program.
const bigtime_t kSaveWait = 1000000;

status_t GetFolder(BPath* folder)
{
	const status_t status = find_directory(B_USER_STATE_DIRECTORY, folder);
	if (status != B_OK)
		return status;
	return folder->Append(kFolderName);
}

bool IsText(std::string_view line)
{
	return !line.empty() && line.size() <= CommandHistory::kMaxLineLength
		&& std::none_of(line.begin(), line.end(), [](char c) {
			   return (unsigned char)c < 0x20 || c == 0x7F;
		   });
}

// The lines of a history file's text, as Load() describes them. A text cut
// at the size bound loses its last, partial line.
std::vector<std::string> ParseLines(const std::string& text, bool cut)
{
	std::vector<std::string> lines;
	// Views into text, which outlives the parse: one allocation a line.
	std::unordered_set<std::string_view> seen(2 * CommandHistory::kMaxLines);
	LineSplitter splitter(text);
	std::string_view line;
	while ((int32)lines.size() < CommandHistory::kMaxLines && splitter.Next(&line)) {
		if (!splitter.LastEnded() && cut)
			break;
		if (IsText(line) && seen.insert(line).second)
			lines.emplace_back(line);
	}
	return lines;
}

// A missing file holds no lines; any other that cannot be read gives its
// error, so that it is never replaced by one that lost what it held.
status_t ReadLines(const char* path, std::vector<std::string>* lines)
{
	lines->clear();
	BFile file(path, B_READ_ONLY);
	off_t size = 0;
	status_t status = file.InitCheck();
	if (status == B_ENTRY_NOT_FOUND)
		return B_OK;
	if (status != B_OK)
		return status;
	status = file.GetSize(&size);
	if (status != B_OK)
		return status;
	// A byte beyond the bound tells a file cut by it; the size is only a
	// hint, which some files do not give.
	std::string text(std::min<size_t>((size_t)size, CommandHistory::kMaxFileSize) + 1, '\0');
	const ssize_t read = file.Read(&text[0], text.size());
	if (read < 0)
		return (status_t)read;
	text.resize((size_t)read);
	const bool cut = text.size() > CommandHistory::kMaxFileSize;
	if (cut)
		text.resize(CommandHistory::kMaxFileSize);
	*lines = ParseLines(text, cut);
	return B_OK;
}

status_t WriteLines(const char* target, const std::vector<std::string>& lines)
{
	std::string text;
	for (const std::string& line : lines)
		text += line + "\n";
	return BFile::Replace(
		target,
		[&](BFile* file) -> status_t {
			const ssize_t written = file->Write(text.data(), text.size());
			if (written < 0)
				return (status_t)written;
			return (size_t)written == text.size() ? B_OK : B_IO_ERROR;
		},
		0600, kSaveWait);
}

// What went wrong with a step on the file: a time out is its file
// system's, which did not let the step through.
const char* Detail(status_t status)
{
	return status == B_TIMED_OUT ? "its file system does not answer" : status_string(status);
}

// The one line a failed save says.
status_t NoteNotSaved(const char* path, const char* why, const char* detail, status_t status)
{
	fprintf(stderr, "%s: the command is not kept in the history: %s %s (%s)\n",
		program_invocation_short_name, path != nullptr ? path : "its file", why, detail);
	return status;
}

} // namespace

void CommandHistory::Load()
{
	fLoaded = true;
	BPath path;
	// A file that cannot be read shows no lines; Record says why.
	if (GetFolder(&path) == B_OK && path.Append(kFileName) == B_OK)
		ReadLines(path.Path(), &fLines);
}

bool CommandHistory::IsRecordable(const char* line)
{
	return line != nullptr && IsText(line);
}

status_t CommandHistory::Record(const char* line)
{
	if (!IsRecordable(line))
		return B_BAD_VALUE;
	BPath folder;
	status_t status = GetFolder(&folder);
	BPath path(folder.Path(), kFileName);
	// The file is made, empty, with its folder, as it is written: aside, so
	// that a frozen file system cannot hold the window's thread.
	if (status != B_OK || (status = BFile::Create(path.Path(), 0600, kSaveWait)) != B_OK)
		return NoteNotSaved(path.Path(), "cannot be made", Detail(status), status);
	BNode lock(folder.Path());
	status = lock.InitCheck();
	if (status != B_OK)
		return NoteNotSaved(folder.Path(), "cannot be used", Detail(status), status);
	status = lock.Lock();
	if (status == B_TIMED_OUT)
		return NoteNotSaved(
			folder.Path(), "stays locked by another instance", "for more than a second", status);
	if (status != B_OK)
		return NoteNotSaved(folder.Path(), "cannot be used", Detail(status), status);

	std::vector<std::string> lines;
	status = ReadLines(path.Path(), &lines);
	if (status != B_OK)
		return NoteNotSaved(path.Path(), "cannot be read", Detail(status), status);
	lines.erase(std::remove(lines.begin(), lines.end(), line), lines.end());
	lines.insert(lines.begin(), line);
	if ((int32)lines.size() > kMaxLines)
		lines.resize(kMaxLines);
	status = WriteLines(path.Path(), lines);
	if (status != B_OK)
		return NoteNotSaved(path.Path(), "cannot be written", Detail(status), status);
	return B_OK;
}

bool CommandHistory::Older(const std::string& text, size_t typedLength)
{
	StartOver(text, typedLength);
	for (int32 index = fPosition + 1; index < (int32)fLines.size(); index++) {
		if (Matches(index)) {
			fPosition = index;
			fShown = fLines[index];
			return true;
		}
	}
	return false;
}

bool CommandHistory::Newer(const std::string& text, size_t typedLength)
{
	StartOver(text, typedLength);
	if (fPosition < 0)
		return false;
	for (int32 index = fPosition - 1; index >= 0; index--) {
		if (Matches(index)) {
			fPosition = index;
			fShown = fLines[index];
			return true;
		}
	}
	fPosition = -1;
	fShown = fTyped;
	return true;
}

void CommandHistory::StartOver(const std::string& text, size_t typedLength)
{
	// Read at the first step, not at start-up: the window's first frame
	// never waits for the file.
	if (!fLoaded)
		Load();
	if (fStepping && text == fShown)
		return;
	fStepping = true;
	// With "make" in the field and its "ke" only offered, typedLength is 2 and the walk looks for
	// lines starting with "ma".
	fTyped = text.substr(0, typedLength);
	fShown = text;
	fPosition = -1;
}

bool CommandHistory::Matches(int32 index) const
{
	const std::string& line = fLines[index];
	// An empty fTyped begins every line, so an empty field steps through all non-empty lines.
	return line != fTyped && line.compare(0, fTyped.size(), fTyped) == 0;
}
