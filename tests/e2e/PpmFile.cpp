/*
 * Copies pixels between a buffer and a file row by row, with one failure result for both
 * directions.
 */
#include "PpmFile.h"

#include <fstream>

bool WritePpm(const std::string& path, const PixelBuffer& image)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << "P6\n" << image.Width() << " " << image.Height() << "\n255\n";
	for (int32 y = 0; y < image.Height(); y++) {
		for (int32 x = 0; x < image.Width(); x++) {
			const uint32 pixel = image.Pixel(x, y);
			// Each cast keeps the low eight bits: 0xFF123456 gives 12, 34, 56.
			const char rgb[3] = {char(pixel >> 16), char(pixel >> 8), char(pixel)};
			out.write(rgb, 3);
		}
	}
	return bool(out);
}

bool ReadPpm(const std::string& path, PixelBuffer* image)
{
	std::ifstream in(path, std::ios::binary);
	std::string magic;
	int32 width = 0;
	int32 height = 0;
	int maxValue = 0;
	in >> magic >> width >> height >> maxValue;
	if (!in || magic != "P6" || maxValue != 255 || image->SetSize(width, height) != B_OK)
		return false;
	// Exactly one separator byte goes, since a first pixel byte may itself equal a space or
	// newline.
	in.get();
	for (int32 y = 0; y < height; y++) {
		for (int32 x = 0; x < width; x++) {
			unsigned char rgb[3];
			// A short file fails here with the image already resized and partly filled.
			if (!in.read(reinterpret_cast<char*>(rgb), 3))
				return false;
			image->SetPixel(x, y, make_pixel(rgb[0], rgb[1], rgb[2]));
		}
	}
	return true;
}
