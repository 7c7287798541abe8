/*
 * Maps each system colour constant to a fixed opaque colour, with some constants sharing one.
 */
#include "InterfaceDefs.h"

rgb_color ui_color(color_which which)
{
	switch (which) {
		case B_PANEL_BACKGROUND_COLOR:
			return make_color(236, 236, 236);
		case B_PANEL_TEXT_COLOR:
		case B_CONTROL_TEXT_COLOR:
			return make_color(32, 32, 32);
		case B_DOCUMENT_BACKGROUND_COLOR:
			return make_color(255, 255, 255);
		case B_DOCUMENT_TEXT_COLOR:
			return make_color(0, 0, 0);
		case B_CONTROL_BACKGROUND_COLOR:
			return make_color(250, 250, 250);
		case B_CONTROL_BORDER_COLOR:
			return make_color(152, 152, 152);
		case B_CONTROL_HIGHLIGHT_COLOR:
			return make_color(53, 132, 228);
		case B_NAVIGATION_BASE_COLOR:
		case B_KEYBOARD_NAVIGATION_COLOR:
			return make_color(98, 160, 234);
	}
	// Reached only by values outside the enumeration; without a default case, compilers can warn
	// when a new constant is left out.
	return make_color(0, 0, 0);
}
