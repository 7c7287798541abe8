#pragma once

// The desktop's scale as the X resource database gives it: Xft.dpi, which
// the desktop's own toolkits read for the density of their text and
// controls, from the RESOURCE_MANAGER property of the first screen's root
// window (set by xrdb and by the desktops' settings daemons). The
// reference 96 dots per inch when it is missing or makes no sense.
//
// Only the resource's full name counts, as those toolkits read it: a
// "*dpi" or "Xft*dpi" line does not. Plain functions, for the display's
// owner thread.

#include <string_view>

#include <xcb/xcb.h>

#include "DisplayScale.h"

// Asks for the database; sent with the other start-up requests, so that
// its answer costs no round trip of its own.
xcb_get_property_cookie_t RequestResourceDatabase(xcb_connection_t* connection, xcb_window_t root);
// Waits for that answer and gives the scale it sets.
DisplayScale ReadResourceScale(xcb_connection_t* connection, xcb_get_property_cookie_t cookie);

// The scale that the text of a database sets: its last Xft.dpi line, a
// decimal number, decides.
DisplayScale ScaleFromResources(std::string_view database);
