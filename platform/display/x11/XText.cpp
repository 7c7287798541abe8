#include "XText.h"

#include "SupportDefs.h"

std::string Latin1FromUtf8(const std::string& text)
{
	std::string latin1;
	latin1.reserve(text.size());
	for (size_t i = 0; i < text.size();) {
		const auto lead = uint8(text[i]);
		size_t length = 1;
		uint32 value = lead;
		if (lead >= 0xF0)
			length = 4;
		else if (lead >= 0xE0)
			length = 3;
		else if (lead >= 0xC0)
			length = 2;
		if (length > 1) {
			value = lead & (0x7F >> length);
			for (size_t k = 1; k < length && i + k < text.size(); k++)
				value = (value << 6) | (uint8(text[i + k]) & 0x3F);
		}
		i += length;
		if (value == 0x2026)
			latin1 += "...";
		else if (value <= 0xFF && (length == 1) == (value < 0x80))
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
		utf8 += char(0xC0 | (value >> 6));
		utf8 += char(0x80 | (value & 0x3F));
	}
	return utf8;
}
