#include "Window.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Accessibility.h"
#include "AppDefs.h"
#include "Button.h"
#include "Display.h"
#include "DisplayScale.h"
#include "Message.h"
#include "MessageFilter.h"
#include "Painter.h"
#include "PixelBuffer.h"
#include "TextView.h"
#include "TypeConstants.h"
#include "View.h"

namespace {

// The window's own message: draw what was invalidated. Posted once per
// batch of invalidations, so a burst of changes costs one redraw.
const uint32 kMsgDraw = '_DRW';

// A mouse message's point, which the display gives in pixels, in the
// window's coordinates.
bool MousePoint(const BMessage* message, BPoint* where)
{
	if (message->FindPoint("where", where) != B_OK)
		return false;
	*where = DisplayScale::Current().ToUnits(*where);
	return true;
}

} // namespace

// The window's first common filter: counts every message taken off the
// queue, those that later filters drop included.
class HandledCounter : public BMessageFilter {
public:
	explicit HandledCounter(BWindow* window)
		: BMessageFilter(B_ANY_DELIVERY, B_ANY_SOURCE), fWindow(window)
	{
	}

	filter_result Filter(BMessage*, BHandler**) override
	{
		fWindow->fHandled++;
		return B_DISPATCH_MESSAGE;
	}

private:
	BWindow* fWindow;
};

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace)
	: BLooper(title), fTitle(title != nullptr ? title : ""), fType(type), fFlags(flags),
	  fWorkspaces(workspace), fFrame(frame)
{
	AddCommonFilter(new HandledCounter(this));

	fTopView = std::make_unique<BView>(Bounds(), nullptr, B_FOLLOW_ALL, B_WILL_DRAW);
	fTopView->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	fTopView->AttachTo(this);
	// The pixels themselves are made at the first drawing, at the size the
	// window has by then: a window is usually sized after it is made.
	fDirty = Bounds();

	fDisplay = Display::Default();
	if (fDisplay == nullptr)
		return;
	uint32 nativeFlags = 0;
	if ((flags & B_NOT_H_RESIZABLE) == 0)
		nativeFlags |= kDisplayResizableWidth;
	if ((flags & B_NOT_V_RESIZABLE) == 0)
		nativeFlags |= kDisplayResizableHeight;
	const DisplayScale scale = DisplayScale::Current();
	const PixelRect native{
		scale.ToPixels(frame.left), scale.ToPixels(frame.top), PixelWidth(), PixelHeight()};
	if (fDisplay->CreateWindow(fTitle.c_str(), native, nativeFlags, this, &fNativeWindow) != B_OK) {
		fNativeWindow = -1;
		return;
	}
	UpdateSizeLimits();
}

BWindow::~BWindow()
{
	Accessibility::WindowClosing(this);
	// The views leave first, while the window is whole and locked, so that
	// their DetachedFromWindow and destructors may still use it (a control
	// removing its common filter, say).
	Lock();
	fTopView->DetachFromWindow();
	fTopView.reset();
	if (fNativeWindow >= 0)
		fDisplay->DestroyWindow(fNativeWindow);
	Unlock();
}

void BWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	switch (message->what) {
		case B_KEY_DOWN:
			KeyDown(message, handler);
			return;
		case B_MOUSE_DOWN:
		case B_MOUSE_UP:
		case B_MOUSE_MOVED:
			if (handler != this)
				break;
			MouseEvent(message);
			return;
		case B_WINDOW_RESIZED: {
			float width = 0;
			float height = 0;
			if (message->FindFloat("width", &width) != B_OK
				|| message->FindFloat("height", &height) != B_OK)
				return;
			const DisplayScale scale = DisplayScale::Current();
			ApplyResize(scale.SizeToUnits(width + 1), scale.SizeToUnits(height + 1));
			FrameResized(fFrame.Width(), fFrame.Height());
			return;
		}
		case B_WINDOW_ACTIVATED: {
			bool active = false;
			if (message->FindBool("active", &active) == B_OK)
				SetActive(active);
			return;
		}
		case B_WINDOW_MOVED: {
			BPoint where;
			if (message->FindPoint("where", &where) == B_OK)
				fFrame.OffsetTo(DisplayScale::Current().ToUnits(where));
			return;
		}
		case _UPDATE_:
			InvalidateArea(Bounds());
			return;
		case kMsgDraw:
			fDrawPosted = false;
			DrawDirty();
			return;
		case _SYNC_: {
			DrawDirty();
			BMessage reply(B_REPLY);
			reply.AddInt64("handled", fHandled);
			message->SendReply(&reply);
			return;
		}
	}
	BLooper::DispatchMessage(message, handler);
}

