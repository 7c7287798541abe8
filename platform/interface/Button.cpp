#include "Button.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Message.h"
#include "Window.h"

namespace {

const float kMinWidth = 75;
const float kLabelPadding = 16;
// Room above and below the label's line (the face's ascent, descent and
// leading), which with the plain font gives the 24-unit button that the
// window's layout is made for.
const float kVerticalPadding = 9;

// A one-pixel frame whose corner pixels are left out, which reads as a
// slightly rounded edge.
void StrokeRounded(BView* view, BRect rect)
{
	view->StrokeLine(BPoint(rect.left + 1, rect.top), BPoint(rect.right - 1, rect.top));
	view->StrokeLine(BPoint(rect.left + 1, rect.bottom), BPoint(rect.right - 1, rect.bottom));
	view->StrokeLine(BPoint(rect.left, rect.top + 1), BPoint(rect.left, rect.bottom - 1));
	view->StrokeLine(BPoint(rect.right, rect.top + 1), BPoint(rect.right, rect.bottom - 1));
}

rgb_color Darken(rgb_color color, uint8 amount)
{
	// Stops at 0, as a uint8 would wrap: 10 darkened by 16 gives 0, not 250.
	auto down = [amount](uint8 value) {
		return uint8(value > amount ? value - amount : 0);
	};
	return make_color(down(color.red), down(color.green), down(color.blue));
}

} // namespace

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
	uint32 resizingMode, uint32 flags)
	: BControl(frame, name, label, message, resizingMode, flags)
{
}

BButton::BButton(BMessage* archive) : BControl(archive)
{
	bool isDefault = false;
	if (archive != nullptr && archive->FindBool("_default", &isDefault) == B_OK)
		fWantsDefault = isDefault;
}

BButton::~BButton() = default;

BArchivable* BButton::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BButton"))
		return nullptr;
	return new BButton(archive);
}

status_t BButton::Archive(BMessage* into, bool deep) const
{
	status_t status = BControl::Archive(into, deep);
	if (status != B_OK)
		return status;
	if (IsDefault() && (status = into->AddBool("_default", true)) != B_OK)
		return status;
	return into->AddString("class", "BButton");
}

void BButton::AttachedToWindow()
{
	BControl::AttachedToWindow();
	if (fWantsDefault)
		Window()->SetDefaultButton(this);
}

void BButton::Draw(BRect)
{
	BRect frame = Bounds();
	const rgb_color border = ui_color(B_CONTROL_BORDER_COLOR);
	if (IsDefault()) {
		SetHighColor(Darken(border, 72));
		StrokeRounded(this, frame);
	}
	frame.InsetBy(1, 1);
	SetHighColor(IsEnabled() ? Darken(border, 16) : border);
	StrokeRounded(this, frame);

	frame.InsetBy(1, 1);
	const rgb_color face = ui_color(B_CONTROL_BACKGROUND_COLOR);
	SetHighColor(fPressed ? Darken(face, 40) : face);
	FillRect(frame);
	if (!fPressed) {
		// A lighter top edge and a darker bottom one give the face some depth.
		SetHighColor(make_color(255, 255, 255));
		StrokeLine(frame.LeftTop(), frame.RightTop());
		SetHighColor(Darken(face, 20));
		StrokeLine(frame.LeftBottom(), frame.RightBottom());
	}
	if (IsFocus() && Window()->IsActive()) {
		SetHighColor(ui_color(B_KEYBOARD_NAVIGATION_COLOR));
		StrokeRect(frame.InsetByCopy(1, 1));
	}

	const char* label = Label();
	if (label == nullptr)
		return;
	font_height height;
	GetFontHeight(&height);
	const BRect bounds = Bounds();
	const float x = std::floor((bounds.Width() + 1 - StringWidth(label)) / 2);
	const float baseline
		= std::floor((bounds.Height() + 1 - height.ascent - height.descent) / 2 + height.ascent);
	const rgb_color text = ui_color(B_CONTROL_TEXT_COLOR);
	SetHighColor(IsEnabled() ? text : make_color(150, 150, 150));
	DrawString(label, BPoint(x, baseline));
}

void BButton::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes == 1 && (bytes[0] == B_SPACE || bytes[0] == B_ENTER)) {
		// A disabled button still consumes the key, so it does not reach BControl::KeyDown.
		if (IsEnabled())
			Invoke();
		return;
	}
	BControl::KeyDown(bytes, numBytes);
}

void BButton::MouseDown(BPoint where)
{
	if (!IsEnabled() || !Bounds().Contains(where))
		return;
	// Only the primary button presses a button, as on the rest of the
	// desktop: a middle click meant as a paste must not run the command.
	int32 buttons = B_PRIMARY_MOUSE_BUTTON;
	if (Window() != nullptr && Window()->CurrentMessage() != nullptr)
		Window()->CurrentMessage()->FindInt32("buttons", &buttons);
	if ((buttons & B_PRIMARY_MOUSE_BUTTON) == 0)
		return;
	fTracking = true;
	fPressed = true;
	Invalidate();
}

void BButton::MouseMoved(BPoint where, uint32)
{
	if (!fTracking)
		return;
	const bool inside = Bounds().Contains(where);
	// Redraws only when the pointer crosses the edge, not on every move.
	if (inside != fPressed) {
		fPressed = inside;
		Invalidate();
	}
}

void BButton::MouseUp(BPoint where)
{
	if (!fTracking)
		return;
	// Tracking ends before Invoke, so the button is already released when its message goes out.
	fTracking = false;
	fPressed = false;
	Invalidate();
	if (Bounds().Contains(where))
		Invoke();
}

void BButton::GetPreferredSize(float* width, float* height)
{
	font_height metrics;
	GetFontHeight(&metrics);
	const float labelWidth = Label() != nullptr ? StringWidth(Label()) : 0;
	// Either pointer may be null. A label 40 wide needs 72 and gets the minimum of 75; one 50 wide
	// gets 82.
	if (width != nullptr)
		*width = std::max(kMinWidth, std::ceil(labelWidth + 2 * kLabelPadding));
	if (height != nullptr) {
		*height = std::ceil(metrics.ascent + metrics.descent + metrics.leading) + kVerticalPadding;
	}
}

void BButton::MakeDefault(bool isDefault)
{
	fWantsDefault = isDefault;
	BWindow* window = Window();
	if (window == nullptr)
		return;
	// Clearing applies only if this button is the current default, or it would take the role from
	// another one.
	if (isDefault)
		window->SetDefaultButton(this);
	else if (window->DefaultButton() == this)
		window->SetDefaultButton(nullptr);
}

bool BButton::IsDefault() const
{
	// With a window, fWantsDefault no longer counts: another button may have become the default
	// since.
	if (Window() == nullptr)
		return fWantsDefault;
	return Window()->DefaultButton() == this;
}
