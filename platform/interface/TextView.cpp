#include "TextView.h"

#include <cmath>
#include <cstring>

#include "Accessibility.h"
#include "Display.h"
#include "Message.h"
#include "Messenger.h"
#include "TypeConstants.h"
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
	int32 modifiers = 0;
	if (view->Window() != nullptr && view->Window()->CurrentMessage() != nullptr)
		view->Window()->CurrentMessage()->FindInt32("modifiers", &modifiers);
	return modifiers;
}

// A caret stays this far inside the visible text when the text scrolls.
const float kScrollMargin = 4;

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
	if (status == B_OK)
		status = into->AddString("_text", Text());
	if (status == B_OK)
		status = into->AddString("class", "BTextView");
	return status;
}

void BTextView::Draw(BRect)
{
	const float top = LineTop();
	const float bottom = top + LineHeight() - 1;
	const float baseline = Baseline();
	const int32 start = fEditor.SelectionStart();
	const int32 end = fEditor.SelectionEnd();
	const bool focused = IsFocus();

	if (start != end) {
		SetHighColor(focused ? ui_color(B_CONTROL_HIGHLIGHT_COLOR) : make_color(208, 208, 208));
		FillRect(BRect(PointAt(start).x, top, PointAt(end).x - 1, bottom));
	}

	// Three runs, so that the selected one can have its own colour.
	const rgb_color text = ui_color(B_DOCUMENT_TEXT_COLOR);
	SetHighColor(text);
	DrawString(Text(), start, BPoint(PointAt(0).x, baseline));
	if (start != end) {
		SetHighColor(focused ? ui_color(B_DOCUMENT_BACKGROUND_COLOR) : text);
		DrawString(Text() + start, end - start, BPoint(PointAt(start).x, baseline));
	}
	SetHighColor(text);
	DrawString(Text() + end, TextLength() - end, BPoint(PointAt(end).x, baseline));

	if (focused && start == end) {
		const float x = PointAt(fEditor.Caret()).x;
		StrokeLine(BPoint(x, top), BPoint(x, bottom));
	}
}

void BTextView::KeyDown(const char* bytes, int32 numBytes)
{
	if (fEditor.KeyDown(bytes, numBytes, CurrentModifiers(this)))
		Changed();
}

void BTextView::MouseDown(BPoint where)
{
	if (!IsFocus())
		MakeFocus(true);
	int32 clicks = 1;
	int32 buttons = B_PRIMARY_MOUSE_BUTTON;
	if (Window() != nullptr && Window()->CurrentMessage() != nullptr) {
		Window()->CurrentMessage()->FindInt32("clicks", &clicks);
		Window()->CurrentMessage()->FindInt32("buttons", &buttons);
	}
	const int32 offset = OffsetAt(where);
	if ((buttons & B_TERTIARY_MOUSE_BUTTON) != 0) {
		// The primary selection goes where the middle button was pressed.
		fEditor.MoveCaret(offset, false);
		fEditor.Paste(LineEditor::Selection::kPrimary);
	} else if (clicks >= 2) {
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
	if (message->what != B_SELECTION_TEXT) {
		BView::MessageReceived(message);
		return;
	}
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

void BTextView::FrameResized(float newWidth, float newHeight)
{
	fTextRect.right = newWidth - fRightInset;
	fTextRect.bottom = newHeight - fBottomInset;
	ScrollToCaret();
}

void BTextView::SetText(const char* text)
{
	SetText(text, text != nullptr ? int32(strlen(text)) : 0);
}

void BTextView::SetText(const char* text, int32 length)
{
	fEditor.SetText(text != nullptr ? std::string(text, size_t(std::max(length, 0))) : "");
	fScrollOffset = 0;
	Changed();
}

void BTextView::Insert(const char* text)
{
	if (text != nullptr)
		Insert(text, int32(strlen(text)));
}

void BTextView::Insert(const char* text, int32 length)
{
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
	Changed();
}

void BTextView::Select(int32 start, int32 end)
{
	fEditor.Select(start, end);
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
	ScrollToCaret();
	Invalidate();
}

int32 BTextView::OffsetAt(BPoint point) const
{
	const float x = point.x - fTextRect.left + fScrollOffset;
	int32 previous = 0;
	float previousX = 0;
	for (int32 offset = fEditor.NextCharacter(0); previous < TextLength();
		 offset = fEditor.NextCharacter(offset)) {
		const float offsetX = TextWidth(offset);
		if (x < (previousX + offsetX) / 2)
			return previous;
		previous = offset;
		previousX = offsetX;
	}
	return TextLength();
}

BPoint BTextView::PointAt(int32 offset) const
{
	offset = std::clamp(offset, 0, TextLength());
	return BPoint(fTextRect.left + TextWidth(offset) - fScrollOffset, LineTop());
}

void BTextView::Changed()
{
	ScrollToCaret();
	Invalidate();
	Accessibility::ViewChanged(this);
}

void BTextView::ScrollToCaret()
{
	const float visible = fTextRect.Width() + 1;
	const float caret = TextWidth(fEditor.Caret());
	if (caret - fScrollOffset > visible - kScrollMargin)
		fScrollOffset = caret - visible + kScrollMargin;
	if (caret - fScrollOffset < kScrollMargin)
		fScrollOffset = caret - kScrollMargin;
	// Never scroll past the end of the text or before its start.
	const float longest = TextWidth(TextLength()) + kScrollMargin - visible;
	fScrollOffset = std::max(0.0f, std::min(fScrollOffset, std::max(longest, 0.0f)));
}

float BTextView::LineHeight() const
{
	font_height height;
	GetFontHeight(&height);
	return std::ceil(height.ascent + height.descent + height.leading);
}

float BTextView::LineTop() const
{
	return fTextRect.top + std::floor((fTextRect.Height() + 1 - LineHeight()) / 2);
}

float BTextView::Baseline() const
{
	font_height height;
	GetFontHeight(&height);
	return LineTop() + height.ascent;
}

float BTextView::TextWidth(int32 offset) const
{
	return StringWidth(Text(), offset);
}