void BWindow::Quit()
{
	Hide();
	BLooper::Quit();
}

void BWindow::FrameResized(float, float) {}

void BWindow::Show()
{
	Lock();
	if (fHidden) {
		fHidden = false;
		// Drawn before it is shown, so that the window appears with its
		// pixels and the host takes their colour for whatever size a
		// window manager gives it before the next frame.
		InvalidateArea(Bounds());
		DrawDirty();
		if (fNativeWindow >= 0)
			fDisplay->ShowWindow(fNativeWindow);
	}
	const bool start = !fStarted;
	fStarted = true;
	Unlock();
	// Without its thread the window could neither draw nor take a key: it
	// leaves the screen again, and Thread() stays negative.
	if (start && Run() < 0)
		Hide();
}

void BWindow::Hide()
{
	Lock();
	if (!fHidden) {
		fHidden = true;
		if (fNativeWindow >= 0)
			fDisplay->HideWindow(fNativeWindow);
		Accessibility::WindowChanged(this);
	}
	Unlock();
}

void BWindow::MoveTo(float x, float y)
{
	Lock();
	fFrame.OffsetTo(x, y);
	if (fNativeWindow >= 0) {
		const DisplayScale scale = DisplayScale::Current();
		fDisplay->MoveWindow(fNativeWindow, scale.ToPixels(x), scale.ToPixels(y));
	}
	Unlock();
}

void BWindow::ResizeTo(float width, float height)
{
	Lock();
	// std::clamp needs each minimum to be no larger than its maximum; SetSizeLimits refuses limits
	// that break this.
	width = std::clamp(width, fMinWidth, fMaxWidth);
	height = std::clamp(height, fMinHeight, fMaxHeight);
	if (width != fFrame.Width() || height != fFrame.Height()) {
		ApplyResize(width, height);
		if (fNativeWindow >= 0) {
			fDisplay->ResizeWindow(fNativeWindow, PixelWidth(), PixelHeight());
			UpdateSizeLimits();
		}
	}
	Unlock();
}

void BWindow::SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight)
{
	// Bad limits are ignored as a whole. New ones don't change the frame here; ResizeTo applies
	// them the next time it is called.
	if (minWidth < 0 || minHeight < 0 || maxWidth < minWidth || maxHeight < minHeight)
		return;
	Lock();
	fMinWidth = minWidth;
	fMaxWidth = maxWidth;
	fMinHeight = minHeight;
	fMaxHeight = maxHeight;
	UpdateSizeLimits();
	Unlock();
}

void BWindow::GetSizeLimits(
	float* minWidth, float* maxWidth, float* minHeight, float* maxHeight) const
{
	if (minWidth != nullptr)
		*minWidth = fMinWidth;
	if (maxWidth != nullptr)
		*maxWidth = fMaxWidth;
	if (minHeight != nullptr)
		*minHeight = fMinHeight;
	if (maxHeight != nullptr)
		*maxHeight = fMaxHeight;
}

void BWindow::SetTitle(const char* title)
{
	Lock();
	fTitle = title != nullptr ? title : "";
	if (fNativeWindow >= 0)
		fDisplay->SetTitle(fNativeWindow, fTitle.c_str());
	Unlock();
}

void BWindow::AddChild(BView* child)
{
	fTopView->AddChild(child);
}

bool BWindow::RemoveChild(BView* child)
{
	return fTopView->RemoveChild(child);
}

int32 BWindow::CountChildren() const
{
	return fTopView->CountChildren();
}

BView* BWindow::ChildAt(int32 index) const
{
	return fTopView->ChildAt(index);
}

BView* BWindow::FindView(const char* name) const
{
	for (int32 i = 0; i < fTopView->CountChildren(); i++) {
		if (BView* found = fTopView->ChildAt(i)->FindView(name))
			return found;
	}
	return nullptr;
}

