#include "FontFace.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "Utf8.h"

// The engine's face, the file's bytes that it reads the glyphs from
// (mapped, so that only the pages the engine touches are read, and they
// stay the file's, shared with every other program using the font), and
// the lock that guards every call into the engine.
struct FontFaceData {
	~FontFaceData()
	{
		if (file != nullptr)
			munmap(file, size);
	}

	FT_Face face = nullptr;
	void* file = nullptr;
	size_t size = 0;
	std::mutex* lock = nullptr;
};

namespace {

struct StyleSource {
	const char* pattern;
	const char* packagedPath;
};

const StyleSource kSources[] = {
	{"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
	{"DejaVu Sans:bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
};

const int32 kMaxPixelSize = 512;
const char32_t kReplacement = 0xFFFD;

// Light hinting: glyphs keep their shapes and spacing, snapped only
// vertically, which is how desktops draw dialog text.
const FT_Int32 kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT;

int32 Ceil26Dot6(FT_Pos value)
{
	return int32((value + 63) >> 6);
}

// The font engine's process-wide state. Faces are closed before the engine
// is because both live here and the faces are cleared first.
struct FontLibrary {
	std::mutex lock;
	FT_Library engine = nullptr;
	std::map<std::pair<FontStyle, int32>, std::unique_ptr<FontFace>> faces;

	~FontLibrary()
	{
		faces.clear();
		if (engine != nullptr)
			FT_Done_FreeType(engine);
	}
};

FontLibrary& Library()
{
	static FontLibrary sLibrary;
	return sLibrary;
}

// fontconfig, loaded only when the packaged font is missing: linked in,
// it and its XML parser would be loaded at every start, and asking it
// means reading all of its configuration and caches.
struct Fontconfig {
	decltype(&FcInit) init = nullptr;
	decltype(&FcNameParse) parse = nullptr;
	decltype(&FcConfigSubstitute) substitute = nullptr;
	decltype(&FcDefaultSubstitute) defaults = nullptr;
	decltype(&FcFontMatch) match = nullptr;
	decltype(&FcPatternGetString) getString = nullptr;
	decltype(&FcPatternDestroy) destroy = nullptr;

	bool Load()
	{
		// Never closed: fontconfig keeps state that lives with the process.
		void* library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
		if (library == nullptr)
			return false;
		return Find(library, "FcInit", &init) && Find(library, "FcNameParse", &parse)
			&& Find(library, "FcConfigSubstitute", &substitute)
			&& Find(library, "FcDefaultSubstitute", &defaults)
			&& Find(library, "FcFontMatch", &match)
			&& Find(library, "FcPatternGetString", &getString)
			&& Find(library, "FcPatternDestroy", &destroy);
	}

	template <typename Function>
	static bool Find(void* library, const char* name, Function* function)
	{
		*function = reinterpret_cast<Function>(dlsym(library, name));
		return *function != nullptr;
	}
};

// What fontconfig would pick for the pattern; empty when it has no answer.
std::string MatchFontFile(const char* pattern)
{
	static std::mutex sLock;
	static Fontconfig sFontconfig;
	static const bool sLoaded = sFontconfig.Load();
	std::lock_guard<std::mutex> guard(sLock);
	const Fontconfig& fc = sFontconfig;
	if (!sLoaded || !fc.init())
		return std::string();
	FcPattern* query = fc.parse(reinterpret_cast<const FcChar8*>(pattern));
	if (query == nullptr)
		return std::string();
	fc.substitute(nullptr, query, FcMatchPattern);
	fc.defaults(query);
	FcResult result = FcResultNoMatch;
	FcPattern* match = fc.match(nullptr, query, &result);
	fc.destroy(query);
	if (match == nullptr)
		return std::string();
	std::string path;
	FcChar8* file = nullptr;
	if (fc.getString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
		path = reinterpret_cast<const char*>(file);
	fc.destroy(match);
	return path;
}

// The next character of UTF-8 text, advancing `offset`; an invalid byte
// is drawn as one replacement character.
char32_t NextCharacter(const char* text, int32 length, int32* offset)
{
	int32 bytes = 0;
	const char32_t value = Utf8Decode(text + *offset, length - *offset, &bytes);
	*offset += bytes;
	return value != kUtf8Invalid ? value : kReplacement;
}

// The whole file mapped: the engine jumps about a font's tables, and
// through a file each jump is a seek and a small read, hundreds of them
// before the first glyph. Packages replace a font file, never rewrite it,
// so the mapping stays valid.
status_t MapWholeFile(const char* path, FontFaceData* data)
{
	const int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return B_ENTRY_NOT_FOUND;
	struct stat info;
	if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
		close(fd);
		return B_ENTRY_NOT_FOUND;
	}
	// The engine takes a memory face's length as a long, checked here
	// against the smaller int that every platform has.
	if (info.st_size == 0 || info.st_size > INT32_MAX) {
		close(fd);
		return B_BAD_DATA;
	}
	void* file = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
	close(fd);
	if (file == MAP_FAILED)
		return B_NO_MEMORY;
	data->file = file;
	data->size = size_t(info.st_size);
	return B_OK;
}

// Where each glyph of a text goes: its index and its pen position, in
// 26.6 fixed point, with the kerning of the pair before it counted.
struct PlacedGlyph {
	FT_UInt index = 0;
	FT_Pos x = 0;
};

// The glyphs of the text and the pen position after the last; the caller
// holds the engine's lock.
FT_Pos Layout(FT_Face face, const char* text, int32 length, std::vector<PlacedGlyph>* glyphs)
{
	const bool kerning = FT_HAS_KERNING(face);
	FT_Pos pen = 0;
	FT_UInt previous = 0;
	for (int32 offset = 0; offset < length;) {
		const FT_UInt index = FT_Get_Char_Index(face, NextCharacter(text, length, &offset));
		if (kerning && previous != 0 && index != 0) {
			FT_Vector delta = {0, 0};
			if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &delta) == 0)
				pen += delta.x;
		}
		if (glyphs != nullptr)
			glyphs->push_back(PlacedGlyph{index, pen});
		if (FT_Load_Glyph(face, index, kLoadFlags) == 0)
			pen += face->glyph->advance.x;
		previous = index;
	}
	return pen;
}

} // namespace

