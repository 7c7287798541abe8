/*
 * Pins down BString at its edges: null pointers, offsets outside the text, negative or oversized
 * lengths, and a string passed to its own methods. Lengths and offsets are in bytes, and only
 * CountChars() deals in UTF-8 characters. The larger checks are tables, whose rows are named by
 * SCOPED_TRACE or PrintTo so that a failure points to its row.
 */
#include "String.h"

#include <climits>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Reduces a comparison result to -1, 0 or 1, so that the tables fix its sign and not its size: 7
// gives 1 - 0 = 1, and -7 gives 0 - 1 = -1.
int Sign(int value)
{
	return (value > 0) - (value < 0);
}

TEST(StringTest, CountCharsCountsUtf8Characters)
{
	struct Case {
		const char* text;
		int32 bytes;
		int32 chars;
	};
	// A hex escape takes in all hex digits that follow it, so a literal is split where a letter
	// such as b comes next.
	const Case kCases[] = {
		{"", 0, 0}, {"abc", 3, 3}, {"\xC3\xA9", 2, 1}, // é
		{"\xE6\x97\xA5\xE6\x9C\xAC", 6, 2},            // two CJK characters
		{"a\xF0\x9F\x98\x80"
		 "b",
			6, 3},                 // an emoji between two letters
		{"Run\xE2\x80\xA6", 6, 4}, // "Run" and an ellipsis
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.text);
		BString string(c.text);
		EXPECT_EQ(c.bytes, string.Length());
		EXPECT_EQ(c.chars, string.CountChars());
	}
}

TEST(StringTest, NullArgumentsStandForTheEmptyString)
{
	EXPECT_STREQ("", BString(nullptr).String());
	// The length is ignored with a null pointer; nothing may be read through it.
	EXPECT_STREQ("", BString(nullptr, 4).String());
	BString string("abc");
	string.SetTo(nullptr);
	EXPECT_STREQ("", string.String());
	EXPECT_TRUE(string == (const char*)nullptr);
	EXPECT_EQ(0, string.Compare(nullptr));
	EXPECT_GT(BString("a").Compare(nullptr), 0);
	EXPECT_EQ(0, BString("").ICompare(nullptr));
}

TEST(StringTest, ByteAtOutsideTheStringIsZero)
{
	BString string("ab");
	EXPECT_EQ('a', string.ByteAt(0));
	EXPECT_EQ('b', string[1]);
	EXPECT_EQ(0, string.ByteAt(2));
	EXPECT_EQ(0, string.ByteAt(-1));
	EXPECT_EQ(0, string.ByteAt(INT32_MAX));
}

// One search: the expected values are byte offsets in the haystack, or B_ERROR when nothing is
// found.
struct FindCase {
	const char* haystack;
	const char* needle;
	int32 from;
	int32 first;  // FindFirst
	int32 ifirst; // IFindFirst
};

// GoogleTest finds this function through the namespace of FindCase and prints failing parameters
// with it. Streaming a null char pointer is undefined, hence the check on the needle.
void PrintTo(const FindCase& c, std::ostream* out)
{
	*out << '"' << c.haystack << "\" / \"" << (c.needle != nullptr ? c.needle : "(null)")
		 << "\" from " << c.from;
}

class StringFindTest : public testing::TestWithParam<FindCase> {};

TEST_P(StringFindTest, FindsFirstOccurrence)
{
	const FindCase& c = GetParam();
	BString string(c.haystack);
	EXPECT_EQ(c.first, string.FindFirst(c.needle, c.from));
	EXPECT_EQ(c.ifirst, string.IFindFirst(c.needle, c.from));
	// The BString overload must agree with the one above, also for a null needle, which becomes an
	// empty string on the way.
	EXPECT_EQ(c.ifirst, string.IFindFirst(BString(c.needle), c.from));
}

// Results count from the start of the haystack, not from the starting offset: "bc" in "abcabc"
// from 2 is found at 4. A start equal to the length still finds an empty needle, as 8 does in
// "Terminal".
const FindCase kFindCases[] = {
	// The index lookup: the text must stand at position 0, any case.
	{"Terminal", "te", 0, B_ERROR, 0}, {"Terminal", "TERM", 0, B_ERROR, 0},
	{"Terminal", "Term", 0, 0, 0}, {"Terminal", "erm", 0, 1, 1}, {"tee", "TE", 0, B_ERROR, 0},
	{"abc", "abcd", 0, B_ERROR, B_ERROR}, {"", "a", 0, B_ERROR, B_ERROR},
	// An empty needle is found where the search starts.
	{"Terminal", "", 0, 0, 0}, {"Terminal", "", 3, 3, 3}, {"Terminal", "", 8, 8, 8},
	{"", "", 0, 0, 0}, {"Terminal", nullptr, 0, 0, 0},
	// Offsets.
	{"abcabc", "bc", 2, 4, 4}, {"abcABC", "bc", 2, B_ERROR, 4}, {"abc", "a", 4, B_ERROR, B_ERROR},
	{"abc", "a", -1, B_ERROR, B_ERROR},
	// Only ASCII letters fold: punctuation 0x20 apart stays distinct, and
	// bytes of other scripts compare as they are.
	{"a[b", "A{B", 0, B_ERROR, B_ERROR}, {"x@y", "X`Y", 0, B_ERROR, B_ERROR},
	{"\xC3\x89"
	 "cran",
		"\xC3\x89"
		"CRAN",
		0, B_ERROR, 0}, // Écran / ÉCRAN
	{"\xC3\x89"
	 "cran",
		"\xC3\xA9"
		"cran",
		0, B_ERROR, B_ERROR}, // É is not é
};

