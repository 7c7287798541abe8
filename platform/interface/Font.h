#pragma once

// BFont: a style and a size of the platform's one typeface (DejaVu Sans),
// measured and drawn from the real font file. A plain value; the font file
// is opened on first use and shared by every BFont of the same style and
// size, on any thread. When no font file can be loaded, widths and heights
// are 0 and text is not drawn; Face() then gives null.
//
// Sizes, widths and heights are in the kits' units: the plain font is 12
// units high, the size that Linux desktops use for dialog text at normal
// density. The face behind it is rendered at the desktop's scale (12 units
// are 24 pixels on a screen of twice the density), so text stays crisp.

#include "SupportDefs.h"

class FontFace;

struct font_height {
	float ascent = 0;
	float descent = 0;
	float leading = 0;
};

class BFont {
public:
	static constexpr float kPlainSize = 12;

	// The plain font.
	constexpr BFont() = default;

	void SetSize(float size);
	float Size() const { return fSize; }
	bool IsBold() const { return fBold; }

	float StringWidth(const char* text) const;
	float StringWidth(const char* text, int32 length) const;
	void GetHeight(font_height* height) const;

	// The face to draw with, at the desktop's pixel size, or null when no
	// font file loads.
	const FontFace* Face() const;

	bool operator==(const BFont& other) const
	{
		return fBold == other.fBold && fSize == other.fSize;
	}
	bool operator!=(const BFont& other) const { return !(*this == other); }

private:
	friend struct FontAccess;
	constexpr BFont(bool bold, float size) : fSize(size), fBold(bold) {}

	float fSize = kPlainSize;
	bool fBold = false;
};

extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
