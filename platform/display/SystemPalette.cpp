/*
 * Builds the 256-entry palette once, at the first lookup, and answers each lookup from that table.
 */
#include "SystemPalette.h"

#include <array>

#include "PixelBuffer.h"

namespace {

const int kCubeLevels = 6;
const int kCubeStep = 51;
const int kFirstGrey = kCubeLevels * kCubeLevels * kCubeLevels;
const int kTransparent = 255;
// The colour cube takes entries 0 to 215, which leaves 216 to 254 for greys: 39 entries, hence 38
// steps from black to white.
const int kGreySteps = kTransparent - kFirstGrey - 1;

std::array<uint32, 256> MakePalette()
{
	std::array<uint32, 256> palette = {};
	int index = 0;
	for (int r = 0; r < kCubeLevels; r++) {
		for (int g = 0; g < kCubeLevels; g++) {
			for (int b = 0; b < kCubeLevels; b++)
				palette[index++]
					= make_pixel(uint8(r * kCubeStep), uint8(g * kCubeStep), uint8(b * kCubeStep));
		}
	}
	for (int i = 0; i <= kGreySteps; i++) {
		// Adding half the divisor rounds to nearest: i = 19 gives (4845 + 19) / 38 = 128.
		const int level = (i * 255 + kGreySteps / 2) / kGreySteps;
		palette[index++] = make_pixel(uint8(level), uint8(level), uint8(level));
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
