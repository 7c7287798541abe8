/*
 * Draws and measures one line of text from the font's metrics, which are asked for anew each time.
 */
#include "StringView.h"

#include <cmath>

BStringView::BStringView(
	BRect frame, const char* name, const char* text, uint32 resizingMode, uint32 flags)
	: BView(frame, name, resizingMode, flags), fText(text != nullptr ? text : "")
{
}

BStringView::~BStringView() = default;

void BStringView::Draw(BRect)
{
	if (fText.empty())
		return;
	font_height height;
	GetFontHeight(&height);
	// Centres ascent plus descent in the view's rows: with 20 rows, ascent 11 and descent 3, the
	// baseline is (20 - 14) / 2 + 11 = 14.
	const float baseline
		= std::floor((Bounds().Height() + 1 - height.ascent - height.descent) / 2 + height.ascent);
	DrawString(fText.c_str(), BPoint(0, baseline));
}

void BStringView::GetPreferredSize(float* width, float* height)
{
	font_height metrics;
	GetFontHeight(&metrics);
	// Either pointer may be null.
	if (width != nullptr)
		*width = std::ceil(StringWidth(fText.c_str()));
	if (height != nullptr)
		*height = std::ceil(metrics.ascent + metrics.descent + metrics.leading);
}

void BStringView::SetText(const char* text)
{
	fText = text != nullptr ? text : "";
	Invalidate();
}
