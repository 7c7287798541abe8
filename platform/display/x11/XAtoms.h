#pragma once

// XAtoms: the atoms the X11 display uses, asked for all at once when the
// connection opens and their answers read together at the first use, so
// that no atom costs a round trip of its own. Owned by the display, used
// on its thread.

#include <xcb/xcb.h>

enum class XAtom {
	kUtf8String,
	kText,
	kNetWmName,
	kWmProtocols,
	kWmDeleteWindow,
	kNetWmPing,
	kNetWmPid,
	kNetWmIcon,
	kNetWmWindowType,
	kNetWmWindowTypeDialog,
	kMotifWmHints,
	kNetWmUserTime,
	kNetActiveWindow,
	kNetRequestFrameExtents,
	kNetFrameExtents,
	kNetStartupId,
	kNetStartupInfoBegin,
	kNetStartupInfo,
	kNetWorkarea,
	kNetCurrentDesktop,
	kClipboard,
	kTargets,
	kTextPlainUtf8,
	kIncr,
	// Where a clipboard's owner puts the text we asked it for.
	kTransfer,
	kCount
};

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
