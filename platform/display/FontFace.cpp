#include "FontFace.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "Utf8.h"

// A font file mapped and opened by the engine: the file's bytes that the
// engine reads the glyphs from (mapped, so that only the pages the engine
// touches are read, and they stay the file's, shared with every other
// program using the font). Closed under the engine's lock.
struct FontFile {
	~FontFile()
	{
		if (face != nullptr)
			FT_Done_Face(face);
		if (file != nullptr)
			munmap(file, size);
	}

	FT_Face face = nullptr;
	void* file = nullptr;
	size_t size = 0;
};

// What the face knows of one character: the face that draws it (its own
// or a fallback; null when no installed face has it, and a box stands for
// it), the glyph there, its advance and, once drawn, its image.
struct CachedGlyph {
	FT_Face face = nullptr;
	FT_UInt index = 0;
	int32 advance = 0;
	bool rendered = false;
	// Placed from the pen on the baseline, as the engine's bitmap_left and
	// bitmap_top place its bitmap.
	GlyphMask image;
};

// The face's file, its cache of characters, and the lock that guards every
// call into the engine and every use of the cache.
struct FontFaceData {
	FontFile primary;
	std::mutex* lock = nullptr;
	std::unordered_map<char32_t, CachedGlyph> glyphs;
	// Glyph images held in the cache; past a bound they are dropped and
	// made again when drawn, so a text of many different characters does
	// not keep all of their images.
	size_t images = 0;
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

// Where fallback faces are looked for: fontconfig's sans-serif families
// first, so that a character drawn from another face still looks akin to
// its neighbours.
const char* const kFallbackPattern = "sans-serif";

const int32 kMaxPixelSize = 512;
const char32_t kReplacement = 0xFFFD;
// Candidates tried for a missing character before it is drawn as a box:
// a match that cannot be opened (a bitmap-only colour font, say) gives way
// to the next, but a character that nothing draws must not open every
// font on the system.
const int32 kMaxFallbackTries = 4;
const size_t kMaxCachedImages = 2048;

// Light hinting: glyphs keep their shapes and spacing, snapped only
// vertically, which is how desktops draw dialog text.
const FT_Int32 kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT;

int32 Ceil26Dot6(FT_Pos value)
{
	return int32((value + 63) >> 6);
}

int32 Round26Dot6(FT_Pos value)
{
	return int32((value + 32) >> 6);
}

// A face opened for the characters that the styles' faces lack.
struct FallbackFace {
	std::string path;
	int32 index = 0;
	int32 pixelSize = 0;
	FontFile file;
};

// The font engine's process-wide state. Faces are closed before the engine
// is because all live here and the faces are cleared first.
struct FontLibrary {
	std::mutex lock;
	FT_Library engine = nullptr;
	std::map<std::pair<FontStyle, int32>, std::unique_ptr<FontFace>> faces;
	// In the order they were opened, which is the order they are asked.
	std::vector<std::unique_ptr<FallbackFace>> fallbacks;

	~FontLibrary()
	{
		faces.clear();
		fallbacks.clear();
		if (engine != nullptr)
			FT_Done_FreeType(engine);
	}
};

FontLibrary& Library()
{
	static FontLibrary sLibrary;
	return sLibrary;
}

// fontconfig, loaded only when the packaged font is missing or a character
// needs a fallback face: linked in, it and its XML parser would be loaded
// at every start, and asking it means reading all of its configuration
// and caches.
struct Fontconfig {
	decltype(&FcInit) init = nullptr;
	decltype(&FcNameParse) parse = nullptr;
	decltype(&FcConfigSubstitute) substitute = nullptr;
	decltype(&FcDefaultSubstitute) defaults = nullptr;
	decltype(&FcFontMatch) match = nullptr;
	decltype(&FcFontSort) sort = nullptr;
	decltype(&FcFontSetDestroy) destroySet = nullptr;
	decltype(&FcPatternGetString) getString = nullptr;
	decltype(&FcPatternGetInteger) getInteger = nullptr;
	decltype(&FcPatternGetCharSet) getCharSet = nullptr;
	decltype(&FcPatternAddCharSet) addCharSet = nullptr;
	decltype(&FcCharSetCreate) createCharSet = nullptr;
	decltype(&FcCharSetAddChar) addChar = nullptr;
	decltype(&FcCharSetHasChar) hasChar = nullptr;
	decltype(&FcCharSetDestroy) destroyCharSet = nullptr;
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
			&& Find(library, "FcFontMatch", &match) && Find(library, "FcFontSort", &sort)
			&& Find(library, "FcFontSetDestroy", &destroySet)
			&& Find(library, "FcPatternGetString", &getString)
			&& Find(library, "FcPatternGetInteger", &getInteger)
			&& Find(library, "FcPatternGetCharSet", &getCharSet)
			&& Find(library, "FcPatternAddCharSet", &addCharSet)
			&& Find(library, "FcCharSetCreate", &createCharSet)
			&& Find(library, "FcCharSetAddChar", &addChar)
			&& Find(library, "FcCharSetHasChar", &hasChar)
			&& Find(library, "FcCharSetDestroy", &destroyCharSet)
			&& Find(library, "FcPatternDestroy", &destroy);
	}