// Turns each row into a test of its own; the TEST_P above runs nothing without it.
INSTANTIATE_TEST_SUITE_P(Table, StringFindTest, testing::ValuesIn(kFindCases));

TEST(StringTest, FindFirstCharacter)
{
	BString string("a/b/c");
	EXPECT_EQ(1, string.FindFirst('/'));
	EXPECT_EQ(3, string.FindFirst('/', 2));
	EXPECT_EQ(B_ERROR, string.FindFirst('x'));
	EXPECT_EQ(B_ERROR, string.FindFirst('a', 6));
	// An 'a' stands at 0, so a start clamped to 0 would find it; a negative start has to fail
	// instead.
	EXPECT_EQ(B_ERROR, string.FindFirst('a', -1));
}

// One edit: the function changes a string that holds start, which must then equal result.
struct EditCase {
	const char* name;
	const char* start;
	std::function<void(BString&)> edit;
	const char* result;
};

TEST(StringTest, Edits)
{
	const EditCase kCases[] = {
		{"Remove inside", "abcdef",
			[](BString& s) {
				s.Remove(1, 2);
			},
			"adef"},
		{"Remove clipped at the end", "abcdef",
			[](BString& s) {
				s.Remove(4, 100);
			},
			"abcd"},
		{"Remove of the whole tail", "abcdef",
			[](BString& s) {
				// 1 + INT32_MAX does not fit in an int32, so the clipping must not depend on that
				// sum.
				s.Remove(1, INT32_MAX);
			},
			"a"},
		{"Remove at the end", "abcdef",
			[](BString& s) {
				s.Remove(6, 1);
			},
			"abcdef"},
		{"Remove past the end", "abcdef",
			[](BString& s) {
				s.Remove(INT32_MAX, INT32_MAX);
			},
			"abcdef"},
		{"Remove clipped at the start", "abcdef",
			[](BString& s) {
				// The range covers offsets -2, -1 and 0, and just the last of these lies in the
				// text.
				s.Remove(-2, 3);
			},
			"bcdef"},
		{"Remove before the start", "abcdef",
			[](BString& s) {
				s.Remove(INT32_MIN, 5);
			},
			"abcdef"},
		{"Remove of nothing", "abcdef",
			[](BString& s) {
				s.Remove(2, 0);
			},
			"abcdef"},
		{"Remove of a negative length", "abcdef",
			[](BString& s) {
				s.Remove(2, -1);
			},
			"abcdef"},
		{"RemoveFirst", "abcdcd",
			[](BString& s) {
				s.RemoveFirst("cd");
			},
			"abcd"},
		{"RemoveFirst not found", "abc",
			[](BString& s) {
				s.RemoveFirst("x");
			},
			"abc"},
		{"RemoveFirst empty", "abc",
			[](BString& s) {
				s.RemoveFirst("");
			},
			"abc"},
		{"RemoveFirst null", "abc",
			[](BString& s) {
				s.RemoveFirst(nullptr);
			},
			"abc"},
		{"Prepend", "bin",
			[](BString& s) {
				s.Prepend("/usr/");
			},
			"/usr/bin"},
		{"Prepend null", "bin",
			[](BString& s) {
				s.Prepend(nullptr);
			},
			"bin"},
		{"Prepend itself", "ab",
			[](BString& s) {
				// Source and target are the same object, so the old bytes must stay readable while
				// the text grows. Append(s) below has the same need.
				s.Prepend(s);
			},
			"abab"},
		{"Append", "ab",
			[](BString& s) {
				s.Append("cd");
			},
			"abcd"},
		{"Append null", "ab",
			[](BString& s) {
				s.Append(nullptr);
			},
			"ab"},
		{"Append itself", "ab",
			[](BString& s) {
				s.Append(s);
			},
			"abab"},
		{"Append a prefix", "",
			[](BString& s) {
				s.Append("abc", 2);
			},
			"ab"},
		{"Append more than there is", "",
			[](BString& s) {
				// The length is an upper limit: copying ends with the text, after three bytes.
				s.Append("abc", 10);
			},
			"abc"},
		{"Append a negative length", "x",
			[](BString& s) {
				s.Append("abc", -1);
			},
			"x"},
		{"Append characters", "a",
			[](BString& s) {
				s.Append('-', 3);
			},
			"a---"},
		{"Append no characters", "a",
			[](BString& s) {
				s.Append('-', 0);
			},
			"a"},
		{"operator+=", "a",
			[](BString& s) {
				s += "b";
				s += 'c';
				s += BString("d");
			},
			"abcd"},
		{"Insert", "abcd",
			[](BString& s) {
				s.Insert("XY", 2);
			},
			"abXYcd"},
		{"Insert before the start", "abcd",
			[](BString& s) {
				// Insert() clamps its position, here -5 to 0 and in the next row 100 to 4, whereas
				// FindFirst() gives B_ERROR for a start outside the text.
				s.Insert("X", -5);
			},
			"Xabcd"},
		{"Insert past the end", "abcd",
			[](BString& s) {
				s.Insert("X", 100);
			},
			"abcdX"},
		{"ReplaceAll", "a b c",
			[](BString& s) {
				s.ReplaceAll(" ", "\\ ");
			},
			"a\\ b\\ c"},
		// The replacement holds the pattern: it must not be replaced again.
		{"ReplaceAll growing", "aXa",
			[](BString& s) {
				s.ReplaceAll("a", "aa");
			},
			"aaXaa"},
		{"ReplaceAll shrinking", "aaaa",
			[](BString& s) {
				// Matches do not overlap, and the result is not searched again: bytes 0-1 and 2-3
				// each become one "a", and the "aa" that this leaves stays.
				s.ReplaceAll("aa", "a");
			},
			"aa"},
		{"ReplaceAll to nothing", "banana",
			[](BString& s) {
				s.ReplaceAll("a", nullptr);
			},
			"bnn"},
		{"ReplaceAll of nothing", "abc",
			[](BString& s) {
				s.ReplaceAll("", "x");
			},
			"abc"},
		{"ReplaceAll of null", "abc",
			[](BString& s) {
				s.ReplaceAll(nullptr, "x");
			},
			"abc"},
		{"ReplaceAll characters", "a/b/c",
			[](BString& s) {
				s.ReplaceAll('/', ':');
			},
			"a:b:c"},
		{"Truncate", "abcdef",
			[](BString& s) {
				s.Truncate(3);
			},
			"abc"},
		{"Truncate longer", "abc",
			[](BString& s) {
				s.Truncate(10);
			},
			"abc"},
		{"Truncate to nothing", "abc",
			[](BString& s) {
				s.Truncate(0);
			},
			""},
		{"Truncate negative", "abc",
			[](BString& s) {
				// A negative length changes nothing, while 0 empties the string.
				s.Truncate(-1);
			},
			"abc"},
		{"SetTo a prefix", "x",
			[](BString& s) {
				s.SetTo("abcdef", 3);
			},
			"abc"},
		{"SetTo a negative length", "x",
			[](BString& s) {
				s.SetTo("abc", -1);
			},
			""},
		{"SetTo null with a length", "x",
			[](BString& s) {
				s.SetTo(nullptr, 3);
			},
			""},
	};
	for (const EditCase& c : kCases) {
		SCOPED_TRACE(c.name);
		BString string(c.start);
		c.edit(string);
		EXPECT_STREQ(c.result, string.String());
		// EXPECT_STREQ stops at the first NUL, so a stale length would pass it; this compares the
		// length as well.
		EXPECT_EQ((int32)std::string(c.result).size(), string.Length());
	}
}

