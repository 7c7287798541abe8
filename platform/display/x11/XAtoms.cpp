/*
 * Interns the atom names in one batch: Request sends every lookup without waiting, and the first
 * operator[] collects all the replies, so Request has to come before it.
 */
#include "XAtoms.h"

#include <cstring>

#include "XHandles.h"

static const char* const kNames[] = {
#define OMBREL_X_ATOM_NAME(variable, name) name,
	OMBREL_X_ATOMS(OMBREL_X_ATOM_NAME)
#undef OMBREL_X_ATOM_NAME
};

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
			// A failed lookup stays XCB_ATOM_NONE, as fResolved is already set and nothing asks
			// again.
			fAtoms[i] = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
		}
	}
	return fAtoms[int(atom)];
}
