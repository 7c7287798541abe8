#pragma once

// XAtoms: the atoms the X11 display uses, asked for all at once when the
// connection opens and their answers read together at the first use, so
// that no atom costs a round trip of its own. Owned by the display, used
// on its thread.

#include <xcb/xcb.h>

// Every atom, once: X(variable, name) gives the enumerator k<variable>
// and the name the server knows it by.
// clang-format off
#define OMBREL_X_ATOMS(X) \
	X(Utf8String, "UTF8_STRING") \
	X(Text, "TEXT") \
	X(NetWmName, "_NET_WM_NAME") \
	X(WmProtocols, "WM_PROTOCOLS") \
	X(WmDeleteWindow, "WM_DELETE_WINDOW") \
	X(NetWmPing, "_NET_WM_PING") \
	X(NetWmPid, "_NET_WM_PID") \
	X(NetWmIcon, "_NET_WM_ICON") \
	X(NetWmWindowType, "_NET_WM_WINDOW_TYPE") \
	X(NetWmWindowTypeDialog, "_NET_WM_WINDOW_TYPE_DIALOG") \
	X(MotifWmHints, "_MOTIF_WM_HINTS") \
	X(NetWmUserTime, "_NET_WM_USER_TIME") \
	X(NetActiveWindow, "_NET_ACTIVE_WINDOW") \
	X(NetRequestFrameExtents, "_NET_REQUEST_FRAME_EXTENTS") \
	X(NetFrameExtents, "_NET_FRAME_EXTENTS") \
	X(NetStartupId, "_NET_STARTUP_ID") \
	X(NetStartupInfoBegin, "_NET_STARTUP_INFO_BEGIN") \
	X(NetStartupInfo, "_NET_STARTUP_INFO") \
	X(NetWorkarea, "_NET_WORKAREA") \
	X(NetCurrentDesktop, "_NET_CURRENT_DESKTOP") \
	X(Clipboard, "CLIPBOARD") \
	X(Targets, "TARGETS") \
	X(TextPlainUtf8, "text/plain;charset=utf-8") \
	X(Incr, "INCR") \
	/* Where a clipboard's owner puts the text we asked it for. */ \
	X(Transfer, "_PLATFORM_CLIPBOARD_TRANSFER")

enum class XAtom {
#define OMBREL_X_ATOM_ENUMERATOR(variable, name) k##variable,
	OMBREL_X_ATOMS(OMBREL_X_ATOM_ENUMERATOR)
#undef OMBREL_X_ATOM_ENUMERATOR
	kCount
};
// clang-format on

class XAtoms {
public:
	// Sends the requests; the answers come while other work goes on.
	void Request(xcb_connection_t* connection);

	xcb_atom_t operator[](XAtom atom);

private:
	xcb_connection_t* fConnection = nullptr;
	bool fResolved = false;
	xcb_intern_atom_cookie_t fCookies[int(XAtom::kCount)] = {};
	xcb_atom_t fAtoms[int(XAtom::kCount)] = {};
};
