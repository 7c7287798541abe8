#include "Font.h"

#include <cstring>

#include "DisplayScale.h"
#include "FontFace.h"

// Builds the two system fonts, which need the private constructor.
struct FontAccess {
	static constexpr BFont Make(bool bold) { return BFont(bold, BFont::kPlainSize); }
};

// The display reads the plain face ahead of the first window, at its own
// scale; it must be this one.
static_assert(
	BFont::kPlainSize == DisplayScale::kPlainTextSize, "the display reads the plain face");

static constexpr BFont sPlainFont = FontAccess::Make(false);
static constexpr BFont sBoldFont = FontAccess::Make(true);

// Constant-initialised, as are the fonts they point to, so static constructors elsewhere may use
// them.
const BFont* be_plain_font = &sPlainFont;
const BFont* be_bold_font = &sBoldFont;

void BFont::SetSize(float size)
{
	// A size out of range, or NaN, leaves the old one in place.
	if (size >= 1 && size <= 512)
		fSize = size;
}

const FontFace* BFont::Face() const
{
	// Rendered at the desktop's pixel size, never scaled as a bitmap.
	const FontFace* face = nullptr;
	const int32 pixels = DisplayScale::Current().TextPixelSize(fSize);
	if (FontFace::Get(fBold ? FontStyle::kBold : FontStyle::kPlain, pixels, &face) != B_OK)
		return nullptr;
	return face;
}

float BFont::StringWidth(const char* text) const
{
	if (text == nullptr)
		return 0;
	return StringWidth(text, int32(strlen(text)));
}

float BFont::StringWidth(const char* text, int32 length) const
{
	const FontFace* face = Face();
	if (face == nullptr)
		return 0;
	return DisplayScale::Current().ToUnits(float(face->StringWidth(text, length)));
}

void BFont::GetHeight(font_height* height) const
{
	if (height == nullptr)
		return;
	*height = font_height();
	const FontFace* face = Face();
	if (face == nullptr)
		return;
	const DisplayScale scale = DisplayScale::Current();
	height->ascent = scale.ToUnits(float(face->Ascent()));
	height->descent = scale.ToUnits(float(face->Descent()));
	height->leading = scale.ToUnits(float(face->Leading()));
}