void BWindow::SetDefaultButton(BButton* button)
{
	if (button == fDefaultButton || (button != nullptr && button->Window() != this))
		return;
	BButton* previous = fDefaultButton;
	fDefaultButton = button;
	if (previous != nullptr)
		previous->Invalidate();
	if (button != nullptr)
		button->Invalidate();
}

void BWindow::SetTextCursor(BRect caret)
{
	if (!caret.IsValid())
		caret = BRect();
	if (fNativeWindow < 0 || caret == fTextCursor)
		return;
	fTextCursor = caret;
	fDisplay->SetTextCursor(
		fNativeWindow, caret.IsValid() ? DisplayScale::Current().ToPixels(caret) : PixelRect{});
}

// A control draws its focus mark around the child that has the focus, so
// both the view and its parent are drawn again when it comes or goes.
static void InvalidateFocusMark(BView* view)
{
	if (view == nullptr)
		return;
	view->Invalidate();
	if (view->Parent() != nullptr)
		view->Parent()->Invalidate();
}

void BWindow::SetFocus(BView* view)
{
	if (view == fFocus)
		return;
	BView* previous = fFocus;
	fFocus = view;
	SetPreferredHandler(view);
	SetTextCursor(BRect());
	InvalidateFocusMark(previous);
	InvalidateFocusMark(view);
}

// Tells a view and its descendants, parents first.
static void TellActivated(BView* view, bool active)
{
	view->WindowActivated(active);
	for (int32 i = 0; i < view->CountChildren(); i++)
		TellActivated(view->ChildAt(i), active);
}

void BWindow::SetActive(bool active)
{
	if (active == fActive)
		return;
	fActive = active;
	TellActivated(fTopView.get(), active);
	InvalidateFocusMark(fFocus);
}

void BWindow::ViewDetached(BView* view)
{
	// BView::DetachFromWindow calls this for each view that leaves. These pointers don't own their
	// views and would dangle after a deletion.
	if (fFocus == view) {
		fFocus = nullptr;
		SetPreferredHandler(nullptr);
	}
	if (fDefaultButton == view)
		fDefaultButton = nullptr;
	if (fMouseView == view)
		fMouseView = nullptr;
}

void BWindow::InvalidateArea(BRect windowRect)
{
	const BRect area = windowRect & Bounds();
	if (!area.IsValid())
		return;
	// The dirty area is one bounding rectangle: (0, 0, 9, 9) joined with (50, 50, 59, 59) gives
	// (0, 0, 59, 59), with the space between redrawn too.
	fDirty = fDirty.IsValid() ? (fDirty | area) : area;
	if (fDrawPosted)
		return;
	fDrawPosted = true;
	PostMessage(kMsgDraw);
}

void BWindow::DrawDirty()
{
	if (!fDirty.IsValid())
		return;
	BRect dirty = fDirty;
	fDirty = BRect();
	if (fPixels == nullptr)
		fPixels = std::make_unique<PixelBuffer>();
	if (fPixels->Width() != PixelWidth() || fPixels->Height() != PixelHeight()) {
		fPixels->SetSize(PixelWidth(), PixelHeight());
		dirty = Bounds();
	}
	Painter painter(fPixels.get());
	fTopView->DrawTree(painter, dirty);
	if (fNativeWindow >= 0)
		fDisplay->Present(fNativeWindow, *fPixels);
	if (!fHidden)
		Accessibility::WindowDrawn(this);
}

// The window's own keys. They come after every common filter and after a
// subclass's DispatchMessage, where a program reads its own key table; the
// focus view's KeyDown gets what is left.
void BWindow::KeyDown(BMessage* message, BHandler* handler)
{
	int32 rawChar = 0;
	int32 modifiers = 0;
	const char* bytes = "";
	message->FindInt32("raw_char", &rawChar);
	message->FindInt32("modifiers", &modifiers);
	message->FindString("bytes", &bytes);
	BView* view = dynamic_cast<BView*>(handler);

	const bool plain = (modifiers & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY)) == 0;
	if (rawChar == B_TAB && plain) {
		MoveFocus((modifiers & B_SHIFT_KEY) == 0);
		return;
	}
	// Enter goes to the default button unless the focus is itself a button, which then gets the
	// key. A disabled default button still uses the key up.
	if (rawChar == B_ENTER && fDefaultButton != nullptr
		&& dynamic_cast<BButton*>(view) == nullptr) {
		if (fDefaultButton->IsEnabled())
			fDefaultButton->Invoke();
		return;
	}
	if (view != nullptr)
		view->KeyDown(bytes, int32(strlen(bytes)));
}

