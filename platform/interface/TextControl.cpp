#include "TextControl.h"

#include <cmath>

#include "Message.h"
#include "TextView.h"
#include "Window.h"

namespace {

// The field's frame: a one-pixel border and a one-pixel sunken (or focus)
// line inside it; the text view fills the rest.
const float kFrameInset = 2;
// Room between the frame and the text.
const float kTextInset = 2;

} // namespace

BTextControl::BTextControl(BRect frame, const char* name, const char* label, const char* text,
	BMessage* message, uint32 resizingMode, uint32 flags)
	: BControl(frame, name, label, message, resizingMode, flags & ~B_NAVIGABLE)
{
	// A label 40.2 wide puts the field at 41 + 5 = 46; without a label it starts at 0.
	if (label != nullptr)
		fDivider = std::ceil(StringWidth(label)) + 5;
	InitTextView(text, (flags & B_NAVIGABLE) != 0);
}

BTextControl::BTextControl(BMessage* archive) : BControl(archive)
{
	// Read before the flag is cleared, or the child would never become navigable.
	const bool navigable = (Flags() & B_NAVIGABLE) != 0;
	SetFlags(Flags() & ~B_NAVIGABLE);
	const char* text = nullptr;
	float divider = 0;
	if (archive != nullptr) {
		// When the field is missing, text stays null and the child starts empty; a missing divider
		// leaves 0.
		archive->FindString("_text", &text);
		if (archive->FindFloat("_divider", &divider) == B_OK)
			fDivider = divider;
	}
	InitTextView(text, navigable);
}

BTextControl::~BTextControl() = default;

BArchivable* BTextControl::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BTextControl"))
		return nullptr;
	return new BTextControl(archive);
}

status_t BTextControl::Archive(BMessage* into, bool deep) const
{
	status_t status = BControl::Archive(into, deep);
	if (status != B_OK)
		return status;
	status = into->AddString("_text", Text());
	if (status != B_OK)
		return status;
	status = into->AddFloat("_divider", fDivider);
	if (status != B_OK)
		return status;
	return into->AddString("class", "BTextControl");
}

void BTextControl::AttachedToWindow()
{
	BControl::AttachedToWindow();
}

void BTextControl::DetachedFromWindow()
{
	BControl::DetachedFromWindow();
}

void BTextControl::Draw(BRect)
{
	const BRect bounds = Bounds();
	font_height height;
	GetFontHeight(&height);
	if (Label() != nullptr) {
		const float baseline = std::floor(
			(bounds.Height() + 1 - height.ascent - height.descent) / 2 + height.ascent);
		SetHighColor(IsEnabled() ? ui_color(B_PANEL_TEXT_COLOR) : make_color(150, 150, 150));
		DrawString(Label(), BPoint(0, baseline));
	}

	BRect field(fDivider, 0, bounds.right, bounds.bottom);
	// An inactive window shows no focus ring: typing would not go here.
	const bool focused = fTextView->IsFocus() && Window()->IsActive();
	const rgb_color ring = ui_color(B_KEYBOARD_NAVIGATION_COLOR);
	SetHighColor(focused ? ring : ui_color(B_CONTROL_BORDER_COLOR));
	StrokeRect(field);
	field.InsetBy(1, 1);
	if (focused) {
		StrokeRect(field);
		return;
	}
	// Shade on the top and left, light on the bottom and right: sunken.
	SetHighColor(make_color(214, 214, 214));
	StrokeLine(field.LeftBottom(), field.LeftTop());
	StrokeLine(field.LeftTop(), field.RightTop());
	SetHighColor(ui_color(B_DOCUMENT_BACKGROUND_COLOR));
	StrokeLine(field.RightTop(), field.RightBottom());
	StrokeLine(field.RightBottom(), field.LeftBottom());
}

void BTextControl::MouseDown(BPoint)
{
	// Reached by clicks outside the child, such as on the label.
	MakeFocus(true);
}

void BTextControl::MakeFocus(bool focus)
{
	fTextView->MakeFocus(focus);
}

void BTextControl::GetPreferredSize(float* width, float* height)
{
	font_height metrics;
	GetFontHeight(&metrics);
	// The current width, not one measured from the label or text.
	if (width != nullptr)
		*width = Bounds().Width();
	if (height != nullptr) {
		*height = std::ceil(metrics.ascent + metrics.descent + metrics.leading)
			+ 2 * (kFrameInset + kTextInset);
	}
}

void BTextControl::SetText(const char* text)
{
	fTextView->SetText(text);
}

const char* BTextControl::Text() const
{
	return fTextView->Text();
}

void BTextControl::SetDivider(float position)
{
	fDivider = position;
	// After the new divider is stored, because the layout reads it.
	LayoutTextView();
	Invalidate();
}

void BTextControl::InitTextView(const char* text, bool navigable)
{
	// The frame is a placeholder until LayoutTextView() sets the real one. B_FRAME_EVENTS asks for
	// the FrameResized() calls by which the child keeps its text rectangle in step with its size.
	fTextView = new BTextView(BRect(0, 0, 1, 1), "_input_", BRect(0, 0, 1, 1), B_FOLLOW_ALL,
		B_WILL_DRAW | B_FRAME_EVENTS | (navigable ? uint32(B_NAVIGABLE) : 0u));
	fTextView->SetText(text);
	AddChild(fTextView);
	LayoutTextView();
}

void BTextControl::LayoutTextView()
{
	// The frame may come out empty for a control narrower than its label;
	// it is kept as computed so that following the control's size changes
	// brings it right again.
	const BRect bounds = Bounds();
	fTextView->MoveTo(fDivider + kFrameInset, kFrameInset);
	// A control 199 wide with the divider at 50 gives a child from x 52, 145 wide, ending at 197;
	// the frame's two lines take 198 and 199.
	fTextView->ResizeTo(
		bounds.Width() - fDivider - 2 * kFrameInset, bounds.Height() - 2 * kFrameInset);
	// Must follow the resize: the rectangle comes from the child's new bounds, and SetTextRect()
	// records its distances from them.
	fTextView->SetTextRect(fTextView->Bounds().InsetByCopy(kTextInset, 0));
}
