#include "Control.h"

#include "Message.h"
#include "Window.h"

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
	uint32 resizingMode, uint32 flags)
	: BView(frame, name, resizingMode, flags), BInvoker(message, BMessenger())
{
	if (label != nullptr)
		fLabel = label;
}

BControl::BControl(BMessage* archive) : BView(archive)
{
	if (archive == nullptr)
		return;
	const char* label = nullptr;
	if (archive->FindString("_label", &label) == B_OK)
		fLabel = label;
	BMessage message;
	// SetMessage gets a heap copy, because the local message ends with this block.
	if (archive->FindMessage("_msg", &message) == B_OK)
		SetMessage(new BMessage(message));
	int32 value = 0;
	if (archive->FindInt32("_val", &value) == B_OK)
		fValue = value;
	bool disabled = false;
	if (archive->FindBool("_disable", &disabled) == B_OK)
		fEnabled = !disabled;
}

BControl::~BControl() = default;

status_t BControl::Archive(BMessage* into, bool deep) const
{
	status_t status = BView::Archive(into, deep);
	if (status != B_OK)
		return status;
	if (fLabel && (status = into->AddString("_label", fLabel->c_str())) != B_OK)
		return status;
	if (Message() != nullptr && (status = into->AddMessage("_msg", Message())) != B_OK)
		return status;
	if (fValue != 0 && (status = into->AddInt32("_val", fValue)) != B_OK)
		return status;
	if (!fEnabled && (status = into->AddBool("_disable", true)) != B_OK)
		return status;
	return into->AddString("class", "BControl");
}

void BControl::AttachedToWindow()
{
	if (Parent() != nullptr)
		SetViewColor(Parent()->ViewColor());
	else
		SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	// A target set before attaching is kept; otherwise messages go to the window.
	if (!Messenger().IsValid())
		SetTarget(Window());
	BView::AttachedToWindow();
}

void BControl::DetachedFromWindow()
{
	BView::DetachedFromWindow();
}

void BControl::SetLabel(const char* label)
{
	// Null removes the label, which differs from an empty one: Archive still writes that.
	if (label != nullptr)
		fLabel = label;
	else
		fLabel.reset();
	Invalidate();
}

void BControl::SetValue(int32 value)
{
	// Setting the same value again costs no redraw.
	if (value == fValue)
		return;
	fValue = value;
	Invalidate();
}

void BControl::SetEnabled(bool enabled)
{
	if (enabled == fEnabled)
		return;
	fEnabled = enabled;
	Invalidate();
}
