#pragma once

// The display backends' openers, in the form that
// BApplication::SetEventSourceOpener takes: each opens its display on the
// calling thread, which becomes the display's owner, and gives B_OK with
// the display, or an error with a short phrase saying why ("cannot open the
// display ..."). Programs get theirs through open_desktop_display (the
// interface kit's DesktopDisplay.h); a test that needs a particular backend
// hands that backend's opener, or makes its display itself (the headless
// one).
//
// A new backend for real screens lives in a folder of its own beside x11/,
// declares its opener here, defines it in its own library, and is tried by
// open_desktop_display where the desktop offers it.

#include <memory>
#include <string>

#include "SupportDefs.h"

class BAppEventSource;

// X11Display::Open, in ombrel_display_x11.
status_t open_x11_display(std::unique_ptr<BAppEventSource>* source, std::string* problem);
