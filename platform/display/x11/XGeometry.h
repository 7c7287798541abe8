#pragma once

// XGeometry: the screen's geometry as the X server and the window manager
// report it, in plain functions that the X11 display calls and tests call
// without a server. What another client wrote (a work area, frame
// extents) may hold any 32-bit value, so each is bounded by the root
// window before any sum is formed: no value from outside can overflow the
// arithmetic or put a window off the screen.

#include <cstdint>
#include <vector>

#include "PixelRect.h"

// A monitor as RandR lists it.
struct XMonitor {
	PixelRect frame;
	bool primary = false;
};

// The decorations a window manager puts around a window's content.
struct FrameExtents {
	int32 left = 0;
	int32 right = 0;
	int32 top = 0;
	int32 bottom = 0;
};

// The part of the root that the kits call the screen: the primary
// monitor, else the monitor at the origin, else the whole root. Monitors
// are cut to the root first; one that misses it does not count.
PixelRect PrimaryMonitor(const std::vector<XMonitor>& monitors, const PixelRect& root);

// A rectangle given as four CARDINALs (x, y, width, height), as
// _NET_WORKAREA holds them, bounded by the root.
PixelRect BoundedArea(const uint32_t values[4], const PixelRect& root);

// _NET_FRAME_EXTENTS (left, right, top, bottom), each side bounded by the
// root's size.
FrameExtents BoundedExtents(const uint32_t values[4], const PixelRect& root);

// Moves the content's left-top corner (*x, *y) of a width x height window
// so that its frame lies on `usable`, in each direction where it fits.
void PlaceFrameWithin(const PixelRect& usable, const FrameExtents& extents, int32 width,
	int32 height, int32* x, int32* y);
