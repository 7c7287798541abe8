#pragma once

// BWindow: a window on the screen, a looper with its own thread (started by
// the first Show()) that holds a tree of views, draws them into a pixel
// buffer of its own and hands that to the display. It owns its views and
// deletes them with itself; a running window is ended with Quit(), which
// takes it off the screen first and then lets its thread delete it.
//
// Messages: key presses reach the focus view (the window's preferred
// handler, so that common filters see that view as the target), then its
// KeyDown; Tab and Shift+Tab move the focus between navigable views; Enter
// invokes the default button unless the focus is on a button, which
// handles the key itself. Mouse input goes to the view under the pointer,
// and while a button is held, to the view where it went down. The close
// button sends B_QUIT_REQUESTED. B_WINDOW_ACTIVATED from the display says
// whether the window has the keyboard focus; a window counts as active
// until the display says otherwise, so that one whose display never tells
// still shows where typing goes.
//
// Other threads lock the window before they call its members.

#include <memory>
#include <string>

#include "InterfaceDefs.h"
#include "Looper.h"
#include "Rect.h"

class BButton;
class BView;
class Display;
class PixelBuffer;

class BWindow : public BLooper {
public:
	BWindow(BRect frame, const char* title, window_type type, uint32 flags,
		uint32 workspace = B_CURRENT_WORKSPACE);
	~BWindow() override;

	// BLooper hooks
	void DispatchMessage(BMessage* message, BHandler* handler) override;
	// Hides the window, then quits as a looper does.
	void Quit() override;

	// Hooks
	// The user changed the window's size; the views have followed already.
	virtual void FrameResized(float newWidth, float newHeight);

	// The first Show() starts the window's thread; where none can be made,
	// the window stays hidden and Thread() negative.
	void Show();
	void Hide();
	bool IsHidden() const { return fHidden; }
	// Whether the window has the keyboard focus.
	bool IsActive() const { return fActive; }

	// The content's frame on the screen, and its own bounds (left, top 0).
	BRect Frame() const { return fFrame; }
	BRect Bounds() const { return BRect(0, 0, fFrame.Width(), fFrame.Height()); }
	void MoveTo(float x, float y);
	void MoveTo(BPoint where) { MoveTo(where.x, where.y); }
	void MoveBy(float dx, float dy) { MoveTo(fFrame.left + dx, fFrame.top + dy); }
	// Kept within the size limits.
	void ResizeTo(float width, float height);
	void ResizeBy(float dx, float dy) { ResizeTo(fFrame.Width() + dx, fFrame.Height() + dy); }
	// Bounds for the width and height (as Bounds() measures them) that the
	// user and ResizeTo may give the window.
	void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);
	void GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight) const;

	const char* Title() const { return fTitle.c_str(); }
	void SetTitle(const char* title);
	window_type Type() const { return fType; }
	uint32 Flags() const { return fFlags; }
	uint32 Workspaces() const { return fWorkspaces; }

	// The window's views: AddChild appends a view to the window's own
	// (hidden) top view.
	void AddChild(BView* child);
	bool RemoveChild(BView* child);
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* FindView(const char* name) const;
	// The view under a mouse message's point, which a press there goes to,
	// and that point in the view's coordinates; null where no view is.
	BView* ViewUnder(const BMessage* message, BPoint* where) const;

	BView* CurrentFocus() const { return fFocus; }
	// Where the focus view's text caret stands, in window coordinates, for
	// an input method's windows; an invalid rectangle for none, as when the
	// focus moves. The display hears of changes only.
	void SetTextCursor(BRect caret);
	// Null for none. The button must belong to this window.
	void SetDefaultButton(BButton* button);
	BButton* DefaultButton() const { return fDefaultButton; }

private:
	friend class BView;
	friend class HandledCounter;

	void SetFocus(BView* view);
	// Takes the display's word on the keyboard focus: the views are told,
	// and the focus view and its parent, which draw the focus mark, redraw.
	void SetActive(bool active);
	// Forgets every reference to a view that leaves the window.
	void ViewDetached(BView* view);
	void InvalidateArea(BRect windowRect);
	void DrawDirty();
	void KeyDown(BMessage* message, BHandler* handler);
	void MouseEvent(BMessage* message);
	void MoveFocus(bool forward);
	void ApplyResize(float width, float height);
	void UpdateSizeLimits();
	// The window's size in whole pixels, edges included.
	int32 PixelWidth() const;
	int32 PixelHeight() const;

	std::string fTitle;
	window_type fType;
	uint32 fFlags;
	uint32 fWorkspaces;
	BRect fFrame;
	float fMinWidth = 0;
	float fMaxWidth = 32767;
	float fMinHeight = 0;
	float fMaxHeight = 32767;
	std::unique_ptr<BView> fTopView;
	BView* fFocus = nullptr;
	BButton* fDefaultButton = nullptr;
	BView* fMouseView = nullptr;
	bool fHidden = true;
	bool fActive = true;
	bool fStarted = false;

	Display* fDisplay = nullptr;
	// The display's id of the window, -1 while it has none.
	int32 fNativeWindow = -1;
	// The text caret the display was told of last, invalid for none.
	BRect fTextCursor;
	// Made by the first drawing, and made again by the drawing that
	// follows a change of size.
	std::unique_ptr<PixelBuffer> fPixels;
	// The part of the window to draw again, invalid when nothing is due.
	BRect fDirty;
	bool fDrawPosted = false;
	// Messages taken off the queue so far, counted by the first common
	// filter; a display asks for it to learn when the window is idle.
	int64 fHandled = 0;
};
