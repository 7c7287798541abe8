/*
 * Edits and searches a byte string held in a std::string. Null arguments pass through Safe and act
 * as empty strings, and out-of-range positions are clamped, ignored or answered with B_ERROR.
 * Offsets and lengths count bytes; only CountChars counts UTF-8 characters.
 */
#include "String.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "Utf8.h"

static const char* Safe(const char* string)
{
	return string != nullptr ? string : "";
}

static char FoldAscii(char c)
{
	return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

BString::BString(const char* string) : fData(Safe(string)) {}

BString::BString(const char* string, int32 maxLength)
{
	SetTo(string, maxLength);
}

int32 BString::CountChars() const
{
	return Utf8CountChars(fData.data(), Length());
}

char BString::ByteAt(int32 index) const
{
	if (index < 0 || index >= Length())
		return 0;
	return fData[index];
}

BString& BString::SetTo(const char* string)
{
	fData = Safe(string);
	return *this;
}

BString& BString::SetTo(const char* string, int32 maxLength)
{
	string = Safe(string);
	// strnlen stops at the NUL or at maxLength, so the source needs no NUL within its first
	// maxLength bytes.
	size_t length = maxLength < 0 ? 0 : strnlen(string, (size_t)maxLength);
	fData.assign(string, length);
	return *this;
}

BString& BString::Append(const char* string)
{
	fData += Safe(string);
	return *this;
}

BString& BString::Append(const char* string, int32 length)
{
	string = Safe(string);
	if (length > 0)
		fData.append(string, strnlen(string, (size_t)length));
	return *this;
}

BString& BString::Append(char c, int32 count)
{
	if (count > 0)
		fData.append((size_t)count, c);
	return *this;
}

BString& BString::Prepend(const char* string)
{
	fData.insert(0, Safe(string));
	return *this;
}

BString& BString::Insert(const char* string, int32 position)
{
	position = std::clamp(position, 0, Length());
	fData.insert((size_t)position, Safe(string));
	return *this;
}

BString& BString::Remove(int32 from, int32 length)
{
	// In 64 bits, so that from + length cannot overflow.
	int64 start = std::max<int64>(from, 0);
	// The end is counted from the unclamped start: Remove(-2, 5) on "abcdef" gives start 0 and end
	// 3, leaving "def".
	int64 end = std::min<int64>((int64)from + length, Length());
	if (start < end)
		fData.erase((size_t)start, (size_t)(end - start));
	return *this;
}

BString& BString::RemoveFirst(const char* string)
{
	// A null or empty string is found at 0 and removes nothing. The test below relies on B_ERROR
	// being negative.
	int32 at = FindFirst(string);
	if (at >= 0)
		Remove(at, (int32)strlen(Safe(string)));
	return *this;
}

BString& BString::Truncate(int32 newLength)
{
	if (newLength >= 0 && newLength < Length())
		fData.resize((size_t)newLength);
	return *this;
}

BString& BString::ReplaceAll(const char* replace, const char* with)
{
	replace = Safe(replace);
	with = Safe(with);
	size_t replaceLength = strlen(replace);
	// An empty pattern matches at every position, so the loop would not end.
	if (replaceLength == 0)
		return *this;
	size_t withLength = strlen(with);
	// The search resumes after the inserted text, so a replacement containing the pattern is not
	// replaced again: "a" with "aa" turns "aba" into "aabaa".
	for (size_t at = fData.find(replace); at != std::string::npos;
		 at = fData.find(replace, at + withLength)) {
		fData.replace(at, replaceLength, with);
	}
	return *this;
}

BString& BString::ReplaceAll(char replace, char with)
{
	std::replace(fData.begin(), fData.end(), replace, with);
	return *this;
}

int32 BString::FindFirst(const char* string, int32 fromOffset) const
{
	// An offset equal to the length is allowed; there only an empty string is found.
	if (fromOffset < 0 || fromOffset > Length())
		return B_ERROR;
	size_t at = fData.find(Safe(string), (size_t)fromOffset);
	return at == std::string::npos ? B_ERROR : (int32)at;
}

int32 BString::FindFirst(char c, int32 fromOffset) const
{
	if (fromOffset < 0 || fromOffset > Length())
		return B_ERROR;
	size_t at = fData.find(c, (size_t)fromOffset);
	return at == std::string::npos ? B_ERROR : (int32)at;
}

int32 BString::IFindFirst(const char* string, int32 fromOffset) const
{
	if (fromOffset < 0 || fromOffset > Length())
		return B_ERROR;
	// Only A to Z are folded, so bytes of multibyte characters must match exactly.
	auto found = std::search(fData.begin() + fromOffset, fData.end(), Safe(string),
		Safe(string) + strlen(Safe(string)), [](char a, char b) {
			return FoldAscii(a) == FoldAscii(b);
		});
	// An empty string matches at fromOffset itself, so at the very end the end iterator means a
	// match, not a miss.
	if (found == fData.end() && *Safe(string) != '\0')
		return B_ERROR;
	return (int32)(found - fData.begin());
}

int BString::Compare(const char* string) const
{
	// Compares up to the first NUL, so bytes stored after an embedded one do not count.
	return strcmp(fData.c_str(), Safe(string));
}

int BString::ICompare(const char* string) const
{
	return strcasecmp(fData.c_str(), Safe(string));
}
