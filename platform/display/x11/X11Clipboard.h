#pragma once

// X11Clipboard: the CLIPBOARD and PRIMARY selections of the X11 display.
//
// Serving: it owns a selection with the text copied or selected here and
// answers other programs' requests for TARGETS, UTF8_STRING,
// text/plain;charset=utf-8, STRING (Latin-1) and TEXT, sending text too
// large for one request in INCR pieces. Every transfer shares the one copy
// of the text; a transfer whose requestor does not ask for its next piece
// within a few seconds, or whose window is destroyed, is dropped, and only
// so many run at once.
//
// Reading: nothing waits for another owner. The request goes out, the
// events that answer it come through HandleEvent among all the others, and
// the text is posted to whoever asked as B_SELECTION_TEXT (Display.h). A
// read has a few seconds in all, however many pieces the owner sends, and
// a size limit, and it takes only text.
//
// Owned by the X11 display, on its thread. It works through a window of
// the display's that is never mapped, so that copying and pasting do not
// depend on any window of the program being open.

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Display.h"
#include "Messenger.h"
#include "SupportDefs.h"
#include "XAtoms.h"
#include "XHandles.h"

class X11Clipboard {
public:
	X11Clipboard(xcb_connection_t* connection, XAtoms* atoms, xcb_window_t window);

	void SetText(display_selection selection, const std::string& text);
	// Answers `target` once the text has come, the owner refused, or the
	// read failed or ran out of time. Requests for a selection that is
	// being read already share that read.
	void RequestText(display_selection selection, const BMessenger& target);

	// Selection requests, answers and clears, the property changes that
	// move transfers on, and the destruction of requestors' windows; other
	// events are passed over.
	void HandleEvent(const xcb_generic_event_t* event);
	// Ends the reads and drops the transfers whose time is up.
	void Expire(bigtime_t now);
	// When the next read or transfer runs out of time (system_time), or
	// B_INFINITE_TIMEOUT.
	bigtime_t Due() const;

private:
	// An INCR transfer under way to a requestor's window and property.
	struct Outgoing {
		std::shared_ptr<const std::string> data;
		size_t sent = 0;
		xcb_atom_t type = XCB_ATOM_NONE;
		bigtime_t deadline = 0;
	};
	using Transfers = std::map<std::pair<xcb_window_t, xcb_atom_t>, Outgoing>;

	// A read of another owner's text, and who waits for it.
	struct Read {
		display_selection selection = kDisplayClipboard;
		std::vector<BMessenger> targets;
		// Which of the text targets, tried in turn, is asked for.
		size_t target = 0;
		bool incremental = false;
		xcb_atom_t type = XCB_ATOM_NONE;
		std::string text;
		bigtime_t deadline = 0;
	};

	xcb_atom_t SelectionAtom(display_selection selection);
	xcb_atom_t TextTarget(size_t index);
	bool IsText(xcb_atom_t type);

	void Answer(const xcb_selection_request_event_t& request);
	// The property to answer with, or none for a request refused.
	xcb_atom_t Serve(const xcb_selection_request_event_t& request, xcb_atom_t property);
	void SendPiece(Transfers::iterator transfer);
	Transfers::iterator Drop(Transfers::iterator transfer);

	// Asks the owner for the first read's text.
	void Ask();
	void HandleAnswer(const xcb_selection_notify_event_t& notify);
	void HandlePiece();
	// Adds a property's text to the first read: B_OK, or why the read ends.
	status_t Append(const xcb_get_property_reply_t& reply);
	// Posts the first read's answer and asks for the next.
	void Finish(status_t status);
	// The transfer property's value, deleted from the window as it is read.
	XPtr<xcb_get_property_reply_t> TakeTransfer();

	xcb_connection_t* fConnection;
	XAtoms* fAtoms;
	xcb_window_t fWindow;
	// Our text of each selection while we own it (null when we do not),
	// and its Latin-1 form, made at the first request for it.
	std::shared_ptr<const std::string> fText[2];
	std::shared_ptr<const std::string> fLatin1[2];
	Transfers fOutgoing;
	// The first is under way; the others wait for it.
	std::deque<Read> fReads;
};
