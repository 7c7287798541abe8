#pragma once

// Display: the one seam between the kits and the screen. A backend (real
// windows, or the headless one that tests drive) implements it; the
// interface kit calls nothing else of the host.
//
// Threads. The application's main thread owns the host display and pumps
// its events through the BAppEventSource side: each host event becomes a
// message posted to the messenger of the window it concerns (codes and
// fields below). Every other method may be called from any thread, above
// all from a window's own thread; a backend forwards what must run on the
// main thread there and waits for the answer. No method takes a window's
// lock or calls into a window, so a window may call them while locked.
//
// Ownership. The backend owns its native windows; a window is known by its
// id from CreateWindow until DestroyWindow, after which the backend posts
// nothing more for it. Input goes to the window's preferred handler (its
// focus view, so that filters see the view as the target); everything else
// goes to the window itself. Both through messengers, so a message for a
// window that has just quit is dropped rather than delivered to freed
// memory. Present copies the pixels before it returns, so the
// window keeps sole use of its buffer.
//
// At most one backend exists at a time; it registers itself as Default()
// for as long as it lives.
//
// Units. The seam speaks pixels, the screen's own: frames, sizes, limits,
// and every coordinate in the messages below. The kits convert with the
// display's Scale(), which the backend learns from the desktop as it opens,
// before any window exists, and which stays the same from then on.
//
// Messages the pump posts ("when" int64, microseconds, on each input one):
//   B_KEY_DOWN      one per typed character or special key: "bytes" (string,
//                   the character's UTF-8, or the one byte of a special
//                   key), "raw_char" (int32, the first byte of "bytes" or the
//                   special key's code, KeyCodes.h), "modifiers" (int32).
//                   A Ctrl+letter comes as that letter with B_COMMAND_KEY.
//   B_MOUSE_DOWN    "where" (B_POINT_TYPE: two floats, content coordinates),
//                   "buttons" (int32), "clicks" (int32, 2 for a double
//                   click), "modifiers" (int32).
//   B_MOUSE_UP      "where", "modifiers".
//   B_MOUSE_MOVED   "where", "buttons".
//   B_QUIT_REQUESTED  the user closed the window.
//   B_WINDOW_RESIZED  the host resized the window: "width", "height" (float,
//                   as the kits measure a rectangle: pixels - 1).
//   B_WINDOW_MOVED  the host moved the window: "where" (B_POINT_TYPE, the
//                   content's left-top corner on the screen).
//   _UPDATE_        the host lost the window's pixels: present them again.
//   B_WINDOW_ACTIVATED  the window gained or lost the keyboard focus:
//                   "active" (bool).
//   B_INPUT_METHOD_PREEDIT  to the input target, in order with the keys:
//                   the text an input method is composing, shown at the
//                   caret until it commits (which comes as keys) or drops
//                   it: "text" (string, UTF-8, empty when the composition
//                   ended), "caret" (int32, the byte offset of its caret).
//   B_SELECTION_TEXT  the answer to RequestSelectionText, posted to the
//                   messenger that asked: "selection" (int32), "status"
//                   (int32: B_OK, B_TIMED_OUT when the owner did not give
//                   the whole text in time, B_NO_MEMORY for text beyond
//                   the limit, B_BAD_TYPE for an answer that is not text,
//                   B_ERROR when the answer could not be read)
//                   and, with B_OK, "text" (B_RAW_TYPE: the bytes as the
//                   owner gave them, NULs included; empty for an empty
//                   selection).
//
// And one that a backend may send and wait for, to learn when a window has
// caught up with its input:
//   _SYNC_          the window replies with "handled" (int64), how many
//                   messages it has taken off its queue so far this one
//                   included, after presenting what was due.

#include <string>
#include <vector>

#include "AppEventSource.h"
#include "DisplayScale.h"
#include "PixelBuffer.h"
#include "PixelRect.h"
#include "SupportDefs.h"

class BLooper;
class BMessage;
class BMessenger;

typedef int32 display_window_id;

enum : uint32 {
	B_WINDOW_RESIZED = '_WRS',
	B_WINDOW_MOVED = '_WMV',
	_UPDATE_ = '_UPD',
	_SYNC_ = '_SYN',
	B_SELECTION_TEXT = '_STX',
	B_INPUT_METHOD_PREEDIT = '_IMP',
};