	template <typename Function>
	static bool Find(void* library, const char* name, Function* function)
	{
		*function = reinterpret_cast<Function>(dlsym(library, name));
		return *function != nullptr;
	}
};

// A font file that fontconfig names: its path and the face's index in it
// (a collection holds several).
struct FontFileName {
	std::string path;
	int32 index = 0;
};

// Runs `use` with fontconfig loaded and initialised, under a lock of its
// own; false when it cannot be had.
template <typename Use>
bool WithFontconfig(Use use)
{
	static std::mutex sLock;
	std::lock_guard<std::mutex> guard(sLock);
	static Fontconfig sFontconfig;
	static const bool sLoaded = sFontconfig.Load() && sFontconfig.init();
	if (!sLoaded)
		return false;
	use(sFontconfig);
	return true;
}

// The pattern parsed and filled in as fontconfig would for a program
// asking for it; null when it does not parse.
FcPattern* PreparedPattern(const Fontconfig& fc, const char* name, FcCharSet* charset)
{
	FcPattern* query = fc.parse(reinterpret_cast<const FcChar8*>(name));
	if (query == nullptr)
		return nullptr;
	if (charset != nullptr)
		fc.addCharSet(query, FC_CHARSET, charset);
	fc.substitute(nullptr, query, FcMatchPattern);
	fc.defaults(query);
	return query;
}

