#pragma once

// Text in the X server's legacy encoding: STRING properties and
// selections are Latin-1, while everything else here is UTF-8.

#include <string>

// A character that Latin-1 lacks becomes '?', except the ellipsis, which
// titles use and which becomes "...".
std::string Latin1FromUtf8(const std::string& text);
std::string Utf8FromLatin1(const std::string& text);
