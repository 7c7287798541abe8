#pragma once

#include "SupportDefs.h"

// Rings the display's bell, from any thread. B_NO_INIT when there is no
// display.
status_t beep();
