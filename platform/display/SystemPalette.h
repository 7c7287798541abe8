#pragma once

// The platform's 256-colour palette, through which 8-bit pixels are read:
// the interface kit's system colour map is made from it, and the display
// backends read the application's icon with it. Its layout is described
// with the colour map (ColorMap.h); entry 255 is transparent.

#include "SupportDefs.h"

// The entry as a 0xAARRGGBB pixel.
uint32 system_palette_pixel(uint8 index);
