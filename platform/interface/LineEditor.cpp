/*
 * Turns keys and calls into edits of one string and two byte offsets, fAnchor and fCaret. KeyDown
 * works out a target offset or range and hands it to MoveCaret, Delete or ReplaceSelection. Text
 * enters through SetText and ReplaceSelection, which both pass it through OneLine first. A change
 * of the text lowers fFirstChange, which TakeFirstChange hands over and resets. Public methods
 * clip the offsets they are given, so both ends of the selection stay between 0 and Length().
 */
#include "LineEditor.h"

#include <algorithm>
#include <cctype>

#include "KeyCodes.h"
#include "Utf8.h"

bool LineEditor::KeyDown(const char* bytes, int32 numBytes, int32 modifiers)
{
	if (bytes == nullptr || numBytes <= 0)
		return false;
	const bool extend = (modifiers & B_SHIFT_KEY) != 0;
	const bool byWord = (modifiers & (B_COMMAND_KEY | B_OPTION_KEY)) != 0;
	// Unsigned, since a UTF-8 lead byte read as a negative char would fall below B_SPACE and be
	// refused as a control key.
	const int32 key = static_cast<unsigned char>(bytes[0]);

	switch (key) {
		case B_LEFT_ARROW:
			// A plain arrow collapses a selection to its edge instead of stepping: with 2 to 5
			// selected, Left goes to 2 and Right to 5.
			if (!extend && !byWord && HasSelection())
				MoveCaret(SelectionStart(), false);
			else
				MoveCaret(byWord ? PreviousWord(fCaret) : PreviousCharacter(fCaret), extend);
			break;
		case B_RIGHT_ARROW:
			if (!extend && !byWord && HasSelection())
				MoveCaret(SelectionEnd(), false);
			else
				MoveCaret(byWord ? NextWord(fCaret) : NextCharacter(fCaret), extend);
			break;
		case B_HOME:
		case B_UP_ARROW:
			MoveCaret(0, extend);
			break;
		case B_END:
		case B_DOWN_ARROW:
			MoveCaret(Length(), extend);
			break;
		case B_BACKSPACE:
			if (HasSelection())
				Delete(SelectionStart(), SelectionEnd());
			else
				Delete(PreviousCharacter(fCaret), fCaret);
			// True even when the range was empty: the key counts as handled.
			return true;
		case B_DELETE:
			if (HasSelection())
				Delete(SelectionStart(), SelectionEnd());
			else
				Delete(fCaret, NextCharacter(fCaret));
			return true;
		default:
			// Enter, Tab, Escape and the other control keys have no place
			// in one line of text; a character with Command is a shortcut,
			// the window's to bind.
			if ((modifiers & B_COMMAND_KEY) != 0 || key < B_SPACE)
				return false;
			ReplaceSelection(std::string(bytes, size_t(numBytes)));
			return true;
	}
	// A move: with Shift, the user is selecting.
	if (extend)
		ClaimPrimary();
	return true;
}

int32 LineEditor::TakeFirstChange()
{
	const int32 first = fFirstChange;
	fFirstChange = kNoChange;
	return first;
}

void LineEditor::SetText(const std::string& text)
{
	fText = OneLine(text);
	fAnchor = fCaret = Length();
	fFirstChange = 0;
}

void LineEditor::ReplaceSelection(const std::string& text)
{
	const std::string line = OneLine(text);
	const int32 start = SelectionStart();
	fText.replace(size_t(start), size_t(SelectionEnd() - start), line);
	// Edits add up until the value is taken: one at 7 and then one at 3 leave 3.
	fFirstChange = std::min(fFirstChange, start);
	fAnchor = fCaret = start + int32(line.size());
}

void LineEditor::Delete(int32 start, int32 end)
{
	start = std::clamp(start, 0, Length());
	end = std::clamp(end, 0, Length());
	// Returns before the caret is touched, so an empty or reversed range also keeps the selection.
	if (start >= end)
		return;
	fText.erase(size_t(start), size_t(end - start));
	fFirstChange = std::min(fFirstChange, start);
	fAnchor = fCaret = start;
}

