#pragma once

// BRect: a rectangle in floats, left/top/right/bottom, in the coordinates of
// the view or screen it belongs to. Its width is right - left and its height
// bottom - top, nothing added; as pixels it covers the whole-pixel columns
// left..right and rows top..bottom, so a rectangle of width 9 paints 10
// pixels. The default rectangle is invalid (right < left). A plain value.

#include <algorithm>

#include "Point.h"

class BRect {
public:
	constexpr BRect() = default;
	constexpr BRect(float left, float top, float right, float bottom)
		: left(left), top(top), right(right), bottom(bottom)
	{
	}
	constexpr BRect(BPoint leftTop, BPoint rightBottom)
		: left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y)
	{
	}

	void Set(float newLeft, float newTop, float newRight, float newBottom)
	{
		left = newLeft;
		top = newTop;
		right = newRight;
		bottom = newBottom;
	}

	float Width() const { return right - left; }
	float Height() const { return bottom - top; }
	bool IsValid() const { return left <= right && top <= bottom; }

	BPoint LeftTop() const { return BPoint(left, top); }
	BPoint RightBottom() const { return BPoint(right, bottom); }
	BPoint LeftBottom() const { return BPoint(left, bottom); }
	BPoint RightTop() const { return BPoint(right, top); }

	void OffsetTo(float x, float y)
	{
		right += x - left;
		bottom += y - top;
		left = x;
		top = y;
	}
	void OffsetTo(BPoint where) { OffsetTo(where.x, where.y); }
	void OffsetBy(float dx, float dy)
	{
		left += dx;
		right += dx;
		top += dy;
		bottom += dy;
	}
	void OffsetBy(BPoint delta) { OffsetBy(delta.x, delta.y); }
	// Positive insets shrink the rectangle on every side.
	void InsetBy(float dx, float dy)
	{
		left += dx;
		right -= dx;
		top += dy;
		bottom -= dy;
	}

	BRect OffsetToCopy(float x, float y) const
	{
		BRect copy = *this;
		copy.OffsetTo(x, y);
		return copy;
	}
	BRect OffsetByCopy(float dx, float dy) const
	{
		BRect copy = *this;
		copy.OffsetBy(dx, dy);
		return copy;
	}
	BRect InsetByCopy(float dx, float dy) const
	{
		BRect copy = *this;
		copy.InsetBy(dx, dy);
		return copy;
	}

	// Edges count as inside.
	bool Contains(BPoint point) const
	{
		return point.x >= left && point.x <= right && point.y >= top && point.y <= bottom;
	}
	bool Contains(const BRect& other) const
	{
		return other.left >= left && other.right <= right && other.top >= top
			&& other.bottom <= bottom;
	}
	bool Intersects(const BRect& other) const { return (*this & other).IsValid(); }

	// Intersection; invalid when the two do not overlap.
	BRect operator&(const BRect& other) const
	{
		return BRect(std::max(left, other.left), std::max(top, other.top),
			std::min(right, other.right), std::min(bottom, other.bottom));
	}
	// The smallest rectangle holding both.
	BRect operator|(const BRect& other) const
	{
		return BRect(std::min(left, other.left), std::min(top, other.top),
			std::max(right, other.right), std::max(bottom, other.bottom));
	}
	bool operator==(const BRect& other) const
	{
		return left == other.left && top == other.top && right == other.right
			&& bottom == other.bottom;
	}
	bool operator!=(const BRect& other) const { return !(*this == other); }

	float left = 0;
	float top = 0;
	float right = -1;
	float bottom = -1;
};
