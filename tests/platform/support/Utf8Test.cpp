/*
 * Checks the UTF-8 functions against chosen sequences, all code points and all byte pairs with a
 * lead of 0x80 or more. They share one rule: a bad sequence gives kUtf8Invalid and counts as one
 * byte, so a scan can go on at the next byte. Stepping forward, stepping back and counting must
 * therefore agree on the boundaries, in broken text too.
 */
#include "Utf8.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The standard encoding, written out here so that the decoder is checked
// against an independent spelling of every code point.
std::string Encode(char32_t value)
{
	// The lead byte holds the top bits, and each later byte six more: 0x20AC becomes E0|02, 80|02,
	// 80|2C, which is E2 82 AC. Surrogates and values past 0x10FFFF are not refused here, so the
	// caller has to leave them out.
	std::string text;
	if (value < 0x80) {
		text += char(value);
	} else if (value < 0x800) {
		text += char(0xC0 | (value >> 6));
		text += char(0x80 | (value & 0x3F));
	} else if (value < 0x10000) {
		text += char(0xE0 | (value >> 12));
		text += char(0x80 | ((value >> 6) & 0x3F));
		text += char(0x80 | (value & 0x3F));
	} else {
		text += char(0xF0 | (value >> 18));
		text += char(0x80 | ((value >> 12) & 0x3F));
		text += char(0x80 | ((value >> 6) & 0x3F));
		text += char(0x80 | (value & 0x3F));
	}
	return text;
}

