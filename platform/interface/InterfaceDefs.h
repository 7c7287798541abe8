#pragma once

// The interface kit's constants: keys and modifiers (from the display
// layer, which produces them), the system colours, window types and flags,
// resizing modes and view flags.

#include "GraphicsDefs.h"
#include "KeyCodes.h"
#include "SupportDefs.h"

enum color_which {
	B_PANEL_BACKGROUND_COLOR = 1,
	B_PANEL_TEXT_COLOR,
	B_DOCUMENT_BACKGROUND_COLOR,
	B_DOCUMENT_TEXT_COLOR,
	B_CONTROL_BACKGROUND_COLOR,
	B_CONTROL_TEXT_COLOR,
	B_CONTROL_BORDER_COLOR,
	B_CONTROL_HIGHLIGHT_COLOR,
	B_NAVIGATION_BASE_COLOR,
	B_KEYBOARD_NAVIGATION_COLOR,
};

// The light desktop palette; an unknown constant gives black.
rgb_color ui_color(color_which which);

enum window_type {
	B_TITLED_WINDOW = 1,
};

enum : uint32 {
	B_NOT_MOVABLE = 0x00000001,
	B_NOT_H_RESIZABLE = 0x00000002,
	B_NOT_V_RESIZABLE = 0x00000004,
	B_NOT_RESIZABLE = B_NOT_H_RESIZABLE | B_NOT_V_RESIZABLE,
	B_NOT_ZOOMABLE = 0x00000008,
	B_ASYNCHRONOUS_CONTROLS = 0x00080000,
};

enum : uint32 {
	B_CURRENT_WORKSPACE = 0,
	B_ALL_WORKSPACES = 0xFFFFFFFF,
};

// Resizing modes: how a view's frame follows a change of its parent's size.
// Horizontally a view keeps its distance to the parent's left edge
// (B_FOLLOW_LEFT, also the rule when none is given), to the right edge
// (B_FOLLOW_RIGHT), to both by changing its width (B_FOLLOW_LEFT_RIGHT), or
// stays centred (B_FOLLOW_H_CENTER); vertically likewise.
enum : uint32 {
	B_FOLLOW_NONE = 0,
	B_FOLLOW_LEFT = 0x0001,
	B_FOLLOW_RIGHT = 0x0002,
	B_FOLLOW_LEFT_RIGHT = B_FOLLOW_LEFT | B_FOLLOW_RIGHT,
	B_FOLLOW_H_CENTER = 0x0004,
	B_FOLLOW_TOP = 0x0010,
	B_FOLLOW_BOTTOM = 0x0020,
	B_FOLLOW_TOP_BOTTOM = B_FOLLOW_TOP | B_FOLLOW_BOTTOM,
	B_FOLLOW_V_CENTER = 0x0040,
	B_FOLLOW_ALL = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP_BOTTOM,
};

// View flags.
enum : uint32 {
	B_WILL_DRAW = 0x20000000,
	B_NAVIGABLE = 0x02000000,
	B_FRAME_EVENTS = 0x04000000,
	B_FULL_UPDATE_ON_RESIZE = 0x80000000,
};
