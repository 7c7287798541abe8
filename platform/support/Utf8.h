#pragma once

// The one rule by which the tree steps through UTF-8 text. A character is a
// well-formed sequence of one to four bytes; a byte that starts none (a
// stray continuation byte, an overlong form, a surrogate, a value past
// U+10FFFF, a sequence cut short) is an invalid character of its own, one
// byte long. So damaged text still moves on a byte at a time, and a valid
// character is never split. Offsets and lengths count bytes; `length` is
// how many bytes may be read at `text`. Plain functions, safe on any thread.

#include "SupportDefs.h"

// What Utf8Decode() gives for a byte that starts no valid sequence; no
// code point has this value.
const char32_t kUtf8Invalid = 0xFFFFFFFF;

// The code point of the character at the start of `text`, or kUtf8Invalid.
// `*charLength`, when given, gets the character's bytes: 1 to 4, and 0 only
// when `length` is 0.
char32_t Utf8Decode(const char* text, int32 length, int32* charLength = nullptr);

// The bytes of the character at the start of `text` (0 when `length` is 0).
int32 Utf8CharLength(const char* text, int32 length);

// The start of the character that ends at `offset`, which is a character
// boundary of `text`; 0 at 0.
int32 Utf8PreviousChar(const char* text, int32 offset);

int32 Utf8CountChars(const char* text, int32 length);
