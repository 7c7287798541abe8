#include "FontFace.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <SDL_ttf.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// The engine's handle, the file's bytes that it reads the glyphs from
// (mapped, so that only the pages the engine touches are read, and they
// stay the file's, shared with every other program using the font), and
// the lock that guards every call into the engine.
struct FontFaceData {
	~FontFaceData()
	{
		if (file != nullptr)
			munmap(file, size);
	}

	TTF_Font* font = nullptr;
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

// The font engine's process-wide state. Faces are closed before the engine
// shuts down because both live here and the faces are cleared first.
struct FontLibrary {
	std::mutex lock;
	bool initialized = false;
	// Whether fontconfig was asked, which leaves state of its own behind.
	bool matched = false;
	std::map<std::pair<FontStyle, int32>, std::unique_ptr<FontFace>> faces;

	~FontLibrary()
	{
		faces.clear();
		if (initialized)
			TTF_Quit();
		if (matched)
			FcFini();
	}
};

FontLibrary& Library()
{
	static FontLibrary sLibrary;
	return sLibrary;
}

// What fontconfig would pick for the pattern; empty when it has no answer.
std::string MatchFontFile(FontLibrary& library, const char* pattern)
{
	{
		std::lock_guard<std::mutex> guard(library.lock);
		library.matched = true;
	}
	if (!FcInit())
		return std::string();
	FcPattern* query = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
	if (query == nullptr)
		return std::string();
	FcConfigSubstitute(nullptr, query, FcMatchPattern);
	FcDefaultSubstitute(query);
	FcResult result = FcResultNoMatch;
	FcPattern* match = FcFontMatch(nullptr, query, &result);
	FcPatternDestroy(query);
	if (match == nullptr)
		return std::string();
	std::string path;
	FcChar8* file = nullptr;
	if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
		path = reinterpret_cast<const char*>(file);
	FcPatternDestroy(match);
	return path;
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
	// The engine takes a stream's length as an int.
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

} // namespace

FontFace::FontFace(std::unique_ptr<FontFaceData> data, int32 pixelSize)
	: fData(std::move(data)), fPixelSize(pixelSize)
{
	fAscent = TTF_FontAscent(fData->font);
	fDescent = -TTF_FontDescent(fData->font);
	fLeading = std::max(0, TTF_FontLineSkip(fData->font) - fAscent - fDescent);
}

FontFace::~FontFace()
{
	std::lock_guard<std::mutex> guard(*fData->lock);
	TTF_CloseFont(fData->font);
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
	if (!library.initialized) {
		if (TTF_Init() != 0)
			return B_ERROR;
		library.initialized = true;
	}
	// The face owns the stream, and the stream reads the bytes that the
	// face's data keeps until after the face is closed.
	SDL_RWops* stream = SDL_RWFromConstMem(data->file, int(data->size));
	if (stream == nullptr)
		return B_NO_MEMORY;
	TTF_Font* font = TTF_OpenFontRW(stream, 1, pixelSize);
	if (font == nullptr)
		return B_BAD_DATA;
	TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
	// The engine reads the font's layout tables at its first measurement;
	// made here, that happens on the thread that opens the face, which at
	// start-up is the one beside the display's connection.
	int width = 0;
	TTF_SizeUTF8(font, "OK", &width, nullptr);
	data->font = font;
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
	// that has it, and asking fontconfig means reading all of its
	// configuration and caches, which costs start-up time and memory.
	const StyleSource& source = kSources[style == FontStyle::kBold ? 1 : 0];
	std::unique_ptr<FontFace> opened;
	if (Open(source.packagedPath, pixelSize, &opened) != B_OK) {
		const std::string matched = MatchFontFile(library, source.pattern);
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
	const std::string copy(text, size_t(length));
	int width = 0;
	std::lock_guard<std::mutex> guard(*fData->lock);
	if (TTF_SizeUTF8(fData->font, copy.c_str(), &width, nullptr) != 0)
		return 0;
	return width;
}

status_t FontFace::Render(const char* text, int32 length, GlyphMask* mask) const
{
	if (mask == nullptr)
		return B_BAD_VALUE;
	*mask = GlyphMask();
	if (text == nullptr || length <= 0)
		return B_OK;
	const std::string copy(text, size_t(length));

	std::lock_guard<std::mutex> guard(*fData->lock);
	const SDL_Color white = {255, 255, 255, 255};
	SDL_Surface* surface = TTF_RenderUTF8_Blended(fData->font, copy.c_str(), white);
	if (surface == nullptr)
		return B_ERROR;
	// Blended rendering gives 32-bit pixels whose alpha is the coverage.
	SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
	SDL_FreeSurface(surface);
	if (converted == nullptr)
		return B_NO_MEMORY;
	mask->width = converted->w;
	mask->height = converted->h;
	mask->coverage.resize(size_t(converted->w) * size_t(converted->h));
	for (int y = 0; y < converted->h; y++) {
		const uint32* row = reinterpret_cast<const uint32*>(
			static_cast<const uint8*>(converted->pixels) + size_t(y) * size_t(converted->pitch));
		for (int x = 0; x < converted->w; x++)
			mask->coverage[size_t(y) * size_t(converted->w) + size_t(x)] = uint8(row[x] >> 24);
	}
	SDL_FreeSurface(converted);
	return B_OK;
}