FontFace::FontFace(std::unique_ptr<FontFaceData> data, int32 pixelSize)
	: fData(std::move(data)), fPixelSize(pixelSize)
{
	const FT_Face face = fData->face;
	const FT_Fixed scale = face->size->metrics.y_scale;
	fAscent = Ceil26Dot6(FT_MulFix(face->ascender, scale));
	fDescent = -Ceil26Dot6(FT_MulFix(face->descender, scale));
	fLeading = std::max(0, Ceil26Dot6(FT_MulFix(face->height, scale)) - fAscent - fDescent);
}

FontFace::~FontFace()
{
	std::lock_guard<std::mutex> guard(*fData->lock);
	FT_Done_Face(fData->face);
}

status_t FontFace::Open(const char* path, int32 pixelSize, std::unique_ptr<FontFace>* face)
{
	if (path == nullptr || face == nullptr || pixelSize < 1 || pixelSize > kMaxPixelSize)
		return B_BAD_VALUE;
	auto data = std::make_unique<FontFaceData>();
	const status_t mapped = MapWholeFile(path, data.get());
	if (mapped != B_OK)
		return mapped;

	FontLibrary& library = Library();
	std::lock_guard<std::mutex> guard(library.lock);
	if (library.engine == nullptr && FT_Init_FreeType(&library.engine) != 0)
		return B_ERROR;
	FT_Face opened = nullptr;
	if (FT_New_Memory_Face(library.engine, static_cast<const FT_Byte*>(data->file),
			FT_Long(data->size), 0, &opened)
		!= 0)
		return B_BAD_DATA;
	if (!FT_IS_SCALABLE(opened) || FT_Set_Pixel_Sizes(opened, 0, FT_UInt(pixelSize)) != 0) {
		FT_Done_Face(opened);
		return B_BAD_DATA;
	}
	data->face = opened;
	data->lock = &library.lock;
	face->reset(new FontFace(std::move(data), pixelSize));
	return B_OK;
}

