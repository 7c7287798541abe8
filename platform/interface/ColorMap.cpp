/*
 * Builds the 256-entry colour table from the system palette on first use and hands out a pointer
 * to it.
 */
#include "ColorMap.h"

#include "SystemPalette.h"

static color_map MakeSystemColors()
{
	color_map map;
	for (int index = 0; index < 256; index++) {
		const uint32 pixel = system_palette_pixel(uint8(index));
		// The palette packs a pixel as 0xAARRGGBB, while make_color takes alpha last.
		map.color_list[index]
			= make_color(uint8(pixel >> 16), uint8(pixel >> 8), uint8(pixel), uint8(pixel >> 24));
	}
	return map;
}

const color_map* system_colors()
{
	static const color_map sSystemColors = MakeSystemColors();
	return &sSystemColors;
}
