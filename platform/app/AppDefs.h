#pragma once

// Message codes the platform itself defines.

#include "SupportDefs.h"

enum : uint32 {
	B_QUIT_REQUESTED = '_QRQ',
	B_KEY_DOWN = '_KYD',
	B_KEY_UP = '_KYU',
	B_MOUSE_DOWN = '_MDN',
	B_MOUSE_UP = '_MUP',
	B_MOUSE_MOVED = '_MMV',
	B_GET_PROPERTY = 'PGET',
	B_SET_PROPERTY = 'PSET',
	B_GET_SUPPORTED_SUITES = 'SUIT',
	B_REPLY = 'RPLY',
	B_MESSAGE_NOT_UNDERSTOOD = 'MNOT',
	B_NO_REPLY = 'NONE',
};
