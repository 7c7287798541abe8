#include "TextView.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "Display.h"
#include "Message.h"
#include "Utf8.h"
#include "Window.h"

namespace {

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
	: BView(frame, name, resizingMode, flags)
{
	SetTextRect(textRect);
	SetViewColor(ui_color(B_DOCUMENT_BACKGROUND_COLOR));
	SetHighColor(ui_color(B_DOCUMENT_TEXT_COLOR));
}

BTextView::BTextView(BMessage* archive) : BView(archive)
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
		status = into->AddString("_text", fText.c_str());
	if (status == B_OK)
		status = into->AddString("class", "BTextView");
	return status;
}

void BTextView::Draw(BRect)
{
	const float top = fTextRect.top + std::floor((fTextRect.Height() + 1 - LineHeight()) / 2);
	const float bottom = top + LineHeight() - 1;
	const float baseline = Baseline();
	const int32 start = SelectionStart();
	const int32 end = SelectionEnd();
	const bool focused = IsFocus();

	if (start != end) {
		SetHighColor(focused ? ui_color(B_CONTROL_HIGHLIGHT_COLOR) : make_color(208, 208, 208));
		FillRect(BRect(PointAt(start).x, top, PointAt(end).x - 1, bottom));
	}

	// Three runs, so that the selected one can have its own colour.
	const rgb_color text = ui_color(B_DOCUMENT_TEXT_COLOR);
	SetHighColor(text);
	DrawString(fText.c_str(), start, BPoint(PointAt(0).x, baseline));
	if (start != end) {
		SetHighColor(focused ? ui_color(B_DOCUMENT_BACKGROUND_COLOR) : text);
		DrawString(fText.c_str() + start, end - start, BPoint(PointAt(start).x, baseline));
	}
	SetHighColor(text);
	DrawString(fText.c_str() + end, TextLength() - end, BPoint(PointAt(end).x, baseline));

	if (focused && start == end) {
		const float x = PointAt(fCaret).x;
		StrokeLine(BPoint(x, top), BPoint(x, bottom));
	}
}

void BTextView::KeyDown(const char* bytes, int32 numBytes)
{
	if (bytes == nullptr || numBytes <= 0)
		return;
	const int32 modifiers = CurrentModifiers(this);
	const bool extend = (modifiers & B_SHIFT_KEY) != 0;
	const bool byWord = (modifiers & (B_COMMAND_KEY | B_OPTION_KEY)) != 0;
	const int32 key = static_cast<unsigned char>(bytes[0]);

	switch (key) {
		case B_LEFT_ARROW:
			if (!extend && !byWord && SelectionStart() != SelectionEnd())
				MoveCaret(SelectionStart(), false);
			else
				MoveCaret(byWord ? PreviousWord(fCaret) : PreviousCharacter(fCaret), extend);
			return;
		case B_RIGHT_ARROW:
			if (!extend && !byWord && SelectionStart() != SelectionEnd())
				MoveCaret(SelectionEnd(), false);
			else
				MoveCaret(byWord ? NextWord(fCaret) : NextCharacter(fCaret), extend);
			return;
		case B_HOME:
		case B_UP_ARROW:
			MoveCaret(0, extend);
			return;
		case B_END:
		case B_DOWN_ARROW:
			MoveCaret(TextLength(), extend);
			return;
		case B_BACKSPACE:
			if (SelectionStart() != SelectionEnd())
				Delete();
			else
				Delete(PreviousCharacter(fCaret), fCaret);
			return;
		case B_DELETE:
			if (SelectionStart() != SelectionEnd())
				Delete();
			else
				Delete(fCaret, NextCharacter(fCaret));
			return;
	}

	if ((modifiers & B_COMMAND_KEY) != 0) {
		switch (std::tolower(key)) {
			case 'a':
				SelectAll();
				break;
			case 'c':
				Copy();
				break;
			case 'x':
				Cut();
				break;
			case 'v':
				Paste();
				break;
		}
		return;
	}
	// Enter, Tab, Escape and the other control keys have no place in one
	// line of text.
	if (key < B_SPACE)
		return;
	Insert(bytes, numBytes);
}

void BTextView::MouseDown(BPoint where)
{
	if (!IsFocus())
		MakeFocus(true);
	int32 clicks = 1;
	if (Window() != nullptr && Window()->CurrentMessage() != nullptr)
		Window()->CurrentMessage()->FindInt32("clicks", &clicks);
	const int32 offset = OffsetAt(where);
	if (clicks >= 2) {
		int32 start = offset;
		int32 end = offset;
		while (start > 0 && IsWordByte(start - 1))
			start--;
		while (end < TextLength() && IsWordByte(end))
			end++;
		Select(start, end);
		return;
	}
	MoveCaret(offset, (CurrentModifiers(this) & B_SHIFT_KEY) != 0);
	fDragging = true;
}

