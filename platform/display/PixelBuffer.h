#pragma once

// PixelBuffer: the 32-bit image a window draws into, 0xAARRGGBB per pixel,
// rows packed without padding. Each window owns one and draws into it on its
// own thread; a backend copies it to the screen when the window presents it.
// Not shared between threads without the owner's say.

#include <vector>

#include "PixelRect.h"
#include "SupportDefs.h"

// An opaque pixel from its three components.
constexpr uint32 make_pixel(uint8 red, uint8 green, uint8 blue)
{
	return 0xFF000000u | (uint32(red) << 16) | (uint32(green) << 8) | uint32(blue);
}

class PixelBuffer {
public:
	// Larger sides are refused: no screen needs them, and a bad size from a
	// resize event must not turn into a huge allocation.
	static constexpr int32 kMaxSide = 8192;

	PixelBuffer() = default;

	// B_BAD_VALUE for a negative or too large side. The content becomes
	// `fill` throughout.
	status_t SetSize(int32 width, int32 height, uint32 fill = make_pixel(0, 0, 0));

	int32 Width() const { return fWidth; }
	int32 Height() const { return fHeight; }
	PixelRect Bounds() const { return PixelRect{0, 0, fWidth, fHeight}; }

	// 0 (transparent black) outside the buffer.
	uint32 Pixel(int32 x, int32 y) const;
	// Ignored outside the buffer.
	void SetPixel(int32 x, int32 y, uint32 pixel);

	uint32* Row(int32 y) { return fPixels.data() + size_t(y) * size_t(fWidth); }
	const uint32* Row(int32 y) const { return fPixels.data() + size_t(y) * size_t(fWidth); }
	const uint32* Bits() const { return fPixels.data(); }

private:
	int32 fWidth = 0;
	int32 fHeight = 0;
	std::vector<uint32> fPixels;
};
