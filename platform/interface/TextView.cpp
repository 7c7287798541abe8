#include "TextView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Accessibility.h"
#include "Display.h"
#include "DisplayScale.h"
#include "FontFace.h"
#include "Message.h"
#include "MessageRunner.h"
#include "Messenger.h"
#include "TypeConstants.h"
#include "Utf8.h"
#include "Window.h"

namespace {

// The display's clipboard and primary selection, for the editor's copy,
// paste and selecting. A paste's text comes back to the view as a message.
LineEditor::Clipboard DisplayClipboard(BTextView* view)
{
	auto selection = [](LineEditor::Selection which) {
		return which == LineEditor::Selection::kPrimary ? kDisplayPrimary : kDisplayClipboard;
	};
	return LineEditor::Clipboard{[view, selection](LineEditor::Selection which) {
									 Display* display = Display::Default();
									 if (display != nullptr && view->Window() != nullptr)
										 display->RequestSelectionText(
											 selection(which), BMessenger(view, view->Window()));
								 },
		[selection](LineEditor::Selection which, const std::string& text) {
			if (Display* display = Display::Default())
				display->SetSelectionText(selection(which), text);
		}};
}

// The modifier keys of the key or mouse message being handled.
int32 CurrentModifiers(const BView* view)
{
	// Stays 0, for no modifiers, when no message is being handled or it has no such field.
	int32 modifiers = 0;
	if (view->Window() != nullptr && view->Window()->CurrentMessage() != nullptr)
		view->Window()->CurrentMessage()->FindInt32("modifiers", &modifiers);
	return modifiers;
}

// A caret stays this far inside the visible text when the text scrolls.
const float kScrollMargin = 4;

// The view's own message: the caret's blink is due.
const uint32 kMsgCaretBlink = '_BLK';
// Blinks (off and on again) after the last key before the caret rests:
// about 10 s at the desktops' usual rate.
const int32 kBlinksBeforeRest = 8;

const float kUnlimited = std::numeric_limits<float>::infinity();

// The character that starts at a boundary, as the font measures it.
char32_t CharacterAt(const std::string& text, int32 offset)
{
	const char32_t value = Utf8Decode(text.data() + offset, int32(text.size()) - offset);
	return value != kUtf8Invalid ? value : 0xFFFD;
}

} // namespace

BTextView::BTextView(
	BRect frame, const char* name, BRect textRect, uint32 resizingMode, uint32 flags)
	: BView(frame, name, resizingMode, flags), fEditor(DisplayClipboard(this))
{
	SetTextRect(textRect);
	SetViewColor(ui_color(B_DOCUMENT_BACKGROUND_COLOR));
	SetHighColor(ui_color(B_DOCUMENT_TEXT_COLOR));
}

BTextView::BTextView(BMessage* archive) : BView(archive), fEditor(DisplayClipboard(this))
{
	SetTextRect(Bounds());
	SetViewColor(ui_color(B_DOCUMENT_BACKGROUND_COLOR));
	SetHighColor(ui_color(B_DOCUMENT_TEXT_COLOR));
	const char* text = nullptr;
	if (archive != nullptr && archive->FindString("_text", &text) == B_OK)
		SetText(text);
}

BTextView::~BTextView() = default;

BArchivable* BTextView::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BTextView"))
		return nullptr;
	return new BTextView(archive);
}

status_t BTextView::Archive(BMessage* into, bool deep) const
{
	status_t status = BView::Archive(into, deep);
	if (status != B_OK)
		return status;
	status = into->AddString("_text", Text());
	if (status != B_OK)
		return status;
	return into->AddString("class", "BTextView");
}

void BTextView::DetachedFromWindow()
{
	fBlinkRunner.reset();
	BView::DetachedFromWindow();
}

