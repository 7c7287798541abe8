#include "XAtoms.h"

#include <cstring>

#include "XHandles.h"

static const char* const kNames[] = {
	"UTF8_STRING",
	"TEXT",
	"_NET_WM_NAME",
	"WM_PROTOCOLS",
	"WM_DELETE_WINDOW",
	"_NET_WM_PING",
	"_NET_WM_PID",
	"_NET_WM_ICON",
	"_NET_WM_WINDOW_TYPE",
	"_NET_WM_WINDOW_TYPE_DIALOG",
	"_MOTIF_WM_HINTS",
	"_NET_WM_USER_TIME",
	"_NET_ACTIVE_WINDOW",
	"_NET_REQUEST_FRAME_EXTENTS",
	"_NET_FRAME_EXTENTS",
	"_NET_STARTUP_ID",
	"_NET_STARTUP_INFO_BEGIN",
	"_NET_STARTUP_INFO",
	"_NET_WORKAREA",
	"_NET_CURRENT_DESKTOP",
	"CLIPBOARD",
	"TARGETS",
	"text/plain;charset=utf-8",
	"INCR",
	"_PLATFORM_CLIPBOARD_TRANSFER",
};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == size_t(XAtom::kCount));

void XAtoms::Request(xcb_connection_t* connection)
{
	fConnection = connection;
	for (int i = 0; i < int(XAtom::kCount); i++)
		fCookies[i] = xcb_intern_atom(connection, 0, uint16_t(strlen(kNames[i])), kNames[i]);
}

xcb_atom_t XAtoms::operator[](XAtom atom)
{
	if (!fResolved) {
		fResolved = true;
		for (int i = 0; i < int(XAtom::kCount); i++) {
			XPtr<xcb_intern_atom_reply_t> reply(
				xcb_intern_atom_reply(fConnection, fCookies[i], nullptr));
			fAtoms[i] = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
		}
	}
	return fAtoms[int(atom)];
}
