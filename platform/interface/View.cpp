/*
 * Keeps a tree of rectangles in step with the window it is attached to: adding, removing or
 * deleting a view updates ownership, the window's handler list and the handler chain together.
 * Input and painting both rely on coordinates summed from frame offsets up the parent chain,
 * turned into pixels only at the end. A change of size or position marks areas dirty through the
 * window, which later calls DrawTree to paint parents before children. The painter pointer is set
 * just around each Draw call, so the drawing methods do nothing at other times.
 */
#include "View.h"

#include <algorithm>
#include <cstring>

#include "DisplayScale.h"
#include "FontFace.h"
#include "Message.h"
#include "Painter.h"
#include "TypeConstants.h"
#include "Window.h"

static uint32 ToPixel(rgb_color color)
{
	return make_pixel(color.red, color.green, color.blue);
}

// The pixels of the window's buffer that a rectangle of the view covers.
// Converted from window units, not from the view's own, so that the edges
// of neighbouring views land on the same pixels at any scale.
static PixelRect ToPixels(const BView& view, BRect rect)
{
	return DisplayScale::Current().ToPixels(view.ConvertToWindow(rect));
}

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
	: BHandler(name), fFrame(frame), fResizingMode(resizingMode), fFlags(flags)
{
}

BView::BView(BMessage* archive) : BHandler(archive)
{
	if (archive == nullptr)
		return;
	// An archive without a frame leaves the default one.
	archive->FindRect("_frame", &fFrame);
	// A missing field leaves the member at its default from the class, so a partial archive still
	// gives a usable view.
	int32 value = 0;
	if (archive->FindInt32("_resize_mode", &value) == B_OK)
		fResizingMode = uint32(value);
	if (archive->FindInt32("_flags", &value) == B_OK)
		fFlags = uint32(value);
}

// The derived part is already destroyed here, so for this view the detaching reaches BView's own
// empty DetachedFromWindow, while its children still get their overrides.
BView::~BView()
{
	if (fWindow != nullptr)
		DetachFromWindow();
	if (fParent != nullptr) {
		// Deleted by someone other than its parent: the parent lets go.
		auto& siblings = fParent->fChildren;
		for (auto it = siblings.begin(); it != siblings.end(); ++it) {
			if (it->get() == this) {
				// Released before the erase, or the parent's unique_ptr would delete this view a
				// second time.
				it->release();
				siblings.erase(it);
				break;
			}
		}
		fParent = nullptr;
	}
	// With the parent cleared, a child's destructor doesn't search and erase in the vector that is
	// being emptied.
	for (auto& child : fChildren)
		child->fParent = nullptr;
	fChildren.clear();
}

status_t BView::Archive(BMessage* into, bool deep) const
{
	status_t status = BHandler::Archive(into, deep);
	if (status != B_OK)
		return status;
	status = into->AddRect("_frame", fFrame);
	if (status != B_OK)
		return status;
	status = into->AddInt32("_resize_mode", int32(fResizingMode));
	if (status != B_OK)
		return status;
	status = into->AddInt32("_flags", int32(fFlags));
	if (status != B_OK)
		return status;
	return into->AddString("class", "BView");
}

void BView::AttachedToWindow() {}

void BView::AllAttached() {}

void BView::DetachedFromWindow() {}

void BView::Draw(BRect) {}

void BView::KeyDown(const char*, int32) {}

void BView::MouseDown(BPoint) {}

void BView::MouseUp(BPoint) {}

void BView::MouseMoved(BPoint, uint32) {}

void BView::FrameResized(float, float) {}

void BView::WindowActivated(bool) {}

void BView::MakeFocus(bool focus)
{
	if (fWindow == nullptr)
		return;
	// Giving up the focus has an effect only if this view holds it, so MakeFocus(false) can't take
	// it from another view.
	if (focus)
		fWindow->SetFocus(this);
	else if (fWindow->CurrentFocus() == this)
		fWindow->SetFocus(nullptr);
}

