/*
 * Picks the screen's rectangle, cuts reported areas and extents to the root's size, and moves a
 * window's corner so that its frame fits. The bounding works on unsigned values and converts them
 * to signed ones last.
 */
#include "XGeometry.h"

#include <algorithm>

PixelRect PrimaryMonitor(const std::vector<XMonitor>& monitors, const PixelRect& root)
{
	const XMonitor* atOrigin = nullptr;
	for (const XMonitor& monitor : monitors) {
		if (monitor.frame.Intersect(root).IsEmpty())
			continue;
		// A primary monitor wins wherever it stands in the list, so the search goes on past one at
		// the origin.
		if (monitor.primary)
			return monitor.frame.Intersect(root);
		if (atOrigin == nullptr && monitor.frame.Contains(root.x, root.y))
			atOrigin = &monitor;
	}
	return atOrigin != nullptr ? atOrigin->frame.Intersect(root) : root;
}

PixelRect BoundedArea(const uint32_t values[4], const PixelRect& root)
{
	// Unsigned until every value is at most the root's size, which a
	// 16-bit X coordinate bounds.
	const uint32_t width = uint32_t(std::max(root.width, 0));
	const uint32_t height = uint32_t(std::max(root.height, 0));
	const uint32_t x = std::min(values[0], width);
	const uint32_t y = std::min(values[1], height);
	// The size is cut to what is left beyond the corner: on a root 1920 wide, x 1900 and width 500
	// give width 20.
	return PixelRect{root.x + int32(x), root.y + int32(y), int32(std::min(values[2], width - x)),
		int32(std::min(values[3], height - y))};
}

FrameExtents BoundedExtents(const uint32_t values[4], const PixelRect& root)
{
	const uint32_t width = uint32_t(std::max(root.width, 0));
	const uint32_t height = uint32_t(std::max(root.height, 0));
	return FrameExtents{int32(std::min(values[0], width)), int32(std::min(values[1], width)),
		int32(std::min(values[2], height)), int32(std::min(values[3], height))};
}

void PlaceFrameWithin(const PixelRect& usable, const FrameExtents& extents, int32 width,
	int32 height, int32* x, int32* y)
{
	// 64 bits, since the corner and the size come from the kit unbounded.
	const int64_t minX = int64_t(usable.x) + extents.left;
	const int64_t maxX = int64_t(usable.Right()) - extents.right - width;
	const int64_t minY = int64_t(usable.y) + extents.top;
	const int64_t maxY = int64_t(usable.Bottom()) - extents.bottom - height;
	// A frame too large for the area leaves this coordinate as it was; std::clamp also needs its
	// bounds in order.
	if (maxX >= minX)
		*x = int32(std::clamp<int64_t>(*x, minX, maxX));
	if (maxY >= minY)
		*y = int32(std::clamp<int64_t>(*y, minY, maxY));
}
