#pragma once

// BString: an owned, NUL-terminated byte string (UTF-8 by convention).
// Positions and lengths count bytes, except CountChars(). A null argument
// stands for the empty string. Not thread-safe; a value type.

#include <string>

#include "SupportDefs.h"

class BString {
public:
	BString() = default;
	BString(const char* string);
	BString(const char* string, int32 maxLength);
	BString(const std::string& string) : fData(string) {}

	const char* String() const { return fData.c_str(); }
	int32 Length() const { return (int32)fData.size(); }
	// The number of UTF-8 characters, each invalid byte counting as one.
	int32 CountChars() const;
	char ByteAt(int32 index) const;
	char operator[](int32 index) const { return ByteAt(index); }

	BString& SetTo(const char* string);
	BString& SetTo(const char* string, int32 maxLength);
	BString& operator=(const char* string) { return SetTo(string); }

	BString& Append(const char* string);
	BString& Append(const char* string, int32 length);
	BString& Append(const BString& string) { return Append(string.String(), string.Length()); }
	BString& Append(char c, int32 count);
	BString& operator+=(const char* string) { return Append(string); }
	BString& operator+=(const BString& string) { return Append(string); }
	BString& operator+=(char c) { return Append(c, 1); }
	BString& Prepend(const char* string);
	BString& Prepend(const BString& string) { return Prepend(string.String()); }
	BString& Insert(const char* string, int32 position);

	// Removes the bytes from..from+length, clipped to the string.
	BString& Remove(int32 from, int32 length);
	BString& RemoveFirst(const char* string);
	// Keeps the first newLength bytes; a negative length changes nothing.
	BString& Truncate(int32 newLength);
	BString& ReplaceAll(const char* replace, const char* with);
	BString& ReplaceAll(char replace, char with);

	// Byte position of the first occurrence at or after fromOffset, or
	// B_ERROR. An empty string is found at fromOffset.
	int32 FindFirst(const char* string, int32 fromOffset = 0) const;
	int32 FindFirst(const BString& string, int32 fromOffset = 0) const
	{
		return FindFirst(string.String(), fromOffset);
	}
	int32 FindFirst(char c, int32 fromOffset = 0) const;
	// As FindFirst, with ASCII letters compared without regard to case.
	int32 IFindFirst(const char* string, int32 fromOffset = 0) const;
	int32 IFindFirst(const BString& string, int32 fromOffset = 0) const
	{
		return IFindFirst(string.String(), fromOffset);
	}

	int Compare(const char* string) const;
	int ICompare(const char* string) const;
	bool operator==(const BString& other) const { return fData == other.fData; }
	bool operator!=(const BString& other) const { return fData != other.fData; }
	bool operator<(const BString& other) const { return fData < other.fData; }
	bool operator==(const char* other) const { return Compare(other) == 0; }
	bool operator!=(const char* other) const { return Compare(other) != 0; }

private:
	std::string fData;
};
