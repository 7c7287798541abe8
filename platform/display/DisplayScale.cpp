/*
 * Converts between units and pixels with one factor, dpi / 96, rounding only on the way to pixels.
 */
#include "DisplayScale.h"

#include <algorithm>
#include <cmath>

#include "Display.h"

DisplayScale DisplayScale::FromDpi(double dpi)
{
	// Written so that a NaN fails it too.
	if (!(dpi >= kMinDpi && dpi <= kMaxDpi))
		return DisplayScale();
	return DisplayScale(float(dpi / kReferenceDpi));
}

DisplayScale DisplayScale::Current()
{
	const Display* display = Display::Default();
	return display != nullptr ? display->Scale() : DisplayScale();
}

int32 DisplayScale::ToPixels(float units) const
{
	return int32(std::lround(units * fFactor));
}

PixelRect DisplayScale::ToPixels(const BRect& rect) const
{
	// Edges are rounded, not the width: at factor 1.5, units 0..9 give pixels 0 to 15, and a
	// neighbour starting at 10 begins at 15. An inverted rectangle is clamped to size 0.
	const int32 left = ToPixels(rect.left);
	const int32 top = ToPixels(rect.top);
	return PixelRect{left, top, std::max(0, ToPixels(rect.right + 1) - left),
		std::max(0, ToPixels(rect.bottom + 1) - top)};
}

int32 DisplayScale::SizeToPixels(float width) const
{
	return ToPixels(width + 1);
}

int32 DisplayScale::TextPixelSize(float size) const
{
	return std::max(1, ToPixels(size));
}

BRect DisplayScale::ToUnits(const PixelRect& rect) const
{
	// The - 1 undoes the + 1 of ToPixels: an edge at pixel 15 gives 15 / 1.5 - 1 = 9.
	return BRect(ToUnits(float(rect.x)), ToUnits(float(rect.y)), ToUnits(float(rect.Right())) - 1,
		ToUnits(float(rect.Bottom())) - 1);
}