BView* BWindow::ViewUnder(const BMessage* message, BPoint* where) const
{
	BPoint point;
	if (!MousePoint(message, &point))
		return nullptr;
	BView* view = fTopView->ViewAt(point);
	if (view != nullptr)
		*where = view->ConvertFromWindow(point);
	return view;
}

void BWindow::MouseEvent(BMessage* message)
{
	BPoint where;
	if (!MousePoint(message, &where))
		return;

	BView* view = fMouseView != nullptr ? fMouseView : fTopView->ViewAt(where);
	if (message->what == B_MOUSE_DOWN) {
		view = fTopView->ViewAt(where);
		fMouseView = view;
	} else if (message->what == B_MOUSE_UP) {
		fMouseView = nullptr;
	}
	if (view == nullptr)
		return;
	const BPoint local = view->ConvertFromWindow(where);
	switch (message->what) {
		case B_MOUSE_DOWN:
			view->MouseDown(local);
			break;
		case B_MOUSE_UP:
			view->MouseUp(local);
			break;
		case B_MOUSE_MOVED:
			view->MouseMoved(
				local, view->Bounds().Contains(local) ? B_INSIDE_VIEW : B_OUTSIDE_VIEW);
			break;
	}
}

void BWindow::MoveFocus(bool forward)
{
	std::vector<BView*> views;
	fTopView->CollectNavigable(&views);
	views.erase(std::remove_if(views.begin(), views.end(),
					[](BView* view) {
						const BControl* control = dynamic_cast<const BControl*>(view);
						return control != nullptr && !control->IsEnabled();
					}),
		views.end());
	if (views.empty())
		return;
	const size_t count = views.size();
	const auto current = std::find(views.begin(), views.end(), fFocus);
	// With no focus in the list, Tab starts at the first view and Shift+Tab at the last.
	size_t next = forward ? 0 : count - 1;
	if (current != views.end()) {
		const size_t index = size_t(current - views.begin());
		// Both directions wrap: of three views, forward from 2 gives 3 % 3 = 0, and back from 0
		// gives 2 % 3 = 2. Adding count first keeps the unsigned index from going below zero.
		next = forward ? (index + 1) % count : (index + count - 1) % count;
	}
	views[next]->MakeFocus(true);
	// Moving into a text field offers its whole text for typing over.
	if (BTextView* text = dynamic_cast<BTextView*>(views[next]))
		text->SelectAll();
}

void BWindow::ApplyResize(float width, float height)
{
	fFrame.right = fFrame.left + width;
	fFrame.bottom = fFrame.top + height;
	// The change spreads to the children by their resizing modes. Everything is then marked for
	// redraw, and DrawDirty gives the buffer its new size.
	fTopView->ResizeTo(width, height);
	InvalidateArea(Bounds());
}

int32 BWindow::PixelWidth() const
{
	return DisplayScale::Current().SizeToPixels(fFrame.Width());
}

int32 BWindow::PixelHeight() const
{
	return DisplayScale::Current().SizeToPixels(fFrame.Height());
}

void BWindow::UpdateSizeLimits()
{
	if (fNativeWindow < 0)
		return;
	// A dimension the user may not change is pinned to its current size.
	const bool width = (fFlags & B_NOT_H_RESIZABLE) == 0;
	const bool height = (fFlags & B_NOT_V_RESIZABLE) == 0;
	const DisplayScale scale = DisplayScale::Current();
	fDisplay->SetSizeLimits(fNativeWindow, width ? scale.SizeToPixels(fMinWidth) : PixelWidth(),
		width ? scale.SizeToPixels(fMaxWidth) : PixelWidth(),
		height ? scale.SizeToPixels(fMinHeight) : PixelHeight(),
		height ? scale.SizeToPixels(fMaxHeight) : PixelHeight());
}
