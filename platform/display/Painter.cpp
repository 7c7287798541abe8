/*
 * Writes straight into the target's rows, so each primitive shifts its shape by the origin and
 * then cuts it to fClip. That cut is the only bounds check before a row is indexed, and it relies
 * on fClip lying within the buffer. Outlines are built from FillRect, while text comes from the
 * face as a coverage mask and is mixed in through Blend.
 */
#include "Painter.h"

#include <cstdlib>

#include "FontFace.h"

static uint32 Blend(uint32 under, uint32 over, uint32 coverage)
{
	const uint32 inverse = 255 - coverage;
	uint32 result = 0xFF000000u;
	for (int shift = 0; shift <= 16; shift += 8) {
		const uint32 a = (under >> shift) & 0xFF;
		const uint32 b = (over >> shift) & 0xFF;
		// Adding 127 rounds to nearest: 10 over 0 at coverage 100 gives 1127 / 255 = 4, not 3.
		result |= ((a * inverse + b * coverage + 127) / 255) << shift;
	}
	return result;
}

Painter::Painter(PixelBuffer* target) : fTarget(target), fClip(target->Bounds()) {}

void Painter::SetClip(const PixelRect& clip)
{
	fClip = clip.Intersect(fTarget->Bounds());
}

void Painter::SetOrigin(int32 x, int32 y)
{
	fOriginX = x;
	fOriginY = y;
}

void Painter::FillRect(const PixelRect& rect, uint32 pixel)
{
	const PixelRect area
		= PixelRect{rect.x + fOriginX, rect.y + fOriginY, rect.width, rect.height}.Intersect(fClip);
	if (area.IsEmpty())
		return;
	for (int32 y = area.y; y < area.Bottom(); y++) {
		uint32* row = fTarget->Row(y);
		for (int32 x = area.x; x < area.Right(); x++)
			row[x] = pixel;
	}
}

void Painter::StrokeRect(const PixelRect& rect, uint32 pixel)
{
	if (rect.IsEmpty())
		return;
	// The corners are painted twice, which is harmless because FillRect overwrites instead of
	// blending.
	FillRect(PixelRect{rect.x, rect.y, rect.width, 1}, pixel);
	FillRect(PixelRect{rect.x, rect.Bottom() - 1, rect.width, 1}, pixel);
	FillRect(PixelRect{rect.x, rect.y, 1, rect.height}, pixel);
	FillRect(PixelRect{rect.Right() - 1, rect.y, 1, rect.height}, pixel);
}

void Painter::StrokeLine(int32 x0, int32 y0, int32 x1, int32 y1, uint32 pixel)
{
	// Bresenham's walk; a line far outside the clip still costs its length,
	// which the kits keep to a window's size.
	const int32 dx = std::abs(x1 - x0);
	const int32 dy = -std::abs(y1 - y0);
	const int32 stepX = x0 < x1 ? 1 : -1;
	const int32 stepY = y0 < y1 ? 1 : -1;
	int32 error = dx + dy;
	int32 x = x0;
	int32 y = y0;
	while (true) {
		const int32 px = x + fOriginX;
		const int32 py = y + fOriginY;
		if (fClip.Contains(px, py))
			fTarget->Row(py)[px] = pixel;
		if (x == x1 && y == y1)
			break;
		// Both tests use this one value, so a pass may step x and y together: (0,0) to (2,1)
		// visits (0,0), (1,1), (2,1).
		const int32 doubled = 2 * error;
		if (doubled >= dy) {
			error += dy;
			x += stepX;
		}
		if (doubled <= dx) {
			error += dx;
			y += stepY;
		}
	}
}

status_t Painter::DrawString(
	const FontFace& face, const char* text, int32 length, int32 x, int32 baseline, uint32 pixel)
{
	GlyphMask mask;
	const status_t status = face.Render(text, length, &mask);
	if (status != B_OK)
		return status;
	const int32 left = x + mask.left + fOriginX;
	const int32 top = baseline - mask.top + fOriginY;
	const PixelRect area = PixelRect{left, top, mask.width, mask.height}.Intersect(fClip);
	for (int32 y = area.y; y < area.Bottom(); y++) {
		uint32* row = fTarget->Row(y);
		// Counted from the mask's uncut top: with top at -3 and the clip starting at 0, drawing
		// begins at mask row 3.
		const uint8* coverage = mask.coverage.data() + size_t(y - top) * size_t(mask.width);
		for (int32 px = area.x; px < area.Right(); px++) {
			const uint32 amount = coverage[px - left];
			if (amount != 0)
				row[px] = Blend(row[px], pixel, amount);
		}
	}
	return B_OK;
}