void BTextView::Draw(BRect)
{
	const FontFace* face = Face();
	if (face == nullptr)
		return;
	const float top = LineTop();
	const float bottom = top + LineHeight() - 1;
	const float baseline = Baseline();
	const float left = fTextRect.left;
	const float visible = fTextRect.Width() + 1;
	const bool active = ShowsCaret();
	const std::string& text = fEditor.Text();

	// What shows runs from the anchor to the first boundary at or past
	// the right edge; the rest of the line is neither measured nor drawn.
	const int32 start = fAnchor;
	const float startX = fAnchorX;
	int32 end = start;
	for (float x = startX; end < TextLength() && x < visible;) {
		const int32 next = fEditor.NextCharacter(end);
		x += Distance(*face, end, next, kUnlimited);
		end = next;
	}
	const int32 selectionStart = std::clamp(fEditor.SelectionStart(), start, end);
	const int32 selectionEnd = std::clamp(fEditor.SelectionEnd(), start, end);
	const float selectionLeft = startX + Distance(*face, start, selectionStart, kUnlimited);
	const float selectionRight
		= selectionLeft + Distance(*face, selectionStart, selectionEnd, kUnlimited);

	if (selectionStart != selectionEnd) {
		SetHighColor(active ? ui_color(B_CONTROL_HIGHLIGHT_COLOR) : make_color(208, 208, 208));
		FillRect(BRect(left + selectionLeft, top, left + selectionRight - 1, bottom));
	}

	// Three runs, so that the selected one can have its own colour.
	const rgb_color textColor = ui_color(B_DOCUMENT_TEXT_COLOR);
	SetHighColor(textColor);
	DrawString(text.data() + start, selectionStart - start, BPoint(left + startX, baseline));
	if (selectionStart != selectionEnd) {
		SetHighColor(active ? ui_color(B_DOCUMENT_BACKGROUND_COLOR) : textColor);
		DrawString(text.data() + selectionStart, selectionEnd - selectionStart,
			BPoint(left + selectionLeft, baseline));
	}
	SetHighColor(textColor);
	DrawString(
		text.data() + selectionEnd, end - selectionEnd, BPoint(left + selectionRight, baseline));

	// Where typing goes, for an input method's windows: the selection's
	// start, or the composition's own caret.
	float caret = left + XOf(*face, fEditor.SelectionStart());
	if (!fPreedit.empty())
		caret = DrawPreedit(*face, end, top, bottom, baseline);
	else if (active && fCaretShown && fEditor.SelectionStart() == fEditor.SelectionEnd())
		StrokeLine(BPoint(caret, top), BPoint(caret, bottom));
	if (IsFocus())
		Window()->SetTextCursor(ConvertToWindow(BRect(caret, top, caret, bottom)));
}

float BTextView::DrawPreedit(
	const FontFace& face, int32 end, float top, float bottom, float baseline)
{
	// Drawn over the line from the caret on: the composition, underlined,
	// with its own caret, which does not blink, and the text after it, a
	// completion's offer still selected, moved out of its way.
	const int32 start = std::min(fEditor.SelectionStart(), end);
	const int32 selectionEnd = std::clamp(fEditor.SelectionEnd(), start, end);
	const float x = fTextRect.left + XOf(face, start);
	const float width = StringWidth(fPreedit.c_str(), int32(fPreedit.size()));
	const float selected = Distance(face, start, selectionEnd, kUnlimited);
	const bool active = ShowsCaret();
	const rgb_color textColor = ui_color(B_DOCUMENT_TEXT_COLOR);
	SetHighColor(ViewColor());
	FillRect(BRect(x, top, Bounds().right, bottom));
	if (selectionEnd != start) {
		SetHighColor(active ? ui_color(B_CONTROL_HIGHLIGHT_COLOR) : make_color(208, 208, 208));
		FillRect(BRect(x + width, top, x + width + selected - 1, bottom));
		SetHighColor(active ? ui_color(B_DOCUMENT_BACKGROUND_COLOR) : textColor);
		DrawString(Text() + start, selectionEnd - start, BPoint(x + width, baseline));
	}
	SetHighColor(textColor);
	DrawString(Text() + selectionEnd, end - selectionEnd, BPoint(x + width + selected, baseline));
	DrawString(fPreedit.c_str(), int32(fPreedit.size()), BPoint(x, baseline));
	StrokeLine(BPoint(x, baseline + 2), BPoint(x + width - 1, baseline + 2));
	const float caret = x + StringWidth(fPreedit.c_str(), fPreeditCaret);
	StrokeLine(BPoint(caret, top), BPoint(caret, bottom));
	return caret;
}

