#include "ColorMap.h"

namespace {

const int kCubeLevels = 6;
const int kCubeStep = 51;
const int kFirstGrey = kCubeLevels * kCubeLevels * kCubeLevels;
const int kGreySteps = B_TRANSPARENT_MAGIC_CMAP8 - kFirstGrey - 1;

color_map MakeSystemColors()
{
	color_map map;
	int index = 0;
	for (int r = 0; r < kCubeLevels; r++) {
		for (int g = 0; g < kCubeLevels; g++) {
			for (int b = 0; b < kCubeLevels; b++)
				map.color_list[index++] = make_color(r * kCubeStep, g * kCubeStep, b * kCubeStep);
		}
	}
	for (int i = 0; i <= kGreySteps; i++) {
		uint8 level = (uint8)((i * 255 + kGreySteps / 2) / kGreySteps);
		map.color_list[index++] = make_color(level, level, level);
	}
	// Magenta, should a reader ignore the alpha, shows the mistake at once.
	map.color_list[B_TRANSPARENT_MAGIC_CMAP8] = make_color(255, 0, 255, 0);
	return map;
}

} // namespace

const color_map* system_colors()
{
	static const color_map sSystemColors = MakeSystemColors();
	return &sSystemColors;
}