FontFileName FileOf(const Fontconfig& fc, FcPattern* font)
{
	FontFileName name;
	FcChar8* file = nullptr;
	if (fc.getString(font, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
		name.path = reinterpret_cast<const char*>(file);
	int index = 0;
	if (fc.getInteger(font, FC_INDEX, 0, &index) == FcResultMatch)
		name.index = index;
	return name;
}

// What fontconfig would pick for the pattern; an empty path when it has no
// answer.
FontFileName MatchFontFile(const char* pattern)
{
	FontFileName name;
	WithFontconfig([&](const Fontconfig& fc) {
		FcPattern* query = PreparedPattern(fc, pattern, nullptr);
		if (query == nullptr)
			return;
		FcResult result = FcResultNoMatch;
		FcPattern* match = fc.match(nullptr, query, &result);
		fc.destroy(query);
		if (match == nullptr)
			return;
		name = FileOf(fc, match);
		fc.destroy(match);
	});
	return name;
}

// The installed fonts that have the character, best match first, at most
// kMaxFallbackTries of them.
std::vector<FontFileName> FontFilesWith(char32_t character)
{
	std::vector<FontFileName> names;
	WithFontconfig([&](const Fontconfig& fc) {
		FcCharSet* wanted = fc.createCharSet();
		if (wanted == nullptr)
			return;
		fc.addChar(wanted, FcChar32(character));
		FcPattern* query = PreparedPattern(fc, kFallbackPattern, wanted);
		fc.destroyCharSet(wanted);
		if (query == nullptr)
			return;
		FcResult result = FcResultNoMatch;
		FcFontSet* fonts = fc.sort(nullptr, query, FcTrue, nullptr, &result);
		fc.destroy(query);
		if (fonts == nullptr)
			return;
		for (int i = 0; i < fonts->nfont && int32(names.size()) < kMaxFallbackTries; i++) {
			FcCharSet* charset = nullptr;
			if (fc.getCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch
				|| !fc.hasChar(charset, FcChar32(character)))
				continue;
			FontFileName name = FileOf(fc, fonts->fonts[i]);
			if (!name.path.empty())
				names.push_back(std::move(name));
		}
		fc.destroySet(fonts);
	});
	return names;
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
status_t MapWholeFile(const char* path, FontFile* font)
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
	font->file = file;
	font->size = size_t(info.st_size);
	return B_OK;
}

// Maps the file and opens its face at the size; the caller holds the
// engine's lock.
status_t OpenFontFile(
	FontLibrary& library, const char* path, int32 index, int32 pixelSize, FontFile* font)
{
	const status_t mapped = MapWholeFile(path, font);
	if (mapped != B_OK)
		return mapped;
	if (library.engine == nullptr && FT_Init_FreeType(&library.engine) != 0)
		return B_ERROR;
	FT_Face opened = nullptr;
	if (FT_New_Memory_Face(library.engine, static_cast<const FT_Byte*>(font->file),
			FT_Long(font->size), FT_Long(index), &opened)
		!= 0)
		return B_BAD_DATA;
	font->face = opened;
	if (!FT_IS_SCALABLE(opened) || FT_Set_Pixel_Sizes(opened, 0, FT_UInt(pixelSize)) != 0)
		return B_BAD_DATA;
	return B_OK;
}

// The fallback face at the size that has the character, opened now if
// need be; null when no installed face has it. The caller holds the
// engine's lock.
FT_Face FallbackFor(char32_t character, int32 pixelSize)
{
	FontLibrary& library = Library();
	for (const auto& fallback : library.fallbacks) {
		if (fallback->pixelSize == pixelSize
			&& FT_Get_Char_Index(fallback->file.face, FT_ULong(character)) != 0)
			return fallback->file.face;
	}
	for (const FontFileName& name : FontFilesWith(character)) {
		const auto known = std::find_if(library.fallbacks.begin(), library.fallbacks.end(),
			[&](const std::unique_ptr<FallbackFace>& fallback) {
				return fallback->pixelSize == pixelSize && fallback->path == name.path
					&& fallback->index == name.index;
			});
		// Asked above already, and it lacks the character after all.
		if (known != library.fallbacks.end())
			continue;
		auto fallback = std::make_unique<FallbackFace>();
		fallback->path = name.path;
		fallback->index = name.index;
		fallback->pixelSize = pixelSize;
		if (OpenFontFile(library, name.path.c_str(), name.index, pixelSize, &fallback->file)
			!= B_OK)
			continue;
		const FT_Face face = fallback->file.face;
		library.fallbacks.push_back(std::move(fallback));
		if (FT_Get_Char_Index(face, FT_ULong(character)) != 0)
			return face;
	}
	return nullptr;
}

// The box that stands for a character no face has: a hollow rectangle as
// wide as half the size and as high as a capital letter, with a pixel of
// room on either side.
void MakeBox(int32 pixelSize, int32 ascent, CachedGlyph* glyph)
{
	const int32 width = std::max(3, pixelSize / 2);
	const int32 height = std::max(3, ascent * 3 / 4);
	glyph->advance = width + 2;
	glyph->image.left = 1;
	glyph->image.top = height;
	glyph->image.width = width;
	glyph->image.height = height;
	glyph->image.coverage.assign(size_t(width) * size_t(height), 0);
	for (int32 y = 0; y < height; y++) {
		for (int32 x = 0; x < width; x++) {
			if (y == 0 || y == height - 1 || x == 0 || x == width - 1)
				glyph->image.coverage[size_t(y) * size_t(width) + size_t(x)] = 255;
		}
	}
	glyph->rendered = true;
}

} // namespace

FontFace::FontFace(std::unique_ptr<FontFaceData> data, int32 pixelSize)
	: fData(std::move(data)), fPixelSize(pixelSize)
{
	// The size's own metrics, which the engine has rounded outwards to
	// whole pixels: a descent rounded towards the baseline would cut the
	// lowest row of every descender.
	const FT_Size_Metrics& metrics = fData->primary.face->size->metrics;
	fAscent = Ceil26Dot6(metrics.ascender);
	fDescent = Ceil26Dot6(-metrics.descender);
	// At some sizes hinting pulls the underscore or a descender a row below
	// the face's own descent; the line makes room for them.
	const FT_Face face = fData->primary.face;
	for (const char character : {'_', 'g', 'j', 'p', 'q', 'y'}) {
		if (FT_Load_Char(face, FT_ULong(character), kLoadFlags) == 0) {
			const FT_Glyph_Metrics& glyph = face->glyph->metrics;
			fDescent = std::max(fDescent, Ceil26Dot6(glyph.height - glyph.horiBearingY));
		}
	}
	fLeading = std::max(0, Ceil26Dot6(metrics.height) - fAscent - fDescent);
}

FontFace::~FontFace()
{
	std::lock_guard<std::mutex> guard(*fData->lock);
	fData.reset();
}

status_t FontFace::Open(const char* path, int32 pixelSize, std::unique_ptr<FontFace>* face)
{
	if (path == nullptr || face == nullptr || pixelSize < 1 || pixelSize > kMaxPixelSize)
		return B_BAD_VALUE;
	auto data = std::make_unique<FontFaceData>();
	FontLibrary& library = Library();
	std::lock_guard<std::mutex> guard(library.lock);
	const status_t status = OpenFontFile(library, path, 0, pixelSize, &data->primary);
	if (status != B_OK) {
		// Closed here, under the engine's lock.
		data.reset();
		return status;
	}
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
		const FontFileName matched = MatchFontFile(source.pattern);
		if (matched.path.empty() || Open(matched.path.c_str(), pixelSize, &opened) != B_OK)
			return B_ENTRY_NOT_FOUND;
	}

	std::lock_guard<std::mutex> guard(library.lock);
	auto inserted = library.faces.emplace(key, std::move(opened));
	*face = inserted.first->second.get();
	return B_OK;
}