void BTextView::KeyDown(const char* bytes, int32 numBytes)
{
	// A key the editor turns down changes nothing, so there is no redraw.
	if (fEditor.KeyDown(bytes, numBytes, CurrentModifiers(this)))
		Changed();
}

void BTextView::MouseDown(BPoint where)
{
	int32 clicks = 1;
	int32 buttons = B_PRIMARY_MOUSE_BUTTON;
	if (Window() != nullptr && Window()->CurrentMessage() != nullptr) {
		Window()->CurrentMessage()->FindInt32("clicks", &clicks);
		Window()->CurrentMessage()->FindInt32("buttons", &buttons);
	}
	// The middle button is the window's to bind, to PastePrimary for one.
	if ((buttons & B_TERTIARY_MOUSE_BUTTON) != 0)
		return;
	if (!IsFocus())
		MakeFocus(true);
	const int32 offset = OffsetAt(where);
	if (clicks >= 2) {
		fEditor.SelectWord(offset);
		fEditor.ClaimPrimary();
	} else {
		const bool extend = (CurrentModifiers(this) & B_SHIFT_KEY) != 0;
		fEditor.MoveCaret(offset, extend);
		fDragging = true;
	}
	Changed();
}

void BTextView::MouseMoved(BPoint where, uint32)
{
	if (!fDragging)
		return;
	fEditor.MoveCaret(OffsetAt(where), true);
	Changed();
}

void BTextView::MouseUp(BPoint)
{
	// What a drag or a Shift+click selected is the user's selection.
	if (fDragging)
		fEditor.ClaimPrimary();
	fDragging = false;
}

void BTextView::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case B_SELECTION_TEXT:
			PasteArrived(message);
			return;
		case kMsgCaretBlink:
			Blink();
			return;
		case B_INPUT_METHOD_PREEDIT:
			PreeditChanged(message);
			return;
	}
	BView::MessageReceived(message);
}

void BTextView::FrameResized(float newWidth, float newHeight)
{
	fTextRect.right = newWidth - fRightInset;
	fTextRect.bottom = newHeight - fBottomInset;
	KeepInSight(fEditor.Caret());
}

void BTextView::MakeFocus(bool focus)
{
	BView::MakeFocus(focus);
	RestartBlinking();
}

void BTextView::WindowActivated(bool)
{
	RestartBlinking();
}

void BTextView::SetText(const char* text)
{
	SetText(text, text != nullptr ? int32(strlen(text)) : 0);
}

void BTextView::SetText(const char* text, int32 length)
{
	fEditor.SetText(text != nullptr ? std::string(text, size_t(std::max(length, 0))) : "");
	fAnchor = 0;
	fAnchorX = 0;
	Changed();
}

void BTextView::Insert(const char* text)
{
	if (text != nullptr)
		Insert(text, int32(strlen(text)));
}

void BTextView::Insert(const char* text, int32 length)
{
	// Inserting nothing leaves the selection alone rather than deleting it.
	if (text == nullptr || length <= 0)
		return;
	fEditor.ReplaceSelection(std::string(text, size_t(length)));
	Changed();
}

void BTextView::Delete()
{
	Delete(fEditor.SelectionStart(), fEditor.SelectionEnd());
}

void BTextView::Delete(int32 start, int32 end)
{
	fEditor.Delete(start, end);
	// Runs even for an empty range, at the cost of a redraw.
	Changed();
}

void BTextView::Select(int32 start, int32 end)
{
	fEditor.Select(start, end);
	// A selection the program makes, such as the rest of an offered name,
	// is read from the line's start as far as its own start allows, so
	// that what was typed stays in sight.
	KeepInSight(0);
	Changed(fEditor.SelectionStart());
}

void BTextView::Cut()
{
	fEditor.Cut();
	Changed();
}

void BTextView::Copy()
{
	fEditor.Copy();
	Changed();
}

