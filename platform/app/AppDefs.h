#pragma once

// Message codes, scripting specifier forms and error codes of the
// application kit.

#include "SupportDefs.h"

enum : uint32 {
	B_QUIT_REQUESTED = '_QRQ',
	B_KEY_DOWN = '_KYD',
	B_KEY_UP = '_KYU',
	B_MOUSE_DOWN = '_MDN',
	B_MOUSE_UP = '_MUP',
	B_MOUSE_MOVED = '_MMV',
	// The window gained ("active" true) or lost the keyboard focus.
	B_WINDOW_ACTIVATED = '_ACT',
	B_GET_PROPERTY = 'PGET',
	B_SET_PROPERTY = 'PSET',
	B_GET_SUPPORTED_SUITES = 'SUIT',
	B_REPLY = 'RPLY',
	B_MESSAGE_NOT_UNDERSTOOD = 'MNOT',
	B_NO_REPLY = 'NONE',
};

// Application flags, as the 'APPF' resource of an executable holds them:
// each launch starts a further instance, and the application stays out of
// the desktop's list of running applications (its task bar).
enum : uint32 {
	B_MULTIPLE_LAUNCH = 0x1,
	B_BACKGROUND_APP = 0x4,
};

// What a scripting specifier names: the property itself, or one or more of
// its items by index (from the front or the back), by name or by id.
enum : int32 {
	B_NO_SPECIFIER = 0,
	B_DIRECT_SPECIFIER = 1,
	B_INDEX_SPECIFIER,
	B_REVERSE_INDEX_SPECIFIER,
	B_RANGE_SPECIFIER,
	B_REVERSE_RANGE_SPECIFIER,
	B_NAME_SPECIFIER,
	B_ID_SPECIFIER,
};

// Kept well apart from the support kit's own codes so that both can grow.
enum : status_t {
	B_BAD_SCRIPT_SYNTAX = -(kPlatformBase + 0x100),
	B_BAD_HANDLER,
	B_DUPLICATE_REPLY,
};