void BView::GetPreferredSize(float* width, float* height)
{
	if (width != nullptr)
		*width = fFrame.Width();
	if (height != nullptr)
		*height = fFrame.Height();
}

void BView::ResizeToPreferred()
{
	float width = 0;
	float height = 0;
	GetPreferredSize(&width, &height);
	ResizeTo(width, height);
}

void BView::SetFont(const BFont* font)
{
	if (font == nullptr)
		return;
	fFont = *font;
	Invalidate();
}

void BView::GetFont(BFont* font) const
{
	if (font != nullptr)
		*font = fFont;
}

// Takes ownership of the child, except when it is refused: then it stays the caller's. The window
// test also refuses a window's top view, which has a window but no parent.
void BView::AddChild(BView* child)
{
	if (child == nullptr || child == this || child->fParent != nullptr || child->fWindow != nullptr)
		return;
	fChildren.emplace_back(child);
	child->fParent = this;
	child->SetNextHandler(this);
	if (fWindow != nullptr) {
		child->AttachTo(fWindow);
		child->CallAllAttached();
		child->Invalidate();
	}
}

// Gives ownership back to the caller. The child is detached while it is still linked to this view,
// so its hooks can still reach both the parent and the window.
bool BView::RemoveChild(BView* child)
{
	if (child == nullptr || child->fParent != this)
		return false;
	if (fWindow != nullptr) {
		Invalidate(child->Frame());
		child->DetachFromWindow();
	}
	for (auto it = fChildren.begin(); it != fChildren.end(); ++it) {
		if (it->get() == child) {
			it->release();
			fChildren.erase(it);
			break;
		}
	}
	child->fParent = nullptr;
	// Detaching pointed the child's next handler at its parent, so the link is cleared here,
	// afterwards.
	child->SetNextHandler(nullptr);
	return true;
}

BView* BView::ChildAt(int32 index) const
{
	if (index < 0 || index >= CountChildren())
		return nullptr;
	return fChildren[size_t(index)].get();
}

BView* BView::Parent() const
{
	// The window's top view is hidden from callers: its direct children report no parent, though
	// fParent is set and coordinate conversion goes through it.
	if (fParent != nullptr && fWindow != nullptr && fParent == fWindow->fTopView.get())
		return nullptr;
	return fParent;
}

BView* BView::FindView(const char* name) const
{
	if (name == nullptr)
		return nullptr;
	if (Name() != nullptr && strcmp(Name(), name) == 0)
		return const_cast<BView*>(this);
	for (const auto& child : fChildren) {
		if (BView* found = child->FindView(name))
			return found;
	}
	return nullptr;
}

void BView::MoveTo(float x, float y)
{
	if (x == fFrame.left && y == fFrame.top)
		return;
	// The area being left belongs to the parent to repaint, so it is invalidated before the frame
	// changes; the new area follows below.
	if (fWindow != nullptr && fParent != nullptr)
		fParent->Invalidate(fFrame);
	fFrame.OffsetTo(x, y);
	if (fWindow != nullptr)
		Invalidate();
}

void BView::ResizeTo(float width, float height)
{
	const float dx = width - fFrame.Width();
	const float dy = height - fFrame.Height();
	if (dx == 0 && dy == 0)
		return;
	if (fWindow != nullptr && fParent != nullptr)
		fParent->Invalidate(fFrame);
	fFrame.right = fFrame.left + width;
	fFrame.bottom = fFrame.top + height;
	// Children receive the difference, not the new size, as they keep their distances to the
	// edges. The frame is already updated, and FrameResized comes last, when the children have
	// been laid out.
	for (auto& child : fChildren)
		child->ParentResized(dx, dy);
	if (fWindow != nullptr)
		Invalidate();
	if ((fFlags & B_FRAME_EVENTS) != 0)
		FrameResized(width, height);
}

