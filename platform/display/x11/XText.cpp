/*
 * Converts text between UTF-8 and Latin-1, one character at a time.
 */
#include "XText.h"

#include "Utf8.h"

std::string Latin1FromUtf8(const std::string& text)
{
	std::string latin1;
	latin1.reserve(text.size());
	const int32 total = int32(text.size());
	// Utf8Decode sets length to the bytes it consumed, which moves offset to the next character.
	for (int32 offset = 0, length = 0; offset < total; offset += length) {
		const char32_t value = Utf8Decode(text.data() + offset, total - offset, &length);
		if (value == 0x2026)
			latin1 += "...";
		else if (value <= 0xFF)
			latin1 += char(value);
		else
			latin1 += '?';
	}
	return latin1;
}

std::string Utf8FromLatin1(const std::string& text)
{
	std::string utf8;
	utf8.reserve(text.size());
	for (const char c : text) {
		const auto value = uint8(c);
		if (value < 0x80) {
			utf8 += c;
			continue;
		}
		// A Latin-1 byte is its own code point, so 0xE9 becomes 0xC3 0xA9.
		utf8 += char(0xC0 | (value >> 6));
		utf8 += char(0x80 | (value & 0x3F));
	}
	return utf8;
}
