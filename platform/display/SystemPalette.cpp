#include "SystemPalette.h"

#include <array>

namespace {

const int kCubeLevels = 6;
const int kCubeStep = 51;
const int kFirstGrey = kCubeLevels * kCubeLevels * kCubeLevels;
const int kTransparent = 255;
const int kGreySteps = kTransparent - kFirstGrey - 1;

uint32 Opaque(int red, int green, int blue)
{
	return 0xFF000000u | (uint32(red) << 16) | (uint32(green) << 8) | uint32(blue);
}

std::array<uint32, 256> MakePalette()
{
	std::array<uint32, 256> palette = {};
	int index = 0;
	for (int r = 0; r < kCubeLevels; r++) {
		for (int g = 0; g < kCubeLevels; g++) {
			for (int b = 0; b < kCubeLevels; b++)
				palette[index++] = Opaque(r * kCubeStep, g * kCubeStep, b * kCubeStep);
		}
	}
	for (int i = 0; i <= kGreySteps; i++) {
		const int level = (i * 255 + kGreySteps / 2) / kGreySteps;
		palette[index++] = Opaque(level, level, level);
	}
	// Magenta, should a reader ignore the alpha, shows the mistake at once.
	palette[kTransparent] = 0x00FF00FFu;
	return palette;
}

} // namespace

uint32 system_palette_pixel(uint8 index)
{
	static const std::array<uint32, 256> sPalette = MakePalette();
	return sPalette[index];
}