// Applies each axis on its own. If the parent grows by 40 in width, a left-right child becomes 40
// wider, a right one moves by 40 and a centred one by 20; with left alone no case matches and it
// stays. ResizeTo then passes the change on to the grandchildren.
void BView::ParentResized(float dx, float dy)
{
	BRect frame = fFrame;
	switch (fResizingMode & (B_FOLLOW_LEFT_RIGHT | B_FOLLOW_H_CENTER)) {
		case B_FOLLOW_LEFT_RIGHT:
			frame.right += dx;
			break;
		case B_FOLLOW_RIGHT:
			frame.OffsetBy(dx, 0);
			break;
		case B_FOLLOW_H_CENTER:
			frame.OffsetBy(dx / 2, 0);
			break;
	}
	switch (fResizingMode & (B_FOLLOW_TOP_BOTTOM | B_FOLLOW_V_CENTER)) {
		case B_FOLLOW_TOP_BOTTOM:
			frame.bottom += dy;
			break;
		case B_FOLLOW_BOTTOM:
			frame.OffsetBy(0, dy);
			break;
		case B_FOLLOW_V_CENTER:
			frame.OffsetBy(0, dy / 2);
			break;
	}
	MoveTo(frame.left, frame.top);
	ResizeTo(frame.Width(), frame.Height());
}

bool BView::IsFocus() const
{
	return fWindow != nullptr && fWindow->CurrentFocus() == this;
}

BRect BView::ConvertToParent(BRect rect) const
{
	rect.OffsetBy(fFrame.left, fFrame.top);
	return rect;
}

BRect BView::ConvertFromParent(BRect rect) const
{
	rect.OffsetBy(-fFrame.left, -fFrame.top);
	return rect;
}

// Adds up the frame offsets to the root: point (3, 2) in a view at (10, 5), whose parent stands at
// (100, 50) in the top view, becomes (113, 57).
BPoint BView::ConvertToWindow(BPoint point) const
{
	for (const BView* view = this; view != nullptr; view = view->fParent)
		point = view->ConvertToParent(point);
	return point;
}

BPoint BView::ConvertFromWindow(BPoint point) const
{
	// Views are only shifted, never scaled, against the window, so subtracting this view's origin
	// undoes the conversion.
	return point - ConvertToWindow(BPoint(0, 0));
}

BRect BView::ConvertFromWindow(BRect rect) const
{
	const BPoint offset = ConvertToWindow(BPoint(0, 0));
	rect.OffsetBy(-offset.x, -offset.y);
	return rect;
}

BRect BView::ConvertToWindow(BRect rect) const
{
	const BPoint offset = ConvertToWindow(BPoint(0, 0));
	rect.OffsetBy(offset.x, offset.y);
	return rect;
}

void BView::FillRect(BRect rect)
{
	if (fPainter != nullptr)
		fPainter->FillRect(ToPixels(*this, rect), ToPixel(fHighColor));
}

void BView::StrokeRect(BRect rect)
{
	// One unit thick, as each of its sides is a line.
	if (fPainter == nullptr || !rect.IsValid())
		return;
	FillRect(BRect(rect.left, rect.top, rect.right, rect.top));
	FillRect(BRect(rect.left, rect.bottom, rect.right, rect.bottom));
	FillRect(BRect(rect.left, rect.top, rect.left, rect.bottom));
	FillRect(BRect(rect.right, rect.top, rect.right, rect.bottom));
}

void BView::StrokeLine(BPoint start, BPoint end)
{
	if (fPainter == nullptr)
		return;
	// A level or upright line covers the units from end to end, one unit
	// thick whatever the scale; a slanted one is stepped pixel by pixel.
	if (start.x == end.x || start.y == end.y) {
		// Sorting the ends keeps the rectangle valid for a line given from right to left or from
		// bottom to top.
		FillRect(BRect(std::min(start.x, end.x), std::min(start.y, end.y), std::max(start.x, end.x),
			std::max(start.y, end.y)));
		return;
	}
	const DisplayScale scale = DisplayScale::Current();
	const BPoint from = ConvertToWindow(start);
	const BPoint to = ConvertToWindow(end);
	fPainter->StrokeLine(scale.ToPixels(from.x), scale.ToPixels(from.y), scale.ToPixels(to.x),
		scale.ToPixels(to.y), ToPixel(fHighColor));
}