status_t FontFace::Get(FontStyle style, int32 pixelSize, const FontFace** face)
{
	if (face == nullptr || pixelSize < 1 || pixelSize > kMaxPixelSize)
		return B_BAD_VALUE;
	FontLibrary& library = Library();
	const auto key = std::make_pair(style, pixelSize);
	{
		std::lock_guard<std::mutex> guard(library.lock);
		auto found = library.faces.find(key);
		if (found != library.faces.end()) {
			*face = found->second.get();
			return B_OK;
		}
	}

	// Opened without the lock, which Open takes itself; two threads that
	// race here both open the face and the second copy is dropped.
	// The packaged file first: it is what fontconfig answers on a system
	// that has it.
	const StyleSource& source = kSources[style == FontStyle::kBold ? 1 : 0];
	std::unique_ptr<FontFace> opened;
	if (Open(source.packagedPath, pixelSize, &opened) != B_OK) {
		const std::string matched = MatchFontFile(source.pattern);
		if (matched.empty() || Open(matched.c_str(), pixelSize, &opened) != B_OK)
			return B_ENTRY_NOT_FOUND;
	}

	std::lock_guard<std::mutex> guard(library.lock);
	auto inserted = library.faces.emplace(key, std::move(opened));
	*face = inserted.first->second.get();
	return B_OK;
}

int32 FontFace::StringWidth(const char* text, int32 length) const
{
	if (text == nullptr || length <= 0)
		return 0;
	std::lock_guard<std::mutex> guard(*fData->lock);
	return Ceil26Dot6(Layout(fData->face, text, length, nullptr));
}

status_t FontFace::Render(const char* text, int32 length, GlyphMask* mask) const
{
	if (mask == nullptr)
		return B_BAD_VALUE;
	*mask = GlyphMask();
	if (text == nullptr || length <= 0)
		return B_OK;

	std::lock_guard<std::mutex> guard(*fData->lock);
	const FT_Face face = fData->face;
	std::vector<PlacedGlyph> glyphs;
	const FT_Pos end = Layout(face, text, length, &glyphs);
	// Wide enough for the advance and for a last glyph that reaches past
	// it; a glyph reaching above the ascent or below the descent is cut.
	mask->width = Ceil26Dot6(end) + fPixelSize / 2;
	mask->height = fAscent + fDescent;
	mask->coverage.assign(size_t(mask->width) * size_t(mask->height), 0);
	for (const PlacedGlyph& glyph : glyphs) {
		if (FT_Load_Glyph(face, glyph.index, kLoadFlags | FT_LOAD_RENDER) != 0)
			continue;
		const FT_GlyphSlot slot = face->glyph;
		const FT_Bitmap& bitmap = slot->bitmap;
		if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
			continue;
		const int32 left = int32((glyph.x + 32) >> 6) + slot->bitmap_left;
		const int32 top = fAscent - slot->bitmap_top;
		for (int32 row = 0; row < int32(bitmap.rows); row++) {
			const int32 y = top + row;
			if (y < 0 || y >= mask->height)
				continue;
			const uint8* source = bitmap.buffer + row * bitmap.pitch;
			uint8* target = mask->coverage.data() + size_t(y) * size_t(mask->width);
			for (int32 column = 0; column < int32(bitmap.width); column++) {
				const int32 x = left + column;
				if (x >= 0 && x < mask->width)
					target[x] = uint8(std::min(255, target[x] + source[column]));
			}
		}
	}
	return B_OK;
}