TEST(Utf8Test, DecodesValidAndRefusesInvalidSequences)
{
	struct Case {
		const char* name;
		std::string bytes;
		char32_t codePoint;
		int32 length;
	};
	// Limits stand beside their neighbours: 0xD7FF and 0xE000 decode, the surrogates between them
	// do not. A sequence cut short reports length 1, not the number of bytes present. The NUL row
	// needs the counted constructor, since a plain literal would end at the NUL.
	const Case kCases[] = {
		{"ASCII", "a", 'a', 1},
		{"NUL inside the length", std::string(1, '\0'), 0, 1},
		{"the first two-byte character", "\xC2\x80", 0x80, 2},
		{"e acute", "\xC3\xA9z", 0xE9, 2},
		{"the last two-byte character", "\xDF\xBF", 0x7FF, 2},
		{"the first three-byte character", "\xE0\xA0\x80", 0x800, 3},
		{"the euro sign", "\xE2\x82\xAC", 0x20AC, 3},
		{"just below the surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
		{"just above the surrogates", "\xEE\x80\x80", 0xE000, 3},
		{"the last three-byte character", "\xEF\xBF\xBF", 0xFFFF, 3},
		{"the first four-byte character", "\xF0\x90\x80\x80", 0x10000, 4},
		{"an emoji", "\xF0\x9F\x98\x80", 0x1F600, 4},
		{"the last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},

		{"a stray continuation byte", "\x80", kUtf8Invalid, 1},
		{"an overlong two-byte NUL", std::string("\xC0\x80", 2), kUtf8Invalid, 1},
		{"an overlong two-byte ASCII", "\xC1\xBF", kUtf8Invalid, 1},
		{"an overlong three-byte form", "\xE0\x9F\xBF", kUtf8Invalid, 1},
		{"an overlong four-byte form", "\xF0\x8F\xBF\xBF", kUtf8Invalid, 1},
		{"the first surrogate", "\xED\xA0\x80", kUtf8Invalid, 1},
		{"the last surrogate", "\xED\xBF\xBF", kUtf8Invalid, 1},
		{"past U+10FFFF", "\xF4\x90\x80\x80", kUtf8Invalid, 1},
		{"a lead byte past F4", "\xF5\x80\x80\x80", kUtf8Invalid, 1},
		{"an FF byte", "\xFF", kUtf8Invalid, 1},
		{"a two-byte sequence cut short", "\xC3", kUtf8Invalid, 1},
		{"a three-byte sequence cut short", "\xE2\x82", kUtf8Invalid, 1},
		{"a four-byte sequence cut short", "\xF0\x9F\x98", kUtf8Invalid, 1},
		{"a sequence broken by ASCII", "\xE2\x82z", kUtf8Invalid, 1},
		{"a sequence broken by a lead byte", "\xC3\xC3\xA9", kUtf8Invalid, 1},
		{"nothing", "", kUtf8Invalid, 0},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.name);
		// Starts at a length that no row expects, so a call that stores nothing fails.
		int32 length = -1;
		EXPECT_EQ(Utf8Decode(c.bytes.data(), int32(c.bytes.size()), &length), c.codePoint);
		EXPECT_EQ(length, c.length);
		EXPECT_EQ(Utf8CharLength(c.bytes.data(), int32(c.bytes.size())), c.length);
	}
}

TEST(Utf8Test, TheLengthGivenBoundsWhatIsRead)
{
	// A valid sequence cut by the length is as invalid as one cut by the
	// end of the text.
	const char* euro = "\xE2\x82\xAC";
	int32 length = -1;
	EXPECT_EQ(Utf8Decode(euro, 2, &length), kUtf8Invalid);
	EXPECT_EQ(length, 1);
	EXPECT_EQ(Utf8Decode(euro, 0, &length), kUtf8Invalid);
	EXPECT_EQ(length, 0);
	EXPECT_EQ(Utf8Decode(nullptr, 3, &length), kUtf8Invalid);
	EXPECT_EQ(length, 0);
	// With the third byte out of reach, E2 and 82 count as one invalid character each.
	EXPECT_EQ(Utf8CountChars(euro, 2), 2);
	EXPECT_EQ(Utf8CountChars(nullptr, 4), 0);
}

TEST(Utf8Test, EveryCodePointRoundTripsAndNothingElseDecodes)
{
	for (char32_t value = 0; value <= 0x10FFFF; value++) {
		// Surrogates have no valid encoding, though Encode() would write one.
		if (value >= 0xD800 && value <= 0xDFFF)
			continue;
		const std::string text = Encode(value);
		int32 length = -1;
		ASSERT_EQ(Utf8Decode(text.data(), int32(text.size()), &length), value) << value;
		ASSERT_EQ(length, int32(text.size())) << value;
		ASSERT_EQ(Utf8PreviousChar(text.data(), length), 0) << value;
	}
	// Of all pairs of bytes, exactly the standard two-byte forms decode
	// as two bytes; every other pair that does not start with ASCII is
	// one invalid byte.
	for (int lead = 0x80; lead <= 0xFF; lead++) {
		for (int next = 0; next <= 0xFF; next++) {
			const char pair[] = {char(lead), char(next)};
			int32 length = -1;
			const char32_t value = Utf8Decode(pair, 2, &length);
			// Two-byte leads start at C2, because C0 and C1 could only spell ASCII again: C1 BF
			// would be 0x7F.
			const bool valid = lead >= 0xC2 && lead <= 0xDF && next >= 0x80 && next <= 0xBF;
			ASSERT_EQ(length, valid ? 2 : 1) << lead << " " << next;
			ASSERT_EQ(value != kUtf8Invalid, valid) << lead << " " << next;
		}
	}
}

TEST(Utf8Test, SteppingBackFindsTheBoundariesThatSteppingForwardDoes)
{
	struct Case {
		const char* name;
		std::string text;
		std::vector<int32> boundaries;
	};
	// In F0 E2 82 AC the F0 stands alone and the next three bytes form a character, giving 0, 1,
	// 4. After C3 A9 the two extra continuation bytes cannot join the finished character, so each
	// is a step of its own.
	const Case kCases[] = {
		{"ASCII", "ab", {0, 1, 2}},
		{"characters of every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0, 1, 3, 6, 10}},
		{"stray continuation bytes", "\x80\x80z", {0, 1, 2, 3}},
		{"a sequence cut short before a letter", "\xE2\x82z", {0, 1, 2, 3}},
		{"a sequence cut short at the end", "a\xF0\x9F\x98", {0, 1, 2, 3, 4}},
		{"a bad lead byte before a good character", "\xF0\xE2\x82\xAC", {0, 1, 4}},
		{"continuation bytes after a whole character", "\xC3\xA9\x80\x80", {0, 2, 3, 4}},
		{"a surrogate", "\xED\xA0\x80", {0, 1, 2, 3}},
		{"an overlong form", "\xE0\x80\xAF/", {0, 1, 2, 3, 4}},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.name);
		const char* text = c.text.data();
		const int32 total = int32(c.text.size());
		std::vector<int32> forward = {0};
		// The push runs after the body, so it records each offset reached, the end included. The
		// loop ends because the length is at least 1 while bytes remain.
		for (int32 offset = 0; offset < total; forward.push_back(offset))
			offset += Utf8CharLength(text + offset, total - offset);
		EXPECT_EQ(forward, c.boundaries);

		std::vector<int32> backward = {total};
		// Inserting at the front leaves the offsets in rising order, ready to compare with the
		// same table.
		for (int32 offset = total; offset > 0; backward.insert(backward.begin(), offset))
			offset = Utf8PreviousChar(text, offset);
		EXPECT_EQ(backward, c.boundaries);

		// Text of n characters has n + 1 boundaries, counting both ends.
		EXPECT_EQ(Utf8CountChars(text, total), int32(c.boundaries.size()) - 1);
	}
	EXPECT_EQ(Utf8PreviousChar("abc", 0), 0);
}

} // namespace
