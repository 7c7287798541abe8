/*
 * Decodes UTF-8 one character at a time. Utf8Decode() judges what is well formed, and the length,
 * count and backward steps rely on its answer, so they agree on character boundaries even in
 * damaged text. No state is kept between calls.
 */
#include "Utf8.h"

static bool IsContinuation(unsigned char byte)
{
	return (byte & 0xC0) == 0x80;
}

char32_t Utf8Decode(const char* text, int32 length, int32* charLength)
{
	int32 bytes = 0;
	char32_t value = kUtf8Invalid;
	if (text != nullptr && length > 0) {
		bytes = 1;
		const auto* s = reinterpret_cast<const unsigned char*>(text);
		int32 count = 0;
		char32_t decoded = 0;
		if (s[0] < 0x80) {
			count = 1;
			decoded = s[0];
		} else if (s[0] >= 0xC2 && s[0] <= 0xDF) {
			// 0xC0 and 0xC1 could begin only overlong forms, so two-byte leads start at 0xC2.
			count = 2;
			decoded = s[0] & 0x1F;
		} else if (s[0] >= 0xE0 && s[0] <= 0xEF) {
			count = 3;
			decoded = s[0] & 0x0F;
		} else if (s[0] >= 0xF0 && s[0] <= 0xF4) {
			count = 4;
			decoded = s[0] & 0x07;
		}
		bool valid = count > 0 && count <= length;
		// E2 82 AC starts as 2, becomes 0x82, then 0x20AC. The count check above keeps the loop
		// from reading past length.
		for (int32 i = 1; valid && i < count; i++) {
			valid = IsContinuation(s[i]);
			decoded = (decoded << 6) | (s[i] & 0x3F);
		}
		// The smallest value that needs each length, so that no character
		// has two spellings.
		static const char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
		if (valid && decoded >= kMinimum[count] && (decoded < 0xD800 || decoded > 0xDFFF)
			&& decoded <= 0x10FFFF) {
			bytes = count;
			value = decoded;
		}
	}
	if (charLength != nullptr)
		*charLength = bytes;
	return value;
}

int32 Utf8CharLength(const char* text, int32 length)
{
	int32 bytes = 0;
	Utf8Decode(text, length, &bytes);
	return bytes;
}

int32 Utf8PreviousChar(const char* text, int32 offset)
{
	if (text == nullptr || offset <= 0)
		return 0;
	if (!IsContinuation(static_cast<unsigned char>(text[offset - 1])))
		return offset - 1;
	// A valid character ending at the offset starts at most four bytes back;
	// only one of those can be its lead byte.
	for (int32 back = 2; back <= 4 && back <= offset; back++) {
		// Requiring exactly back bytes keeps a stray byte apart: for "a" and a lone 0x80, back 2
		// decodes one byte, so the step is one byte.
		int32 bytes = 0;
		if (Utf8Decode(text + offset - back, back, &bytes) != kUtf8Invalid && bytes == back)
			return offset - back;
	}
	return offset - 1;
}

int32 Utf8CountChars(const char* text, int32 length)
{
	int32 count = 0;
	if (text == nullptr)
		return 0;
	for (int32 offset = 0; offset < length; count++)
		offset += Utf8CharLength(text + offset, length - offset);
	return count;
}