void BTextView::Paste()
{
	fEditor.Paste(LineEditor::Selection::kClipboard);
	Changed();
}

void BTextView::ClaimPrimary()
{
	fEditor.ClaimPrimary();
}

void BTextView::PastePrimary(BPoint where)
{
	if (!IsFocus())
		MakeFocus(true);
	fEditor.MoveCaret(OffsetAt(where), false);
	fEditor.Paste(LineEditor::Selection::kPrimary);
	Changed();
}

void BTextView::GetSelection(int32* start, int32* end) const
{
	if (start != nullptr)
		*start = fEditor.SelectionStart();
	if (end != nullptr)
		*end = fEditor.SelectionEnd();
}

void BTextView::SetTextRect(BRect rect)
{
	fTextRect = rect;
	fRightInset = Bounds().right - rect.right;
	fBottomInset = Bounds().bottom - rect.bottom;
	KeepInSight(fEditor.Caret());
	Invalidate();
}

int32 BTextView::OffsetAt(BPoint point) const
{
	const FontFace* face = Face();
	if (face == nullptr)
		return 0;
	const float x = point.x - fTextRect.left;
	// Back from the anchor to a boundary left of the point, then forward
	// to the first boundary past it, halfway between characters.
	int32 offset = fAnchor;
	float offsetX = fAnchorX;
	while (offset > 0 && offsetX > x) {
		const int32 previous = fEditor.PreviousCharacter(offset);
		offsetX -= Distance(*face, previous, offset, kUnlimited);
		offset = previous;
	}
	while (offset < TextLength()) {
		const int32 next = fEditor.NextCharacter(offset);
		const float nextX = offsetX + Distance(*face, offset, next, kUnlimited);
		if (x < (offsetX + nextX) / 2)
			return offset;
		offset = next;
		offsetX = nextX;
	}
	return TextLength();
}

BPoint BTextView::PointAt(int32 offset) const
{
	offset = std::clamp(offset, 0, TextLength());
	const FontFace* face = Face();
	const float x = face != nullptr ? XOf(*face, offset) : 0;
	return BPoint(fTextRect.left + x, LineTop());
}

void BTextView::PreeditChanged(BMessage* message)
{
	const char* preedit = nullptr;
	int32 caret = 0;
	fPreedit = message->FindString("text", &preedit) == B_OK ? preedit : "";
	message->FindInt32("caret", &caret);
	fPreeditCaret = std::clamp(caret, int32(0), int32(fPreedit.size()));
	Invalidate();
}

void BTextView::PasteArrived(BMessage* message)
{
	int32 status = B_ERROR;
	const void* text = nullptr;
	ssize_t length = 0;
	// A paste that failed or came too late pastes nothing.
	if (message->FindInt32("status", &status) != B_OK || status != B_OK
		|| message->FindData("text", B_RAW_TYPE, &text, &length) != B_OK || length == 0)
		return;
	fEditor.ReplaceSelection(std::string(static_cast<const char*>(text), size_t(length)));
	Changed();
}

void BTextView::Blink()
{
	// A runner left from a focus that moved elsewhere stops at its first
	// blink.
	if (!ShowsCaret()) {
		fBlinkRunner.reset();
		fCaretShown = true;
		return;
	}
	fCaretShown = !fCaretShown;
	if (fCaretShown && ++fBlinks >= kBlinksBeforeRest)
		fBlinkRunner.reset();
	Invalidate();
}

void BTextView::Changed(int32 inSight)
{
	KeepInSight(inSight);
	RestartBlinking();
	Invalidate();
	// A hidden window draws nothing, so the accessible text would not
	// follow from a frame.
	if (Window() != nullptr && Window()->IsHidden())
		Accessibility::ViewChanged(this);
}

void BTextView::ScrollToOffset(int32 offset)
{
	if (const FontFace* face = Face())
		Place(*face, std::clamp(offset, 0, TextLength()), kScrollMargin);
	Invalidate();
}

