#pragma once

// FontFace: one TrueType face at one pixel size, with its metrics, string
// measurement and anti-aliased rendering into an 8-bit coverage mask.
//
// Faces of the platform's two styles come from Get(), which finds the font
// file once (DejaVu Sans where Debian puts it, else fontconfig's match),
// keeps every face it opened for the life of the process and hands out
// plain pointers to them. Every method may be called from any thread:
// the font engine is not thread-safe, so all calls into it share one lock.

#include <memory>
#include <vector>

#include "SupportDefs.h"

struct FontFaceData;

enum class FontStyle {
	kPlain,
	kBold,
};

// Coverage of rendered text: `width` x `height` bytes, 0 (none) .. 255
// (full). Row 0 lies `ascent` pixels above the baseline.
struct GlyphMask {
	int32 width = 0;
	int32 height = 0;
	std::vector<uint8> coverage;
};

class FontFace {
public:
	// The plain font's size: 12 pixels, what Linux desktops use for dialog
	// text at normal density.
	static constexpr int32 kPlainPixelSize = 12;

	~FontFace();
	FontFace(const FontFace&) = delete;
	FontFace& operator=(const FontFace&) = delete;

	// Opens the font file at `path`. B_ENTRY_NOT_FOUND when there is no such
	// file, B_BAD_DATA when it is not a font, B_BAD_VALUE for a size outside
	// 1..512.
	static status_t Open(const char* path, int32 pixelSize, std::unique_ptr<FontFace>* face);

	// The shared face of a style and size. B_ENTRY_NOT_FOUND when no font
	// file for the style can be loaded.
	static status_t Get(FontStyle style, int32 pixelSize, const FontFace** face);

	int32 PixelSize() const { return fPixelSize; }
	// Pixels above the baseline, below it, and the gap between two lines.
	int32 Ascent() const { return fAscent; }
	int32 Descent() const { return fDescent; }
	int32 Leading() const { return fLeading; }

	// Advance width of the first `length` bytes of UTF-8 text, kerning
	// included. Invalid sequences are measured as the replacement character.
	int32 StringWidth(const char* text, int32 length) const;

	// Renders the text in full coverage; an empty text gives an empty mask.
	status_t Render(const char* text, int32 length, GlyphMask* mask) const;

private:
	FontFace(std::unique_ptr<FontFaceData> data, int32 pixelSize);

	std::unique_ptr<FontFaceData> fData;
	int32 fPixelSize = 0;
	int32 fAscent = 0;
	int32 fDescent = 0;
	int32 fLeading = 0;
};
