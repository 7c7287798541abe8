#pragma once

// XCB's header of the XKB extension, which names a structure member
// "explicit", a keyword of C++: renamed while the header is read.

#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