void BTextView::KeepInSight(int32 offset)
{
	const FontFace* face = Face();
	const int32 first = fEditor.TakeFirstChange();
	if (face == nullptr) {
		fAnchor = 0;
		fAnchorX = 0;
		return;
	}
	// The text before the first change is as it was, and so are the
	// positions measured there. A change left of the anchor happened out
	// of sight: the anchor moves to it and keeps its place.
	if (first < fAnchor)
		fAnchor = std::min(first, TextLength());

	const float visible = fTextRect.Width() + 1;
	offset = std::clamp(offset, 0, TextLength());
	// Where the boundary stands, measured only as far as the view reaches:
	// one further away lies out of sight, and the margins bring it back.
	const float x = offset >= fAnchor
		? fAnchorX + Distance(*face, fAnchor, offset, visible - fAnchorX)
		: fAnchorX - Distance(*face, offset, fAnchor, visible + fAnchorX);
	Place(*face, offset, x);
}

void BTextView::Place(const FontFace& face, int32 offset, float x)
{
	const float visible = fTextRect.Width() + 1;
	x = std::clamp(x, kScrollMargin, std::max(kScrollMargin, visible - kScrollMargin));
	// Never scroll past the end of the text, nor before its start.
	const float tail = Distance(face, offset, TextLength(), visible);
	if (tail < visible)
		x = std::max(x, visible - kScrollMargin - tail);
	const float head = Distance(face, 0, offset, visible);
	if (head < visible)
		x = std::min(x, head);

	// The new anchor: the last boundary at or left of the left edge.
	fAnchor = offset;
	fAnchorX = x;
	while (fAnchor > 0 && fAnchorX > 0) {
		const int32 previous = fEditor.PreviousCharacter(fAnchor);
		fAnchorX -= Distance(face, previous, fAnchor, kUnlimited);
		fAnchor = previous;
	}
}

float BTextView::LineHeight() const
{
	font_height height;
	GetFontHeight(&height);
	return std::ceil(height.ascent + height.descent + height.leading);
}

float BTextView::LineTop() const
{
	// Rounded down to a whole offset: 20 rows and a line of 15 leave 5, so the line starts 2 below
	// the rectangle's top.
	return fTextRect.top + std::floor((fTextRect.Height() + 1 - LineHeight()) / 2);
}

float BTextView::Baseline() const
{
	font_height height;
	GetFontHeight(&height);
	return LineTop() + height.ascent;
}

const FontFace* BTextView::Face() const
{
	BFont font;
	GetFont(&font);
	return font.Face();
}

float BTextView::Distance(const FontFace& face, int32 from, int32 to, float limit) const
{
	const std::string& text = fEditor.Text();
	// The face measures in the screen's pixels, the view in units.
	const DisplayScale scale = DisplayScale::Current();
	float width = 0;
	char32_t previous = from > 0 ? CharacterAt(text, fEditor.PreviousCharacter(from)) : 0;
	for (int32 offset = from; offset < to && width <= limit;) {
		const char32_t character = CharacterAt(text, offset);
		width += scale.ToUnits(float(face.Advance(previous, character)));
		previous = character;
		offset = fEditor.NextCharacter(offset);
	}
	return width;
}

float BTextView::XOf(const FontFace& face, int32 offset) const
{
	if (offset >= fAnchor)
		return fAnchorX + Distance(face, fAnchor, offset, kUnlimited);
	return fAnchorX - Distance(face, offset, fAnchor, kUnlimited);
}

bool BTextView::ShowsCaret() const
{
	return IsFocus() && Window()->IsActive();
}

void BTextView::RestartBlinking()
{
	fCaretShown = true;
	fBlinks = 0;
	Display* display = Display::Default();
	const bigtime_t interval = display != nullptr ? display->CaretBlinkInterval() : 0;
	if (Window() == nullptr || !ShowsCaret() || interval <= 0) {
		fBlinkRunner.reset();
		return;
	}
	if (fBlinkRunner != nullptr) {
		fBlinkRunner->SetInterval(interval);
		return;
	}
	BMessage blink(kMsgCaretBlink);
	fBlinkRunner = std::make_unique<BMessageRunner>(BMessenger(this), &blink, interval);
}