void LineEditor::Select(int32 start, int32 end)
{
	start = std::clamp(start, 0, Length());
	end = std::clamp(end, 0, Length());
	fAnchor = std::min(start, end);
	fCaret = std::max(start, end);
}

void LineEditor::MoveCaret(int32 offset, bool extend)
{
	fCaret = std::clamp(offset, 0, Length());
	if (!extend)
		fAnchor = fCaret;
}

void LineEditor::SelectWord(int32 offset)
{
	int32 start = std::clamp(offset, 0, Length());
	int32 end = start;
	// Looks at the byte before the offset too: in "ab cd", offset 2 selects "ab". Between two
	// spaces the selection comes out empty.
	while (start > 0 && IsWordByte(start - 1))
		start--;
	while (end < Length() && IsWordByte(end))
		end++;
	Select(start, end);
}

void LineEditor::Cut()
{
	// Must come first, since Delete collapses the selection that Copy reads.
	Copy();
	Delete(SelectionStart(), SelectionEnd());
}

void LineEditor::Copy()
{
	if (HasSelection() && fClipboard.set)
		fClipboard.set(Selection::kClipboard, SelectedText());
}

void LineEditor::ClaimPrimary()
{
	if (HasSelection() && fClipboard.set)
		fClipboard.set(Selection::kPrimary, SelectedText());
}

void LineEditor::Paste(Selection selection)
{
	if (fClipboard.request)
		fClipboard.request(selection);
}

std::string LineEditor::OneLine(const std::string& text)
{
	std::string line;
	line.reserve(text.size());
	for (size_t i = 0; i < text.size(); i++) {
		const unsigned char byte = static_cast<unsigned char>(text[i]);
		// Drops the CR of a CR LF pair; the LF then gives the single space.
		if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
			continue;
		// C1 controls (U+0080 to U+009F) take two bytes in UTF-8.
		const bool c1 = byte == 0xC2 && i + 1 < text.size()
			&& static_cast<unsigned char>(text[i + 1]) >= 0x80
			&& static_cast<unsigned char>(text[i + 1]) <= 0x9F;
		// Skips the second byte, so that the pair gives one space and leaves no stray continuation
		// byte.
		if (c1)
			i++;
		line += (byte < B_SPACE || byte == B_DELETE || c1) ? ' ' : text[i];
	}
	return line;
}

int32 LineEditor::PreviousCharacter(int32 offset) const
{
	return Utf8PreviousChar(fText.data(), std::clamp(offset, 0, Length()));
}

int32 LineEditor::NextCharacter(int32 offset) const
{
	offset = std::clamp(offset, 0, Length());
	return offset + Utf8CharLength(fText.data() + offset, Length() - offset);
}

bool LineEditor::IsWordByte(int32 offset) const
{
	// Does not clip, so callers check the range first. Unsigned because std::isalnum is undefined
	// for negative values other than EOF.
	const unsigned char byte = static_cast<unsigned char>(fText[size_t(offset)]);
	// Bytes of characters outside ASCII count as letters.
	return byte >= 0x80 || std::isalnum(byte) || byte == '_';
}

int32 LineEditor::PreviousWord(int32 offset) const
{
	// The gap goes first, then the word, so the caret lands on a word's start: in "ab cd", 5 goes
	// to 3, then 0.
	while (offset > 0 && !IsWordByte(offset - 1))
		offset--;
	while (offset > 0 && IsWordByte(offset - 1))
		offset--;
	return offset;
}

int32 LineEditor::NextWord(int32 offset) const
{
	// Lands on a word's end: in "ab cd", 0 goes to 2, then 5.
	while (offset < Length() && !IsWordByte(offset))
		offset++;
	while (offset < Length() && IsWordByte(offset))
		offset++;
	return offset;
}
