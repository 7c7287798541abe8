#pragma once

// color_map: the platform's system colour map, through which the pixels of
// B_CMAP8 bitmaps (the application icons among them) are read. One table for
// the whole process, built on first use and never changed, so any thread may
// read it; nobody owns or frees it.
//
// Its layout is fixed so that a hand-written icon legend can name colours by
// index:
//   0..215    a 6 x 6 x 6 colour cube: index 36 * r + 6 * g + b, each of r, g
//             and b from 0 to 5 standing for the levels 0, 51, 102, 153, 204
//             and 255; it holds every hue at a few strengths
//   216..254  a ramp of 39 greys from black to white, grey i (0..38) being
//             i * 255 / 38 rounded, finer than the cube's six, for outlines
//             and shadows
//   255       B_TRANSPARENT_MAGIC_CMAP8: no colour; its entry has alpha 0

#include "GraphicsDefs.h"

const uint8 B_TRANSPARENT_MAGIC_CMAP8 = 255;

struct color_map {
	rgb_color color_list[256];
};

const color_map* system_colors();
