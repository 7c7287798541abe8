#pragma once

// open_desktop_display: the display of the desktop that the program runs
// on, for main() to hand to BApplication::SetEventSourceOpener before it
// makes its application object: the X server that DISPLAY names (a Wayland
// desktop's through XWayland). In the ombrel_desktop_display library,
// which the executable links and the kit's tests do not; they bring the
// headless display.

#include <memory>
#include <string>

#include "SupportDefs.h"

class BAppEventSource;

status_t open_desktop_display(std::unique_ptr<BAppEventSource>* source, std::string* problem);
