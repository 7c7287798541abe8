#pragma once

// FontFace: one TrueType face at one pixel size, with its metrics, string
// measurement and anti-aliased rendering into an 8-bit coverage mask.
//
// Faces of the platform's two styles come from Get(), which finds the font
// file once (DejaVu Sans where Debian puts it, else fontconfig's match),
// keeps every face it opened for the life of the process and hands out
// plain pointers to them. A character the face lacks is drawn from a
// fallback face that fontconfig finds for it, opened when such a character
// is first met; one that no installed face has is drawn as a hollow box.
// Each character's glyph, advance and image are cached with the face, so
// measuring and drawing text the face has seen costs no work in the font
// engine. Every method may be called from any thread: the font engine is
// not thread-safe, so all calls into it, and the caches, share one lock.

#include <memory>
#include <vector>

#include "SupportDefs.h"

struct FontFaceData;

enum class FontStyle {
	kPlain,
	kBold,
};

// Coverage of rendered text (or of one glyph): `width` x `height` bytes, 0
// (none) .. 255 (full). The mask holds all of the ink: row 0 lies `top` pixels
// above the baseline and column 0 `left` pixels right of the pen's start
// (negative for a glyph that reaches left of it).
struct GlyphMask {
	int32 width = 0;
	int32 height = 0;
	int32 left = 0;
	int32 top = 0;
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
	// Whole pixels above the baseline, below it, and the gap between two
	// lines, as the face's own metrics at this size give them: a line of
	// Ascent() + Descent() rows holds every letter's ink, descenders and
	// the underscore included.
	int32 Ascent() const { return fAscent; }
	int32 Descent() const { return fDescent; }
	int32 Leading() const { return fLeading; }

	// Advance width of the first `length` bytes of UTF-8 text, kerning
	// included. Invalid sequences are measured as the replacement character.
	int32 StringWidth(const char* text, int32 length) const;
	// How far the pen moves over `character` when `previous` stands before
	// it (0 at the start of a text): its advance and the kerning of the
	// pair. StringWidth is the sum of these over the text.
	int32 Advance(char32_t previous, char32_t character) const;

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