void BTextView::MouseMoved(BPoint where, uint32)
{
	if (fDragging)
		MoveCaret(OffsetAt(where), true);
}

void BTextView::MouseUp(BPoint)
{
	fDragging = false;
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
	fText.assign(text != nullptr ? text : "", text != nullptr ? size_t(std::max(length, 0)) : 0);
	fAnchor = fCaret = TextLength();
	fScrollOffset = 0;
	ScrollToCaret();
	Invalidate();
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
	ReplaceSelection(std::string(text, size_t(length)));
}

void BTextView::Delete()
{
	Delete(SelectionStart(), SelectionEnd());
}

void BTextView::Delete(int32 start, int32 end)
{
	start = std::clamp(start, 0, TextLength());
	end = std::clamp(end, 0, TextLength());
	if (start >= end)
		return;
	fText.erase(size_t(start), size_t(end - start));
	fAnchor = fCaret = start;
	ScrollToCaret();
	Invalidate();
}

void BTextView::Select(int32 start, int32 end)
{
	start = std::clamp(start, 0, TextLength());
	end = std::clamp(end, 0, TextLength());
	fAnchor = std::min(start, end);
	fCaret = std::max(start, end);
	ScrollToCaret();
	Invalidate();
}

void BTextView::GetSelection(int32* start, int32* end) const
{
	if (start != nullptr)
		*start = SelectionStart();
	if (end != nullptr)
		*end = SelectionEnd();
}

void BTextView::Cut()
{
	Copy();
	Delete();
}

void BTextView::Copy()
{
	Display* display = Display::Default();
	if (display == nullptr || SelectionStart() == SelectionEnd())
		return;
	display->SetClipboardText(
		fText.substr(size_t(SelectionStart()), size_t(SelectionEnd() - SelectionStart())).c_str());
}

void BTextView::Paste()
{
	Display* display = Display::Default();
	std::string text;
	if (display == nullptr || display->GetClipboardText(&text) != B_OK || text.empty())
		return;
	// One line only: each line break (CR, LF or both) becomes one space, so
	// that a paste can never turn into a second command.
	std::string line;
	line.reserve(text.size());
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
			continue;
		line += (text[i] == '\r' || text[i] == '\n') ? ' ' : text[i];
	}
	ReplaceSelection(line);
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
	for (int32 offset = NextCharacter(0); previous < TextLength(); offset = NextCharacter(offset)) {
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
	const float top = fTextRect.top + std::floor((fTextRect.Height() + 1 - LineHeight()) / 2);
	return BPoint(fTextRect.left + TextWidth(offset) - fScrollOffset, top);
}

int32 BTextView::PreviousCharacter(int32 offset) const
{
	return Utf8PreviousChar(fText.data(), std::clamp(offset, 0, TextLength()));
}

int32 BTextView::NextCharacter(int32 offset) const
{
	offset = std::clamp(offset, 0, TextLength());
	return offset + Utf8CharLength(fText.data() + offset, TextLength() - offset);
}

bool BTextView::IsWordByte(int32 offset) const
{
	const unsigned char byte = static_cast<unsigned char>(fText[size_t(offset)]);
	// Bytes of characters outside ASCII count as letters.
	return byte >= 0x80 || std::isalnum(byte) || byte == '_';
}

int32 BTextView::PreviousWord(int32 offset) const
{
	while (offset > 0 && !IsWordByte(offset - 1))
		offset--;
	while (offset > 0 && IsWordByte(offset - 1))
		offset--;
	return offset;
}

int32 BTextView::NextWord(int32 offset) const
{
	while (offset < TextLength() && !IsWordByte(offset))
		offset++;
	while (offset < TextLength() && IsWordByte(offset))
		offset++;
	return offset;
}

void BTextView::MoveCaret(int32 offset, bool extend)
{
	fCaret = offset;
	if (!extend)
		fAnchor = offset;
	ScrollToCaret();
	Invalidate();
}

void BTextView::ReplaceSelection(const std::string& text)
{
	const int32 start = SelectionStart();
	fText.replace(size_t(start), size_t(SelectionEnd() - start), text);
	fAnchor = fCaret = start + int32(text.size());
	ScrollToCaret();
	Invalidate();
}

void BTextView::ScrollToCaret()
{
	const float visible = fTextRect.Width() + 1;
	const float caret = TextWidth(fCaret);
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

float BTextView::Baseline() const
{
	font_height height;
	GetFontHeight(&height);
	return PointAt(0).y + height.ascent;
}

float BTextView::TextWidth(int32 offset) const
{
	return StringWidth(fText.c_str(), offset);
}