TEST(StringTest, Comparisons)
{
	struct Case {
		const char* a;
		const char* b;
		int compare;  // sign of Compare
		int icompare; // sign of ICompare
	};
	// In "Terminal" / "tee", T (0x54) is below t (0x74), so Compare() is negative. With case
	// ignored t and e match, and r against e makes ICompare() positive.
	const Case kCases[] = {
		{"abc", "abc", 0, 0},
		{"a", "b", -1, -1},
		{"b", "a", 1, 1},
		{"ab", "abc", -1, -1},
		{"ABC", "abc", -1, 0},
		// Byte order: upper-case letters sort before lower-case ones, which
		// the index's sort relies on.
		{"Zeta", "alpha", -1, 1},
		{"Terminal", "tee", -1, 1},
		// Bytes are unsigned: a UTF-8 lead byte sorts after ASCII.
		{"\xC3\xA9", "z", 1, 1},
		{"", "", 0, 0},
		{"", "a", -1, -1},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(std::string(c.a) + " / " + c.b);
		BString a(c.a), b(c.b);
		EXPECT_EQ(c.compare, Sign(a.Compare(c.b)));
		EXPECT_EQ(c.icompare, Sign(a.ICompare(c.b)));
		EXPECT_EQ(c.compare == 0, a == b);
		EXPECT_EQ(c.compare != 0, a != b);
		EXPECT_EQ(c.compare == 0, a == c.b);
		EXPECT_EQ(c.compare != 0, a != c.b);
		EXPECT_EQ(c.compare < 0, a < b);
	}
}

} // namespace
