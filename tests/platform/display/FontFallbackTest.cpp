// Characters beyond the primary face: each script is drawn with glyphs of
// its own, from the face itself or from a fallback face that fontconfig
// finds, loaded only once such a character comes; a character that no
// installed face has is one visible box.

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "FontFace.h"

namespace {

const FontFace& Plain()
{
	const FontFace* face = nullptr;
	EXPECT_EQ(FontFace::Get(FontStyle::kPlain, FontFace::kPlainPixelSize, &face), B_OK);
	return *face;
}

// A code point that no font assigns: the last of the private use planes.
const char* const kNowhere = "\xF4\x8F\xBF\xBD";

GlyphMask Mask(const std::string& text)
{
	GlyphMask mask;
	EXPECT_EQ(Plain().Render(text.data(), int32(text.size()), &mask), B_OK);
	return mask;
}

bool SameMask(const GlyphMask& a, const GlyphMask& b)
{
	return a.width == b.width && a.height == b.height && a.top == b.top && a.left == b.left
		&& a.coverage == b.coverage;
}

int32 Ink(const GlyphMask& mask)
{
	int32 ink = 0;
	for (uint8 value : mask.coverage)
		ink += value > 128 ? 1 : 0;
	return ink;
}

// The UTF-8 characters of a text.
std::vector<std::string> Characters(const std::string& text)
{
	std::vector<std::string> characters;
	for (size_t i = 0; i < text.size();) {
		size_t length = 1;
		while (i + length < text.size() && (uint8(text[i + length]) & 0xC0) == 0x80)
			length++;
		characters.push_back(text.substr(i, length));
		i += length;
	}
	return characters;
}

bool FontconfigIsLoaded()
{
	std::ifstream maps("/proc/self/maps");
	for (std::string line; std::getline(maps, line);) {
		if (line.find("libfontconfig") != std::string::npos)
			return true;
	}
	return false;
}

} // namespace

TEST(FontFallbackTest, FontconfigIsLoadedOnlyForACharacterThePrimaryFaceLacks)
{
	// A fresh process of its own: other tests of this program load it.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			GlyphMask mask;
			const char* latin = "Command: my_tool -x \xC3\xA9t\xC3\xA9";
			bool ok = Plain().Render(latin, int32(strlen(latin)), &mask) == B_OK
				&& Plain().StringWidth(latin, int32(strlen(latin))) > 0;
			if (!ok || FontconfigIsLoaded()) {
				fprintf(stderr, "loaded for Latin text\n");
				_exit(1);
			}
			ok = Plain().Render("\xE4\xB8\xAD", 3, &mask) == B_OK;
			if (!ok || !FontconfigIsLoaded()) {
				fprintf(stderr, "not loaded for a CJK character\n");
				_exit(2);
			}
			_exit(0);
		},
		testing::ExitedWithCode(0), "");
}

TEST(FontFallbackTest, EachScriptIsDrawnWithGlyphsOfItsOwn)
{
	const GlyphMask box = Mask(kNowhere);
	const struct {
		const char* name;
		const char* text;
	} scripts[] = {
		{"Chinese and Japanese", "\xE4\xB8\xAD\xE6\x96\x87\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
		{"Korean", "\xED\x95\x9C\xEA\xB8\x80"},
		{"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
		{"Greek", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC"},
		{"symbols", "\xE2\x86\x92\xE2\x9C\x93\xE2\x82\xAC\xC2\xA9\xE2\x98\x85"},
	};
	for (const auto& script : scripts) {
		SCOPED_TRACE(script.name);
		const std::vector<std::string> characters = Characters(script.text);
		std::vector<GlyphMask> masks;
		for (const std::string& character : characters) {
			SCOPED_TRACE(character);
			masks.push_back(Mask(character));
			EXPECT_GT(Ink(masks.back()), 3);
			EXPECT_FALSE(SameMask(masks.back(), box)) << "drawn as the missing box";
			EXPECT_GT(Plain().StringWidth(character.data(), int32(character.size())), 0);
		}
		// Different characters look different: none is a stand-in.
		for (size_t i = 0; i + 1 < masks.size(); i++) {
			if (characters[i] != characters[i + 1]) {
				EXPECT_FALSE(SameMask(masks[i], masks[i + 1])) << characters[i];
			}
		}
		// A text of the script is measured as its characters are.
		int32 sum = 0;
		for (const std::string& character : characters)
			sum += Plain().StringWidth(character.data(), int32(character.size()));
		EXPECT_NEAR(Plain().StringWidth(script.text, int32(strlen(script.text))), sum,
			int32(characters.size()));
	}
}

TEST(FontFallbackTest, ACharacterNoFaceHasIsOneHollowBox)
{
	const GlyphMask box = Mask(kNowhere);
	ASSERT_GT(box.width, 2);
	ASSERT_GT(box.height, 2);
	auto at = [&](int32 x, int32 y) {
		return box.coverage[size_t(y) * size_t(box.width) + size_t(x)];
	};
	EXPECT_EQ(at(0, 0), 255);
	EXPECT_EQ(at(box.width - 1, box.height - 1), 255);
	EXPECT_EQ(at(box.width / 2, box.height / 2), 0);
	// It stands on the baseline and takes room like a letter.
	EXPECT_EQ(box.top, box.height);
	const int32 one = Plain().StringWidth(kNowhere, 4);
	EXPECT_GT(one, box.width);
	const std::string two = std::string(kNowhere) + kNowhere;
	EXPECT_EQ(Plain().StringWidth(two.data(), int32(two.size())), 2 * one);
	EXPECT_EQ(Ink(Mask(two)), 2 * Ink(box));
}