// The cache's entry for the character, filled in on first use; with
// `image`, its image made as well. The caller holds the engine's lock.
static const CachedGlyph& Glyph(
	FontFaceData& data, int32 pixelSize, int32 ascent, char32_t character, bool image)
{
	auto [entry, added] = data.glyphs.try_emplace(character);
	CachedGlyph& glyph = entry->second;
	if (added) {
		FT_Face face = data.primary.face;
		FT_UInt index = FT_Get_Char_Index(face, FT_ULong(character));
		if (index == 0) {
			face = FallbackFor(character, pixelSize);
			index = face != nullptr ? FT_Get_Char_Index(face, FT_ULong(character)) : 0;
		}
		if (face == nullptr) {
			MakeBox(pixelSize, ascent, &glyph);
			data.images++;
			return glyph;
		}
		glyph.face = face;
		glyph.index = index;
		if (FT_Load_Glyph(face, index, kLoadFlags) == 0)
			glyph.advance = Round26Dot6(face->glyph->advance.x);
	}
	if (!image || glyph.rendered)
		return glyph;
	glyph.rendered = true;
	data.images++;
	if (FT_Load_Glyph(glyph.face, glyph.index, kLoadFlags | FT_LOAD_RENDER) != 0)
		return glyph;
	const FT_GlyphSlot slot = glyph.face->glyph;
	const FT_Bitmap& bitmap = slot->bitmap;
	if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
		return glyph;
	GlyphMask& mask = glyph.image;
	mask.left = slot->bitmap_left;
	mask.top = slot->bitmap_top;
	mask.width = int32(bitmap.width);
	mask.height = int32(bitmap.rows);
	mask.coverage.resize(size_t(mask.width) * size_t(mask.height));
	for (int32 row = 0; row < mask.height; row++) {
		std::copy_n(bitmap.buffer + row * bitmap.pitch, mask.width,
			mask.coverage.data() + size_t(row) * size_t(mask.width));
	}
	return glyph;
}

// The kerning between two glyphs of one face, in pixels; the caller holds
// the engine's lock.
static int32 Kerning(const CachedGlyph* previous, const CachedGlyph& glyph)
{
	if (previous == nullptr || previous->face != glyph.face || glyph.face == nullptr
		|| !FT_HAS_KERNING(glyph.face))
		return 0;
	FT_Vector delta = {0, 0};
	if (FT_Get_Kerning(glyph.face, previous->index, glyph.index, FT_KERNING_DEFAULT, &delta) != 0)
		return 0;
	return Round26Dot6(delta.x);
}

