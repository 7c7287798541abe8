#pragma once

// XWmProtocol: what the X11 display says to the window manager and reads
// back from it, by ICCCM and EWMH. A new window is announced with all it
// carries before its first map (names, class, host, process, the close and
// ping protocols, input and state hints, size hints, the dialog type, the
// frame's functions by Motif's hints, the icon, the user time and the
// launcher's startup id) and asks for its frame extents; a shown window
// asks for the focus (activation with the user's time), a hidden one is
// withdrawn, a manager's ping is answered, and the launcher's startup
// notification is ended at the first map. What the manager reports (frame
// extents, the work area) is read here too, bounded by the root.
//
// Owned by the X11 display and used on its owner thread only; requests go
// out with the display's next flush.

#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "PixelRect.h"
#include "XGeometry.h"

class XAtoms;

// WM_NORMAL_HINTS: the content's place and size as the kit sets them, and
// the limits of its size.
struct XSizeHints {
	PixelRect frame;
	int32 minWidth = 1;
	int32 maxWidth = 1;
	int32 minHeight = 1;
	int32 maxHeight = 1;
};

class XWmProtocol {
public:
	// `utility` is the display's never-mapped window, which speaks for the
	// program where no window of its own does (the startup notification).
	XWmProtocol(
		xcb_connection_t* connection, xcb_window_t root, xcb_window_t utility, XAtoms* atoms);

	// Takes the launcher's startup id from the environment, so that the
	// programs we start get their own, and gives the time it ends in: the
	// user's click or key that started us; XCB_CURRENT_TIME without one.
	xcb_timestamp_t TakeStartupId();
	// Everything a manager reads before it maps a new top-level window;
	// `userTime` is the latest the display knows (XCB_CURRENT_TIME for
	// none), `icon` as _NET_WM_ICON holds it (width, height, then ARGB
	// pixels; empty for none).
	void Announce(xcb_window_t window, const std::string& title, const XSizeHints& hints,
		xcb_timestamp_t userTime, const std::vector<uint32_t>& icon);
	// WM_NAME in Latin-1 and _NET_WM_NAME in UTF-8.
	void SetNames(xcb_window_t window, const std::string& title);
	void SetSizeHints(xcb_window_t window, const XSizeHints& hints);
	void RequestActivation(xcb_window_t window, xcb_timestamp_t time);
	// Ends the launcher's notification, at the window's first map; once.
	void EndStartup();
	// ICCCM's withdrawal, which a manager waits for after the unmap.
	void Withdraw(xcb_window_t window);

	// A client message to one of our windows: a manager's ping is answered
	// here; true when it asks the window to close.
	bool HandleClientMessage(const xcb_client_message_event_t& event);
	// Whether the property that changed is the frame extents' new value.
	bool IsFrameExtents(const xcb_property_notify_event_t& event);
	// _NET_FRAME_EXTENTS as the manager set it; false without.
	bool ReadFrameExtents(xcb_window_t window, const PixelRect& root, FrameExtents* extents);
	// The current desktop's _NET_WORKAREA; false without.
	bool ReadWorkArea(const PixelRect& root, PixelRect* area);

private:
	void SetProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format,
		size_t count, const void* data);
	void SetIdentity(xcb_window_t window);
	void SendToRoot(xcb_window_t window, xcb_atom_t type, const uint32_t data[5]);

	xcb_connection_t* fConnection;
	xcb_window_t fRoot;
	xcb_window_t fUtility;
	XAtoms* fAtoms;
	std::string fStartupId;
	std::string fHostName;
};
