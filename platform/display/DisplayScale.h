#pragma once

// DisplayScale: the desktop's scale, and the one conversion between the
// interface kit's units and the screen's pixels. The kits lay out, measure,
// place and draw in units, a unit being a pixel of a screen at 96 dots per
// inch; the display and the drawing code work in whole pixels. Every size
// and position that crosses from the kits to the screen or back goes
// through here, and nothing else scales.
//
// A rectangle of units covers the unit pixels left..right (the kits' rule),
// that is the span from left to right + 1; as pixels it covers the span
// from left × factor to (right + 1) × factor, each edge rounded to the
// nearest pixel boundary, so that rectangles that meet in units meet in
// pixels, and a one-unit line is one unit thick at any scale.
//
// A plain value. The display in use holds the one that the desktop asked
// for when the display opened; Current() gives it, from any thread.

#include "PixelRect.h"
#include "Rect.h"
#include "SupportDefs.h"

class DisplayScale {
public:
	// A unit is a pixel at this density.
	static constexpr double kReferenceDpi = 96;
	// Densities outside these are taken as a mistake and ignored: from
	// half the reference to eight times it.
	static constexpr double kMinDpi = 48;
	static constexpr double kMaxDpi = 768;
	// The kits' plain text, in units: what Linux desktops use for dialog
	// text at the reference density.
	static constexpr float kPlainTextSize = 12;

	// One pixel a unit.
	constexpr DisplayScale() = default;

	// The scale of a desktop at `dpi`; the reference when it is not a
	// number in kMinDpi..kMaxDpi.
	static DisplayScale FromDpi(double dpi);
	// The scale of the display in use; the reference without one.
	static DisplayScale Current();

	float Factor() const { return fFactor; }

	// A position or an edge: the nearest pixel boundary.
	int32 ToPixels(float units) const;
	// The pixels a rectangle covers; empty for one that covers nothing.
	PixelRect ToPixels(const BRect& rect) const;
	// The pixels a length of units covers, measured as BRect measures a
	// width (so a width of 0 is one unit).
	int32 SizeToPixels(float width) const;
	// The pixel size at which text of `size` units is rendered; at least 1.
	int32 TextPixelSize(float size) const;

	// A position, or a length of text measured in pixels.
	float ToUnits(float pixels) const { return pixels / fFactor; }
	BPoint ToUnits(BPoint pixels) const { return BPoint(ToUnits(pixels.x), ToUnits(pixels.y)); }
	// The rectangle of units that a rectangle of pixels covers.
	BRect ToUnits(const PixelRect& rect) const;
	// The width, as BRect measures it, of `pixels` whole pixels.
	float SizeToUnits(float pixels) const { return pixels / fFactor - 1; }

	bool operator==(const DisplayScale& other) const { return fFactor == other.fFactor; }
	bool operator!=(const DisplayScale& other) const { return !(*this == other); }

private:
	explicit constexpr DisplayScale(float factor) : fFactor(factor) {}

	float fFactor = 1;
};
