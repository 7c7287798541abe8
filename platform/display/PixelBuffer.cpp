/*
 * Sizes the image and guards single-pixel access; a refused size leaves the old image untouched,
 * and bounds are tested first because Row() tests none.
 */
#include "PixelBuffer.h"

status_t PixelBuffer::SetSize(int32 width, int32 height, uint32 fill)
{
	if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
		return B_BAD_VALUE;
	fWidth = width;
	fHeight = height;
	fPixels.assign(size_t(width) * size_t(height), fill);
	return B_OK;
}

uint32 PixelBuffer::Pixel(int32 x, int32 y) const
{
	if (!Bounds().Contains(x, y))
		return 0;
	return Row(y)[x];
}

void PixelBuffer::SetPixel(int32 x, int32 y, uint32 pixel)
{
	if (!Bounds().Contains(x, y))
		return;
	Row(y)[x] = pixel;
}