void BView::DrawString(const char* text, BPoint where)
{
	if (text != nullptr)
		DrawString(text, int32(strlen(text)), where);
}

void BView::DrawString(const char* text, int32 length, BPoint where)
{
	if (fPainter == nullptr || text == nullptr)
		return;
	const FontFace* face = fFont.Face();
	if (face == nullptr)
		return;
	const DisplayScale scale = DisplayScale::Current();
	const BPoint pen = ConvertToWindow(where);
	fPainter->DrawString(
		*face, text, length, scale.ToPixels(pen.x), scale.ToPixels(pen.y), ToPixel(fHighColor));
}

void BView::Invalidate(BRect rect)
{
	if (fWindow != nullptr)
		fWindow->InvalidateArea(ConvertToWindow(rect));
}

void BView::Invalidate()
{
	Invalidate(Bounds());
}

void BView::AttachTo(BWindow* window)
{
	// Every view of the tree knows its window before the first hook runs,
	// so a parent's AttachedToWindow may already use its children.
	std::vector<BView*> views;
	std::vector<BView*> pending{this};
	while (!pending.empty()) {
		BView* view = pending.back();
		pending.pop_back();
		views.push_back(view);
		view->fWindow = window;
		window->AddHandler(view);
		// Pushed in reverse so that the first child is popped first: the list holds parents before
		// children and siblings in order.
		for (auto it = view->fChildren.rbegin(); it != view->fChildren.rend(); ++it)
			pending.push_back(it->get());
	}
	// The list was gathered beforehand, so a child added by a hook is not visited here; AddChild
	// attaches it itself.
	for (BView* view : views)
		view->AttachedToWindow();
}

void BView::CallAllAttached()
{
	for (auto& child : fChildren)
		child->CallAllAttached();
	AllAttached();
}

// Needs an attached view. The hook runs first, with the window still reachable, then the children
// leave, and then the window drops its focus, default button and mouse references to this view.
void BView::DetachFromWindow()
{
	DetachedFromWindow();
	for (auto& child : fChildren)
		child->DetachFromWindow();
	fWindow->ViewDetached(this);
	fWindow->RemoveHandler(this);
	SetNextHandler(fParent);
	fWindow = nullptr;
}

BView* BView::ViewAt(BPoint windowPoint)
{
	if (!ConvertToWindow(Bounds()).Contains(windowPoint))
		return nullptr;
	// Later children are drawn over earlier ones, so the search goes backwards to find the
	// topmost. A child's part outside its parent is never hit, just as it is never drawn.
	for (auto it = fChildren.rbegin(); it != fChildren.rend(); ++it) {
		if (BView* found = (*it)->ViewAt(windowPoint))
			return found;
	}
	return this;
}

void BView::DrawTree(Painter& painter, BRect clip)
{
	const BRect visible = ConvertToWindow(Bounds()) & clip;
	if (!visible.IsValid())
		return;
	// The painter's origin stays at the window's: views convert their own
	// coordinates (ToPixels above).
	painter.SetClip(DisplayScale::Current().ToPixels(visible));
	// The background is filled even for a view without B_WILL_DRAW, which merely skips Draw.
	painter.FillRect(ToPixels(*this, Bounds()), ToPixel(fViewColor));
	if ((fFlags & B_WILL_DRAW) != 0) {
		fPainter = &painter;
		Draw(ConvertFromWindow(visible));
		fPainter = nullptr;
	}
	// Children are cut to the visible part of this view; each sets the painter's clip anew, so one
	// sibling's clip doesn't carry over to the next.
	for (auto& child : fChildren)
		child->DrawTree(painter, visible);
}

// Collects parents before children, in child order, which is the order in which the window's Tab
// key moves the focus.
void BView::CollectNavigable(std::vector<BView*>* views)
{
	if ((fFlags & B_NAVIGABLE) != 0)
		views->push_back(this);
	for (auto& child : fChildren)
		child->CollectNavigable(views);
}
