#pragma once

// X11Clipboard: the CLIPBOARD selection of the X11 display. It owns the
// selection with the text copied here and answers other programs' requests
// for TARGETS, UTF8_STRING, STRING (Latin-1) and TEXT, sending text too
// large for one request in INCR pieces; and it reads another owner's text,
// INCR transfers included, giving up when the owner stops answering.
//
// Owned by the X11 display, on its thread. It works through a window of
// the display's that is never mapped, so that copying and pasting do not
// depend on any window of the program being open.

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "SupportDefs.h"
#include "XAtoms.h"
#include "XHandles.h"

class X11Clipboard {
public:
	// Gives the next event of the connection that `wanted` accepts, or
	// null once `deadline` (system_time) has passed; the events it passes
	// over are kept for the display's loop.
	using WaitHook = std::function<XEvent(
		const std::function<bool(const xcb_generic_event_t*)>& wanted, bigtime_t deadline)>;

	X11Clipboard(xcb_connection_t* connection, XAtoms* atoms, xcb_window_t window);

	void SetText(const std::string& text);
	// Ours when we own the selection, else the owner's; "" when there is
	// none. B_TIMED_OUT when the owner stops answering.
	status_t GetText(std::string* text, const WaitHook& wait);

	// Selection requests and clears, and the deletions of properties that
	// move an INCR transfer on; other events are passed over.
	void HandleEvent(const xcb_generic_event_t* event);

private:
	// An INCR transfer under way: the requestor's window and property, and
	// how much of the text it has had.
	struct Outgoing {
		std::string data;
		size_t sent = 0;
		xcb_atom_t type = XCB_ATOM_NONE;
	};

	void Answer(const xcb_selection_request_event_t& request);
	void SendPiece(xcb_window_t requestor, xcb_atom_t property);
	status_t Convert(xcb_atom_t target, std::string* text, bool* refused, const WaitHook& wait);
	status_t ReadIncrementally(std::string* text, const WaitHook& wait);
	// The transfer property's value, deleted from the window as it is read.
	XPtr<xcb_get_property_reply_t> TakeTransfer();

	xcb_connection_t* fConnection;
	XAtoms* fAtoms;
	xcb_window_t fWindow;
	bool fOwned = false;
	std::string fText;
	std::map<std::pair<xcb_window_t, xcb_atom_t>, Outgoing> fOutgoing;
};