int32 FontFace::StringWidth(const char* text, int32 length) const
{
	if (text == nullptr || length <= 0)
		return 0;
	std::lock_guard<std::mutex> guard(*fData->lock);
	int32 width = 0;
	const CachedGlyph* previous = nullptr;
	for (int32 offset = 0; offset < length;) {
		const CachedGlyph& glyph
			= Glyph(*fData, fPixelSize, fAscent, NextCharacter(text, length, &offset), false);
		width += Kerning(previous, glyph) + glyph.advance;
		previous = &glyph;
	}
	return width;
}

int32 FontFace::Advance(char32_t previous, char32_t character) const
{
	std::lock_guard<std::mutex> guard(*fData->lock);
	const CachedGlyph& glyph = Glyph(*fData, fPixelSize, fAscent, character, false);
	if (previous == 0)
		return glyph.advance;
	const CachedGlyph& before = Glyph(*fData, fPixelSize, fAscent, previous, false);
	return Kerning(&before, glyph) + glyph.advance;
}

// A glyph of a text being rendered, and where it begins on the line.
struct PlacedGlyph {
	const CachedGlyph* glyph;
	int32 x;
};

// Dropped before a text's own images are made, so that the glyphs placed
// for it stay in the cache until they are drawn.
static void DropImagesWhenFull(FontFaceData& data)
{
	if (data.images <= kMaxCachedImages)
		return;
	for (auto& entry : data.glyphs) {
		if (entry.second.face != nullptr) {
			entry.second.rendered = false;
			entry.second.image = GlyphMask();
		}
	}
	data.images = 0;
}

// Adds the glyphs' coverage into the mask, whose frame holds them all.
static void FillMask(const std::vector<PlacedGlyph>& placed, GlyphMask* mask)
{
	mask->coverage.assign(size_t(mask->width) * size_t(mask->height), 0);
	for (const PlacedGlyph& item : placed) {
		const GlyphMask& image = item.glyph->image;
		for (int32 row = 0; row < image.height; row++) {
			const uint8* source = image.coverage.data() + size_t(row) * size_t(image.width);
			uint8* target = mask->coverage.data()
				+ size_t(mask->top - image.top + row) * size_t(mask->width)
				+ size_t(item.x - mask->left);
			for (int32 column = 0; column < image.width; column++)
				target[column] = uint8(std::min(255, target[column] + source[column]));
		}
	}
}

status_t FontFace::Render(const char* text, int32 length, GlyphMask* mask) const
{
	if (mask == nullptr)
		return B_BAD_VALUE;
	*mask = GlyphMask();
	if (text == nullptr || length <= 0)
		return B_OK;

	std::lock_guard<std::mutex> guard(*fData->lock);
	FontFaceData& data = *fData;
	DropImagesWhenFull(data);
	std::vector<PlacedGlyph> placed;
	int32 pen = 0;
	int32 left = 0;
	int32 right = 0;
	int32 top = 0;
	int32 bottom = 0;
	const CachedGlyph* previous = nullptr;
	for (int32 offset = 0; offset < length;) {
		const CachedGlyph& glyph
			= Glyph(data, fPixelSize, fAscent, NextCharacter(text, length, &offset), true);
		pen += Kerning(previous, glyph);
		previous = &glyph;
		const GlyphMask& image = glyph.image;
		if (image.width > 0 && image.height > 0) {
			const int32 x = pen + image.left;
			if (placed.empty()) {
				left = x;
				right = x + image.width;
				top = image.top;
				bottom = image.top - image.height;
			} else {
				left = std::min(left, x);
				right = std::max(right, x + image.width);
				top = std::max(top, image.top);
				bottom = std::min(bottom, image.top - image.height);
			}
			placed.push_back(PlacedGlyph{&glyph, x});
		}
		pen += glyph.advance;
	}
	if (placed.empty())
		return B_OK;

	mask->left = left;
	mask->top = top;
	mask->width = right - left;
	mask->height = top - bottom;
	FillMask(placed, mask);
	return B_OK;
}
