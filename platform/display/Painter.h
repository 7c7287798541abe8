#pragma once

// Painter: the drawing primitives every backend shares — filled and
// outlined rectangles, lines and anti-aliased text — drawn into a
// PixelBuffer that the caller owns. Coordinates are relative to an origin
// and everything is cut to a clip rectangle in buffer coordinates, so a
// view can draw in its own coordinates without touching its neighbours.
// Used on the thread that owns the buffer; holds no state beyond the call.

#include "PixelBuffer.h"
#include "PixelRect.h"
#include "SupportDefs.h"

class FontFace;

class Painter {
public:
	explicit Painter(PixelBuffer* target);

	// The clip is in buffer coordinates; it is always kept inside the buffer.
	void SetClip(const PixelRect& clip);
	const PixelRect& Clip() const { return fClip; }
	void SetOrigin(int32 x, int32 y);

	void FillRect(const PixelRect& rect, uint32 pixel);
	// A one-pixel outline along the inside of the rectangle.
	void StrokeRect(const PixelRect& rect, uint32 pixel);
	// A one-pixel line including both end points.
	void StrokeLine(int32 x0, int32 y0, int32 x1, int32 y1, uint32 pixel);
	// UTF-8 text starting at `x` with its baseline at `baseline`, blended
	// over what is there by the glyphs' coverage.
	status_t DrawString(const FontFace& face, const char* text, int32 length, int32 x,
		int32 baseline, uint32 pixel);

private:
	PixelBuffer* fTarget = nullptr;
	PixelRect fClip;
	int32 fOriginX = 0;
	int32 fOriginY = 0;
};
