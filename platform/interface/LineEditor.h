#pragma once

// LineEditor: one line of UTF-8 text with its selection, and the rules by
// which keys edit it (BTextView's comment lists them). A plain value that
// knows no window, font or display: keys come in with their modifiers as
// arguments and the selections as two functions, so that the rules run and
// are tested on their own. BTextView owns one and redraws after each
// change. Offsets count bytes; keys never leave the caret inside a UTF-8
// character. The text is one line whatever comes in: a line break (CR, LF
// or both) becomes one space, and so does every other control character,
// TAB and NUL included, so that what is shown is what runs and a paste can
// never turn into a second command. Its keys are a text field's own
// editing rules: moves, deletions, Shift to select and typing. The
// clipboard and the primary selection are operations here (Cut, Copy,
// Paste, ClaimPrimary) that no key of its own calls: the window's key
// table decides which keys and buttons call them, as it does for any key
// that makes the program do something (CONTRIBUTING.md, Keys). Not
// thread-safe; lives with its owner.

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "SupportDefs.h"

class LineEditor {
public:
	// The clipboard, which Cut, Copy and Paste use, and the primary
	// selection, which holds the text the user selected last.
	enum class Selection { kClipboard, kPrimary };
	// Where copied and selected text goes, and where a paste is asked for:
	// the text comes back later, through ReplaceSelection, since another
	// program may take its time to give it.
	struct Clipboard {
		std::function<void(Selection)> request;
		std::function<void(Selection, const std::string&)> set;
	};

	explicit LineEditor(Clipboard clipboard) : fClipboard(std::move(clipboard)) {}

	// One key as the key-down hook has it: the UTF-8 of one character or the
	// byte of a special key, and the modifier keys held. Returns false for a
	// key that edits nothing (Enter, Escape, a character with Command).
	bool KeyDown(const char* bytes, int32 numBytes, int32 modifiers);

	// Replaces the text; the caret goes to the end.
	void SetText(const std::string& text);
	const std::string& Text() const { return fText; }
	int32 Length() const { return int32(fText.size()); }

	// Puts text in place of the selection, as one line; the caret follows
	// it. A paste's text comes in here.
	void ReplaceSelection(const std::string& text);
	// Removes the bytes from start up to end and leaves the caret at start;
	// an empty range changes nothing. Offsets are clipped to the text.
	void Delete(int32 start, int32 end);
	// Selects the bytes from start up to end (clipped to the text), the
	// caret at the end.
	void Select(int32 start, int32 end);
	// Moves the caret; with `extend`, the selection's other end stays.
	void MoveCaret(int32 offset, bool extend);
	// Selects the word around an offset, for a double click.
	void SelectWord(int32 offset);
	// Makes the selection the primary one. For what the user selects (with
	// the mouse, Shift and a move, a key that selects all), not for the
	// selection that a program makes, such as an offered completion.
	void ClaimPrimary();
	// Puts the selection on the clipboard; Cut then removes it. Without a
	// selection the clipboard stays as it was.
	void Cut();
	void Copy();
	// Asks for a selection's text, for ReplaceSelection once it comes.
	void Paste(Selection selection);

	int32 SelectionStart() const { return std::min(fAnchor, fCaret); }
	int32 SelectionEnd() const { return std::max(fAnchor, fCaret); }
	int32 Caret() const { return fCaret; }
	int32 NextCharacter(int32 offset) const;
	int32 PreviousCharacter(int32 offset) const;

	// The lowest offset whose text changed since the last call, or
	// kNoChange: the text before it is as it was. A view that measures the
	// line keeps what it measured there.
	static constexpr int32 kNoChange = INT32_MAX;
	int32 TakeFirstChange();

private:
	static std::string OneLine(const std::string& text);

	bool HasSelection() const { return fAnchor != fCaret; }
	std::string SelectedText() const
	{
		return fText.substr(size_t(SelectionStart()), size_t(SelectionEnd() - SelectionStart()));
	}
	bool IsWordByte(int32 offset) const;
	int32 PreviousWord(int32 offset) const;
	int32 NextWord(int32 offset) const;

	Clipboard fClipboard;
	std::string fText;
	// The selection runs between the anchor, where it was started, and the
	// caret, the end that moves.
	int32 fAnchor = 0;
	int32 fCaret = 0;
	int32 fFirstChange = kNoChange;
};
