#pragma once

// The platform's key codes and modifier bits. The display backends produce
// them in every key message ("raw_char" and "modifiers"), so they are
// defined here, at the bottom of the interface kit; programs reach them
// through InterfaceDefs.h.

#include "SupportDefs.h"

// "raw_char" of a special key; a typed character carries its first byte.
enum : int32 {
	B_HOME = 1,
	B_END = 4,
	B_INSERT = 5,
	B_BACKSPACE = 8,
	B_TAB = 9,
	B_ENTER = 10,
	B_PAGE_UP = 11,
	B_PAGE_DOWN = 12,
	B_FUNCTION_KEY = 16,
	B_ESCAPE = 27,
	B_LEFT_ARROW = 28,
	B_RIGHT_ARROW = 29,
	B_UP_ARROW = 30,
	B_DOWN_ARROW = 31,
	B_SPACE = 32,
	B_DELETE = 127,
};

// "modifiers": host Ctrl is B_COMMAND_KEY and Alt is B_OPTION_KEY, so the
// usual Ctrl shortcuts work; nothing on this platform sets B_CONTROL_KEY.
enum : uint32 {
	B_SHIFT_KEY = 0x00000001,
	B_COMMAND_KEY = 0x00000002,
	B_CONTROL_KEY = 0x00000004,
	B_CAPS_LOCK = 0x00000008,
	B_SCROLL_LOCK = 0x00000010,
	B_NUM_LOCK = 0x00000020,
	B_OPTION_KEY = 0x00000040,
	B_MENU_KEY = 0x00000080,
	B_LEFT_SHIFT_KEY = 0x00000100,
	B_RIGHT_SHIFT_KEY = 0x00000200,
	B_LEFT_COMMAND_KEY = 0x00000400,
	B_RIGHT_COMMAND_KEY = 0x00000800,
	B_LEFT_CONTROL_KEY = 0x00001000,
	B_RIGHT_CONTROL_KEY = 0x00002000,
	B_LEFT_OPTION_KEY = 0x00004000,
	B_RIGHT_OPTION_KEY = 0x00008000,
};

// Mouse buttons in "buttons".
enum : int32 {
	B_PRIMARY_MOUSE_BUTTON = 0x01,
	B_SECONDARY_MOUSE_BUTTON = 0x02,
	B_TERTIARY_MOUSE_BUTTON = 0x04,
};
