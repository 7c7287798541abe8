#pragma once

// BView: a rectangle of a window that draws itself and takes input. Views
// form a tree: a parent owns its children and deletes them with itself;
// RemoveChild hands a child back to the caller. A frame is in the parent's
// coordinates and a view's own coordinates start at (0, 0) in its left-top
// corner. When the parent's size changes, each child follows its resizing
// mode.
//
// Attached to a window, a view is one of the window's handlers and lives on
// the window's thread: its hooks run there with the window locked, and
// other threads lock the window before touching it. Drawing calls paint
// only inside Draw(), which the window calls with the view's colours set up
// and everything cut to the view; elsewhere a view asks for a redraw with
// Invalidate().

#include <memory>
#include <vector>

#include "Font.h"
#include "GraphicsDefs.h"
#include "Handler.h"
#include "InterfaceDefs.h"
#include "Rect.h"

class BWindow;
class Painter;

// How the pointer stands to the view in MouseMoved.
enum : uint32 {
	B_INSIDE_VIEW = 1,
	B_OUTSIDE_VIEW = 2,
};

class BView : public BHandler {
public:
	BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
	// Takes the name, "_frame", "_resize_mode" and "_flags" from the archive.
	explicit BView(BMessage* archive);
	~BView() override;

	// BArchivable hooks
	// Adds "_frame", "_resize_mode", "_flags" and the class name; child views
	// are not archived.
	status_t Archive(BMessage* into, bool deep = true) const override;

	// Hooks
	virtual void AttachedToWindow();
	// Called after AttachedToWindow of every view of the tree being added,
	// children before parents.
	virtual void AllAttached();
	virtual void DetachedFromWindow();
	virtual void Draw(BRect updateRect);
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit);
	virtual void FrameResized(float newWidth, float newHeight);
	// The window gained or lost the keyboard focus.
	virtual void WindowActivated(bool active);
	virtual void MakeFocus(bool focus = true);
	virtual void GetPreferredSize(float* width, float* height);
	virtual void ResizeToPreferred();
	virtual void SetFont(const BFont* font);

	// The tree. A child that already has a parent is refused.
	void AddChild(BView* child);
	bool RemoveChild(BView* child);
	int32 CountChildren() const { return int32(fChildren.size()); }
	BView* ChildAt(int32 index) const;
	// The parent view; null for a view added straight to a window.
	BView* Parent() const;
	BWindow* Window() const { return fWindow; }
	// This view or the first of its descendants with the name, depth first.
	BView* FindView(const char* name) const;

	BRect Frame() const { return fFrame; }
	BRect Bounds() const { return BRect(0, 0, fFrame.Width(), fFrame.Height()); }
	void MoveTo(float x, float y);
	void MoveTo(BPoint where) { MoveTo(where.x, where.y); }
	void MoveBy(float dx, float dy) { MoveTo(fFrame.left + dx, fFrame.top + dy); }
	void ResizeTo(float width, float height);
	void ResizeBy(float dx, float dy) { ResizeTo(fFrame.Width() + dx, fFrame.Height() + dy); }

	uint32 Flags() const { return fFlags; }
	void SetFlags(uint32 flags) { fFlags = flags; }
	uint32 ResizingMode() const { return fResizingMode; }
	void SetResizingMode(uint32 mode) { fResizingMode = mode; }
	bool IsFocus() const;

	BPoint ConvertToParent(BPoint point) const { return point + fFrame.LeftTop(); }
	BPoint ConvertFromParent(BPoint point) const { return point - fFrame.LeftTop(); }
	BRect ConvertToParent(BRect rect) const;
	BRect ConvertFromParent(BRect rect) const;
	BPoint ConvertToWindow(BPoint point) const;
	BPoint ConvertFromWindow(BPoint point) const;
	BRect ConvertToWindow(BRect rect) const;
	BRect ConvertFromWindow(BRect rect) const;

	void GetFont(BFont* font) const;
	float StringWidth(const char* text) const { return fFont.StringWidth(text); }
	float StringWidth(const char* text, int32 length) const
	{
		return fFont.StringWidth(text, length);
	}
	void GetFontHeight(font_height* height) const { fFont.GetHeight(height); }

	// The view colour fills the view before Draw().
	void SetViewColor(rgb_color color) { fViewColor = color; }
	rgb_color ViewColor() const { return fViewColor; }
	void SetHighColor(rgb_color color) { fHighColor = color; }
	rgb_color HighColor() const { return fHighColor; }
	void SetLowColor(rgb_color color) { fLowColor = color; }
	rgb_color LowColor() const { return fLowColor; }

	// Drawing in the high colour, inside Draw() only.
	void FillRect(BRect rect);
	void StrokeRect(BRect rect);
	void StrokeLine(BPoint start, BPoint end);
	// `where` is the left end of the text's baseline.
	void DrawString(const char* text, BPoint where);
	void DrawString(const char* text, int32 length, BPoint where);

	// Asks the window to redraw the area (the whole view by default) after
	// the message being handled.
	void Invalidate(BRect rect);
	void Invalidate();

private:
	friend class BWindow;

	BView* TopLevelParent() const;
	void AttachTo(BWindow* window);
	void CallAllAttached();
	void DetachFromWindow();
	void ParentResized(float dx, float dy);
	// The deepest view of this tree that holds the point (window
	// coordinates), or null.
	BView* ViewAt(BPoint windowPoint);
	// Draws the part of the tree inside `clip` (window coordinates).
	void DrawTree(Painter& painter, BRect clip);
	void CollectNavigable(std::vector<BView*>* views);

	BRect fFrame;
	uint32 fResizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP;
	uint32 fFlags = 0;
	BView* fParent = nullptr;
	BWindow* fWindow = nullptr;
	std::vector<std::unique_ptr<BView>> fChildren;
	BFont fFont;
	rgb_color fViewColor = make_color(255, 255, 255);
	rgb_color fHighColor = make_color(0, 0, 0);
	rgb_color fLowColor = make_color(255, 255, 255);
	// Set while the window has the view draw.
	Painter* fPainter = nullptr;
};