// The two texts a user copies and pastes: the clipboard, which Command+C,
// X and V use, and the primary selection, the text the user selected last,
// which a middle click pastes.
enum display_selection : int32 {
	kDisplayClipboard = 0,
	kDisplayPrimary = 1,
};

// Native window flags.
enum : uint32 {
	kDisplayResizableWidth = 0x01,
	kDisplayResizableHeight = 0x02,
};

class Display : public BAppEventSource {
public:
	~Display() override;
	Display(const Display&) = delete;
	Display& operator=(const Display&) = delete;

	// The backend in use, or null when there is none.
	static Display* Default();

	// How many pixels the desktop gives a unit of the kits.
	DisplayScale Scale() const { return fScale; }

	// A hidden window whose content covers `frame` (screen coordinates),
	// posting its events to `window`, which must be alive for the call.
	virtual status_t CreateWindow(const char* title, const PixelRect& frame, uint32 flags,
		BLooper* window, display_window_id* id)
		= 0;
	virtual void DestroyWindow(display_window_id id) = 0;

	virtual status_t SetTitle(display_window_id id, const char* title) = 0;
	virtual status_t ShowWindow(display_window_id id) = 0;
	virtual status_t HideWindow(display_window_id id) = 0;
	// Moves the content's left-top corner to (x, y) on the screen.
	virtual status_t MoveWindow(display_window_id id, int32 x, int32 y) = 0;
	virtual status_t ResizeWindow(display_window_id id, int32 width, int32 height) = 0;
	// Limits, in pixels, for resizing by the user.
	virtual status_t SetSizeLimits(
		display_window_id id, int32 minWidth, int32 maxWidth, int32 minHeight, int32 maxHeight)
		= 0;
	// Copies the window's pixels to its place on the screen.
	virtual status_t Present(display_window_id id, const PixelBuffer& pixels) = 0;

	// Asks for a selection's text, which comes later as B_SELECTION_TEXT
	// to `target`: another program's answer is never waited for, so that
	// neither the caller nor the display's events wait on it. Every request
	// is answered once, within a few seconds.
	virtual status_t RequestSelectionText(display_selection selection, const BMessenger& target)
		= 0;
	// Makes this program the selection's owner, with plain UTF-8 text.
	virtual status_t SetSelectionText(display_selection selection, const std::string& text) = 0;

	// The main screen, and the part of it that the desktop's panels leave.
	virtual PixelRect ScreenFrame() = 0;
	virtual PixelRect UsableFrame() = 0;

	// Rings the display's bell.
	virtual void Beep() = 0;

	// Where the text caret of the window's focus stands, in the content's
	// coordinates, so that an input method's windows open beside it; an
	// empty rectangle when no view of the window has a caret. Never waits,
	// like Present: the caret moves with every key.
	virtual status_t SetTextCursor(display_window_id id, const PixelRect& caret) = 0;

	// Whether the windows are on a desktop that people use, with the
	// desktop's services (its accessibility bus); a test's display is not.
	virtual bool IsDesktop() const { return false; }

	// Half of the text caret's blink cycle, in microseconds; 0 for a caret
	// that does not blink. The desktops' usual 1.2 s cycle unless the
	// backend knows better.
	virtual bigtime_t CaretBlinkInterval();

	// The messages of the table above, for the backends to post. `bytes`
	// holds the UTF-8 of one character or the byte of one special key.
	static BMessage KeyDownMessage(
		const char* bytes, int32 length, int32 rawChar, uint32 modifiers);
	// One B_KEY_DOWN per character of UTF-8 text, its first byte as
	// "raw_char".
	static std::vector<BMessage> TextMessages(const std::string& text, uint32 modifiers);
	static BMessage MouseMessage(
		uint32 what, float x, float y, int32 buttons, int32 clicks, uint32 modifiers);
	// B_SELECTION_TEXT; `text` only counts with B_OK.
	static BMessage SelectionMessage(
		display_selection selection, status_t status, const std::string& text);

protected:
	// Registers the backend as Default(); it stays so until destroyed.
	Display();
	// While the backend opens, before it is handed out.
	void SetScale(DisplayScale scale) { fScale = scale; }

private:
	DisplayScale fScale;
};
