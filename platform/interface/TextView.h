#pragma once

// BTextView: an editable line of UTF-8 text with a selection (byte offsets;
// equal ends are a caret). Typed characters replace the selection; the
// caret moves by character, never into the middle of a UTF-8 sequence, and
// with Command or Option by word; Shift extends the selection; Home and End
// (and Up and Down) go to the ends; Backspace and Delete remove a character
// or the selection. A click places the caret, a drag selects, a double
// click selects a word; what the user selects becomes the display's
// primary selection. Those are the view's own rules; the editing itself is
// a LineEditor's, which the view owns: the view hands it the keys and the
// display's clipboard, measures and draws. Cut, Copy, Paste, PastePrimary,
// and ClaimPrimary for what the user selected by other means, are there for
// the window's bindings: a Command shortcut and the middle button do
// nothing in the view, which key or button does what being the window's to
// decide (CONTRIBUTING.md, Keys). A pasted
// line break or other control character becomes a space, since the text is
// one line. A paste's text arrives as a message, B_SELECTION_TEXT from the
// display, later than the call that asked for it; it goes in at the caret
// as it is then. The text scrolls sideways to keep the caret in sight.
// Lives on its window's thread like any view.
//
// Only what shows is measured and drawn: positions are kept relative to an
// anchor at the view's left edge, so that a key in a line of a megabyte
// costs what one in a short line does. While the view has the focus in an
// active window its caret blinks at the display's rate, and rests, shown,
// after a while without a key, so that an idle window is never woken.

#include <memory>

#include "LineEditor.h"
#include "View.h"

class BMessageRunner;
class FontFace;

class BTextView : public BView {
public:
	// `textRect` is the area, in the view's coordinates, where the text is
	// laid out; the line is centred in it vertically.
	BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode, uint32 flags);
	// Takes "_text" from the archive, besides what a view takes.
	explicit BTextView(BMessage* archive);
	~BTextView() override;

	// BArchivable hooks
	static BArchivable* Instantiate(BMessage* archive);
	status_t Archive(BMessage* into, bool deep = true) const override;

	// BHandler hooks
	// Takes a pasted text and an input method's composition, and blinks
	// the caret.
	void MessageReceived(BMessage* message) override;

	// BView hooks
	void DetachedFromWindow() override;
	void Draw(BRect updateRect) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void MouseDown(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit) override;
	void MouseUp(BPoint where) override;
	// With B_FRAME_EVENTS, the text rectangle keeps its distance to the
	// right and bottom edges.
	void FrameResized(float newWidth, float newHeight) override;
	void MakeFocus(bool focus = true) override;
	void WindowActivated(bool active) override;

	// Replaces the text; the caret goes to the end.
	void SetText(const char* text);
	void SetText(const char* text, int32 length);
	const char* Text() const { return fEditor.Text().c_str(); }
	int32 TextLength() const { return fEditor.Length(); }

	// Inserts at the caret, replacing the selection; the caret follows it.
	void Insert(const char* text);
	void Insert(const char* text, int32 length);
	// Removes the selection.
	void Delete();
	// Removes the bytes from start up to end and leaves the caret at start;
	// an empty range changes nothing. Offsets are clipped to the text.
	void Delete(int32 start, int32 end);

	// Selects the bytes from start up to end (clipped to the text).
	void Select(int32 start, int32 end);
	void GetSelection(int32* start, int32* end) const;
	// The end of the selection that moves; the caret itself when none.
	int32 Caret() const { return fEditor.Caret(); }
	void SelectAll() { Select(0, TextLength()); }

	// The display's clipboard: the selection cut or copied to it (none
	// leaves it as it was), or its text pasted over the selection.
	void Cut();
	void Copy();
	void Paste();
	// Makes the selection the display's primary selection: for one the user
	// made, not one the program made, such as a line it offers.
	void ClaimPrimary();
	// The primary selection pasted at a point, as a middle click pastes it:
	// the view takes the focus and the caret goes to the point first.
	void PastePrimary(BPoint where);
	// Scrolls the line so that it is read from the boundary at offset on,
	// as far as the text reaches; the next change of the text or the
	// selection brings the caret back into sight.
	void ScrollToOffset(int32 offset);

	void SetTextRect(BRect rect);
	BRect TextRect() const { return fTextRect; }
	// The offset of the character boundary nearest to a point, and the
	// point where a boundary's caret stands (on the line's top).
	int32 OffsetAt(BPoint point) const;
	BPoint PointAt(int32 offset) const;
	// Whether the caret blinks now, that is the view will wake up again.
	bool IsCaretBlinking() const { return fBlinkRunner != nullptr; }

private:
	// After any change of the text or the selection: keeps the caret (or
	// another boundary) in sight, shows the caret and redraws.
	void Changed() { Changed(fEditor.Caret()); }
	void Changed(int32 inSight);
	// Scrolls no further than it takes for the boundary at `offset` to
	// stand within the margins.
	void KeepInSight(int32 offset);
	// Scrolls so that the boundary at `offset` stands `x` from the text's
	// left edge, as near as the margins and the line's ends allow.
	void Place(const FontFace& face, int32 offset, float x);
	float LineHeight() const;
	// The top of the line, centred in the text rectangle, and its baseline.
	float LineTop() const;
	float Baseline() const;
	const FontFace* Face() const;
	// The width of the text between two boundaries, from <= to; the walk
	// stops once it passes `limit`, so a result above the limit only says
	// that much.
	float Distance(const FontFace& face, int32 from, int32 to, float limit) const;
	// The x of a boundary, relative to the text rectangle's left edge.
	float XOf(const FontFace& face, int32 offset) const;
	// Whether the caret is drawn: the view has the focus in an active window.
	bool ShowsCaret() const;
	// Shows the caret and starts its blinking over, or stops it where the
	// caret is not drawn.
	void RestartBlinking();
	// The handlers of the view's messages: a paste's text, an input
	// method's composition and the caret's blink.
	void PasteArrived(BMessage* message);
	void PreeditChanged(BMessage* message);
	void Blink();
	// An input method's composition, at the caret over the text after it
	// (drawn up to the boundary `end`); gives the x of its caret.
	float DrawPreedit(const FontFace& face, int32 end, float top, float bottom, float baseline);

	LineEditor fEditor;
	BRect fTextRect;
	// The text rectangle's distance to the right and bottom edges.
	float fRightInset = 0;
	float fBottomInset = 0;
	// A boundary at or left of the view's left edge and its x: what is
	// measured is measured from here.
	int32 fAnchor = 0;
	float fAnchorX = 0;
	bool fDragging = false;
	// The blinking: the runner while it blinks, whether the caret is shown
	// now, and the blinks since the last key.
	std::unique_ptr<BMessageRunner> fBlinkRunner;
	bool fCaretShown = true;
	int32 fBlinks = 0;
	// What an input method is composing, not yet part of the text, and
	// its caret (a byte offset into it).
	std::string fPreedit;
	int32 fPreeditCaret = 0;
};
