// iconpng FILE TYPE ID OUT.png [SCALE]: renders a square colour-mapped icon
// resource of FILE (TYPE a four-character code such as ICON, ID its id)
// through the system colour map into an RGBA PNG, each pixel SCALE x SCALE
// (1 to 64, default 1) and the transparent index fully transparent. For
// looking at an icon while drawing it, and for the installed desktop icon.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <png.h>
#include <vector>

#include <ColorMap.h>
#include <Resources.h>

namespace {

const long kMaxScale = 64;

bool ParseNumber(const char* text, long low, long high, long* value)
{
	char* end;
	errno = 0;
	*value = strtol(text, &end, 10);
	return errno == 0 && end != text && *end == '\0' && *value >= low && *value <= high;
}

// Writes rows of RGBA pixels; false, with the reason on standard error, on
// failure. libpng reports its errors by a long jump back to here.
bool WritePng(const char* path, const std::vector<png_byte>& pixels, png_uint_32 side)
{
	FILE* file = fopen(path, "wb");
	if (file == nullptr) {
		fprintf(stderr, "iconpng: cannot create %s: %s\n", path, strerror(errno));
		return false;
	}
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
	std::vector<png_bytep> rows(side);
	for (png_uint_32 y = 0; y < side; y++)
		rows[y] = (png_bytep)pixels.data() + (size_t)y * side * 4;
	bool written = false;
	if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
		png_init_io(png, file);
		png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
			PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
		png_set_rows(png, info, rows.data());
		png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
		written = true;
	}
	png_destroy_write_struct(&png, &info);
	if (fclose(file) != 0)
		written = false;
	if (!written)
		fprintf(stderr, "iconpng: cannot write %s\n", path);
	return written;
}

} // namespace

int main(int argc, char** argv)
{
	long id;
	long scale = 1;
	if ((argc != 5 && argc != 6) || strlen(argv[2]) != 4
		|| !ParseNumber(argv[3], INT32_MIN, INT32_MAX, &id)
		|| (argc == 6 && !ParseNumber(argv[5], 1, kMaxScale, &scale))) {
		fprintf(stderr,
			"usage: iconpng FILE TYPE ID OUT.png [SCALE]\n"
			"       TYPE four characters (ICON, MICN), SCALE 1 to %ld\n",
			kMaxScale);
		return 1;
	}
	type_code type = 0;
	for (int i = 0; i < 4; i++)
		type = type << 8 | (uint8)argv[2][i];

	BResources resources;
	status_t status = resources.SetTo(argv[1]);
	if (status != B_OK) {
		fprintf(stderr, "iconpng: cannot read the resources of %s: %s\n", argv[1],
			status_string(status));
		return 1;
	}
	size_t size = 0;
	const uint8* bits = (const uint8*)resources.LoadResource(type, (int32)id, &size);
	if (bits == nullptr) {
		fprintf(stderr, "iconpng: %s has no resource %s %ld\n", argv[1], argv[2], id);
		return 1;
	}
	// One byte a pixel and square, as both icon sizes are.
	size_t side = (size_t)std::lround(std::sqrt((double)size));
	if (side == 0 || side * side != size) {
		fprintf(stderr, "iconpng: %s %ld holds %zu bytes, not a square icon\n", argv[2], id, size);
		return 1;
	}

	const color_map* colors = system_colors();
	size_t outSide = side * (size_t)scale;
	std::vector<png_byte> pixels(outSide * outSide * 4);
	for (size_t y = 0; y < outSide; y++) {
		for (size_t x = 0; x < outSide; x++) {
			rgb_color color = colors->color_list[bits[(y / scale) * side + x / scale]];
			png_byte* pixel = &pixels[(y * outSide + x) * 4];
			pixel[0] = color.red;
			pixel[1] = color.green;
			pixel[2] = color.blue;
			pixel[3] = color.alpha;
		}
	}
	return WritePng(argv[4], pixels, (png_uint_32)outSide) ? 0 : 1;
}
