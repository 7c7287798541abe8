#pragma once

// PixelRect: a rectangle of whole pixels, half-open (x .. x + width - 1).
// The drawing layer and the display backends speak in pixels; the kits
// convert their float rectangles at the seam.

#include <algorithm>

#include "SupportDefs.h"

struct PixelRect {
	int32 x = 0;
	int32 y = 0;
	int32 width = 0;
	int32 height = 0;

	bool IsEmpty() const { return width <= 0 || height <= 0; }
	int32 Right() const { return x + width; }
	int32 Bottom() const { return y + height; }

	bool Contains(int32 px, int32 py) const
	{
		return px >= x && px < Right() && py >= y && py < Bottom();
	}

	PixelRect Intersect(const PixelRect& other) const
	{
		const int32 left = std::max(x, other.x);
		const int32 top = std::max(y, other.y);
		const int32 right = std::min(Right(), other.Right());
		const int32 bottom = std::min(Bottom(), other.Bottom());
		if (right <= left || bottom <= top)
			return PixelRect{left, top, 0, 0};
		return PixelRect{left, top, right - left, bottom - top};
	}

	bool operator==(const PixelRect& other) const
	{
		return x == other.x && y == other.y && width == other.width && height == other.height;
	}
	bool operator!=(const PixelRect& other) const { return !(*this == other); }
};
