/*
 * Checks the fields of BMessage, its flattened form, and the reading and writing of refs alone by
 * ReadRefs and WriteRefs. Bytes writes the flat form by hand, so that damaged input can be made;
 * ChunkedReader, ChunkedWriter and MemoryFile carry such bytes through streams with short
 * transfers, chosen failures or seeking. Tables of labelled cases drive the parameterised tests,
 * and RichMessage builds one large message out of the TypeCases table for the truncation, stream
 * and ReadRefs tests. The hint tests and RefLists also write to DirectoryTable through static
 * calls, so what one test enters can still be there for the next.
 */
#include "Message.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "AllocationMeter.h"
#include "DataIO.h"
#include "DirectoryTable.h"
#include "File.h"
#include "Point.h"
#include "Rect.h"
#include "Sandbox.h"
#include "StorageDefs.h"
#include "String.h"

namespace {

// Sizes the buffer by FlattenedSize(), so a wrong size shows up as a failed Flatten or as
// differing bytes. A function that returns a value cannot use ASSERT_EQ, so after a failure the
// caller goes on with whatever the buffer holds.
std::string Flattened(const BMessage& message)
{
	std::string bytes((size_t)message.FlattenedSize(), '\0');
	EXPECT_EQ(B_OK, message.Flatten(bytes.data(), (ssize_t)bytes.size()));
	return bytes;
}

// Builds flattened messages by hand, good or damaged.
class Bytes {
public:
	// Numbers go in as they lie in memory, in the machine's own byte order and without padding, so
	// what follows a name of odd length starts at an odd offset.
	Bytes& U32(uint32 value) { return Raw(&value, sizeof value); }
	Bytes& I32(int32 value) { return Raw(&value, sizeof value); }
	Bytes& I64(int64 value) { return Raw(&value, sizeof value); }
	// Adds the characters alone, with neither a length nor a closing NUL; a case that needs them
	// writes them itself. Text that holds a NUL must come as std::string("ab\0", 3), because a
	// plain literal is cut at its first NUL.
	Bytes& Text(const std::string& text) { return Raw(text.data(), text.size()); }
	Bytes& Raw(const void* data, size_t size)
	{
		fData.append(static_cast<const char*>(data), size);
		return *this;
	}
	// Sixteen bytes: the magic, version 1, `what` and the number of fields. The number is written
	// as given, whatever follows, which lets a case promise more fields than it has.
	Bytes& Header(uint32 fields, uint32 what = 0)
	{
		return Text("OMsg").U32(1).U32(what).U32(fields);
	}
	// Twelve bytes and the name, which has a length but no NUL: "refs" takes 4 + 4 + 4 + 4 = 16,
	// so the items of a first field "refs" start at 16 + 16 = 32. Items of a fixed-size type
	// follow bare; a string, ref, message or raw item comes after its own uint32 length.
	Bytes& FieldHead(type_code type, const std::string& name, uint32 count)
	{
		return U32(type).U32((uint32)name.size()).Text(name).U32(count);
	}
	const std::string& String() const { return fData; }

private:
	std::string fData;
};

// A plain stream that hands out at most fChunk bytes per Read, counts what
// was taken and can fail after a number of bytes.
class ChunkedReader : public BDataIO {
public:
	ChunkedReader(const std::string& data, size_t chunk, size_t failAfter = SIZE_MAX)
		: fData(data), fChunk(chunk), fFailAfter(failAfter)
	{
	}

	ssize_t Read(void* buffer, size_t size) override
	{
		// Tested before the copy, so the last good read may pass the limit: with chunks of 100 and
		// a limit of 250, reads reach 300 and the fourth fails.
		if (fPosition >= fFailAfter)
			return B_IO_ERROR;
		// At the end of the data this is 0, which a reader must take as the end of the stream, not
		// as an error.
		size_t count = std::min({size, fChunk, fData.size() - fPosition});
		memcpy(buffer, fData.data() + fPosition, count);
		fPosition += count;
		return (ssize_t)count;
	}
	ssize_t Write(const void*, size_t) override { return B_NOT_ALLOWED; }

	// How much a reader took. A plain stream cannot be wound back, so a reader that took too much
	// is found out here.
	size_t Position() const { return fPosition; }

private:
	std::string fData;
	size_t fChunk;
	size_t fFailAfter;
	size_t fPosition = 0;
};

// A stream that takes at most fChunk bytes per Write and counts the calls.
class ChunkedWriter : public BDataIO {
public:
	explicit ChunkedWriter(size_t chunk, size_t failAfter = SIZE_MAX)
		: fChunk(chunk), fFailAfter(failAfter)
	{
	}

	ssize_t Read(void*, size_t) override { return B_NOT_ALLOWED; }
	ssize_t Write(const void* buffer, size_t size) override
	{
		// Counted before the limit is tested, so a refused call counts as well.
		fWrites++;
		// As in the reader, the limit is tested first and a write may pass it: chunks of 3 with a
		// limit of 10 let 12 bytes in. Only with chunks of 1 does the data end exactly at the
		// limit.
		if (fData.size() >= fFailAfter)
			return B_DEVICE_FULL;
		size_t count = std::min(size, fChunk);
		fData.append(static_cast<const char*>(buffer), count);
		return (ssize_t)count;
	}

	std::string fData;
	int fWrites = 0;

private:
	size_t fChunk;
	size_t fFailAfter;
};

// An in-memory file.
class MemoryFile : public BPositionIO {
public:
	explicit MemoryFile(const std::string& data) : fData(data) {}

	ssize_t ReadAt(off_t position, void* buffer, size_t size) override
	{
		// A read at or past the end gives 0 bytes. The test also keeps the subtraction below from
		// wrapping around, since the size is unsigned.
		if (position >= (off_t)fData.size())
			return 0;
		size_t count = std::min(size, fData.size() - (size_t)position);
		memcpy(buffer, fData.data() + position, count);
		return (ssize_t)count;
	}
	ssize_t WriteAt(off_t, const void*, size_t) override { return B_NOT_ALLOWED; }
	off_t Seek(off_t position, uint32 seekMode) override
	{
		// Only absolute positions are taken; SEEK_CUR and SEEK_END are refused. A position past
		// the end is allowed, and ReadAt() then finds nothing there.
		if (seekMode != SEEK_SET || position < 0)
			return B_BAD_VALUE;
		fPosition = position;
		return fPosition;
	}
	off_t Position() const override { return fPosition; }
	status_t SetSize(off_t) override { return B_NOT_ALLOWED; }
	status_t GetSize(off_t* size) const override
	{
		*size = (off_t)fData.size();
		return B_OK;
	}

private:
	std::string fData;
	off_t fPosition = 0;
};

// Compares the parts one by one, so that a null name is told apart from an empty one. The ASSERT
// ends only this function, not the test that called it.
void ExpectRef(const BMessage& message, const char* field, int32 index, const entry_ref& expected)
{
	entry_ref ref;
	ASSERT_EQ(B_OK, message.FindRef(field, index, &ref));
	EXPECT_EQ(expected.device, ref.device);
	EXPECT_EQ(expected.directory, ref.directory);
	if (expected.name == nullptr)
		EXPECT_EQ(nullptr, ref.name);
	else
		EXPECT_STREQ(expected.name, ref.name);
}

// A test name from a case's label.
template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& info)
{
	std::string name;
	// Test names may hold only letters, digits and underscores, and must differ within a suite.
	// Two labels that differ in punctuation alone would therefore collide. The cast is needed
	// because isalnum() is undefined for negative char values.
	for (const char* c = info.param.label; *c != '\0'; c++)
		name += isalnum((unsigned char)*c) ? *c : '_';
	return name;
}

struct TypeCase {
	const char* label;
	type_code type;
	// How many items `add` puts into the field; the two must be changed together.
	int32 count;
	// Fills the field "f", the one name that the tests look up, with items of `type`.
	std::function<void(BMessage*)> add;
	// Must hold for the message as built, for one unflattened from its bytes and for a copy of
	// that one, so it may rely on nothing but the contents.
	std::function<void(const BMessage&)> check;
};

// Refs in directories the storage kit has never met, so they carry no hint.
const entry_ref kNullNameRef(7, 1234567890123LL, nullptr);
// The flat form keeps this apart from a null name: a name length of 0 with a lone NUL is an empty
// name, a length of -1 with no bytes is none. The negative device and directory also check that
// signs survive.
const entry_ref kEmptyNameRef(-3, -1, "");
const entry_ref kNamedRef(0, 42, "Terminal");

std::vector<TypeCase> TypeCases()
{
	return {
		{"bool", B_BOOL_TYPE, 2,
			[](BMessage* m) {
				m->AddBool("f", true);
				m->AddBool("f", false);
			},
			[](const BMessage& m) {
				bool value = false;
				EXPECT_EQ(B_OK, m.FindBool("f", &value));
				EXPECT_TRUE(value);
				EXPECT_EQ(B_OK, m.FindBool("f", 1, &value));
				EXPECT_FALSE(value);
			}},
		{"int32", B_INT32_TYPE, 3,
			[](BMessage* m) {
				m->AddInt32("f", INT32_MIN);
				m->AddInt32("f", 0);
				m->AddInt32("f", 'rncm');
			},
			[](const BMessage& m) {
				// Starts at a value that is not among the items, so a find that reports success
				// without writing is noticed.
				int32 value = 5;
				EXPECT_EQ(B_OK, m.FindInt32("f", &value));
				EXPECT_EQ(INT32_MIN, value);
				EXPECT_EQ(B_OK, m.FindInt32("f", 1, &value));
				EXPECT_EQ(0, value);
				EXPECT_EQ(B_OK, m.FindInt32("f", 2, &value));
				EXPECT_EQ((int32)'rncm', value);
			}},
		{"int64", B_INT64_TYPE, 2,
			[](BMessage* m) {
				m->AddInt64("f", INT64_MAX);
				m->AddInt64("f", -2);
			},
			[](const BMessage& m) {
				int64 value = 0;
				EXPECT_EQ(B_OK, m.FindInt64("f", &value));
				EXPECT_EQ(INT64_MAX, value);
				EXPECT_EQ(B_OK, m.FindInt64("f", 1, &value));
				EXPECT_EQ(-2, value);
			}},
		{"float", B_FLOAT_TYPE, 2,
			[](BMessage* m) {
				m->AddFloat("f", 0.1f);
				m->AddFloat("f", -1e30f);
			},
			[](const BMessage& m) {
				float value = 0;
				EXPECT_EQ(B_OK, m.FindFloat("f", &value));
				EXPECT_EQ(0.1f, value);
				EXPECT_EQ(B_OK, m.FindFloat("f", 1, &value));
				EXPECT_EQ(-1e30f, value);
			}},
		{"string, empty and UTF-8", B_STRING_TYPE, 3,
			[](BMessage* m) {
				m->AddString("f", "Run\xE2\x80\xA6");
				m->AddString("f", "");
				m->AddString("f", BString("from a BString"));
			},
			[](const BMessage& m) {
				const char* text = nullptr;
				EXPECT_EQ(B_OK, m.FindString("f", &text));
				EXPECT_STREQ("Run\xE2\x80\xA6", text);
				// Holds text beforehand, so that finding the empty item must really clear it.
				BString string("old");
				EXPECT_EQ(B_OK, m.FindString("f", 1, &string));
				EXPECT_STREQ("", string.String());
				EXPECT_EQ(B_OK, m.FindString("f", 2, &string));
				EXPECT_STREQ("from a BString", string.String());
			}},
		{"ref, null name apart from empty name", B_REF_TYPE, 3,
			[](BMessage* m) {
				m->AddRef("f", &kNullNameRef);
				m->AddRef("f", &kEmptyNameRef);
				m->AddRef("f", &kNamedRef);
			},
			[](const BMessage& m) {
				ExpectRef(m, "f", 0, kNullNameRef);
				ExpectRef(m, "f", 1, kEmptyNameRef);
				ExpectRef(m, "f", 2, kNamedRef);
			}},
		{"message", B_MESSAGE_TYPE, 2,
			[](BMessage* m) {
				BMessage inner('innr');
				inner.AddString("string", "deep");
				BMessage innermost('most');
				innermost.AddInt32("n", 3);
				inner.AddMessage("nested", &innermost);
				m->AddMessage("f", &inner);
				BMessage empty;
				m->AddMessage("f", &empty);
			},
			[](const BMessage& m) {
				BMessage inner;
				ASSERT_EQ(B_OK, m.FindMessage("f", &inner));
				EXPECT_EQ((uint32)'innr', inner.what);
				const char* text = nullptr;
				EXPECT_EQ(B_OK, inner.FindString("string", &text));
				EXPECT_STREQ("deep", text);
				BMessage innermost;
				ASSERT_EQ(B_OK, inner.FindMessage("nested", &innermost));
				EXPECT_EQ((uint32)'most', innermost.what);
				int32 n = 0;
				EXPECT_EQ(B_OK, innermost.FindInt32("n", &n));
				EXPECT_EQ(3, n);
				// Given a `what` of its own first: finding an empty message must replace it with
				// 0, not just leave the fields out.
				BMessage empty('full');
				ASSERT_EQ(B_OK, m.FindMessage("f", 1, &empty));
				EXPECT_EQ(0u, empty.what);
				EXPECT_TRUE(empty.IsEmpty());
			}},
		{"raw data and an empty item", B_RAW_TYPE, 2,
			[](BMessage* m) {
				// The size counts, not a NUL: all three bytes must come back. The second item has
				// no data at all, yet still counts as an item.
				m->AddData("f", B_RAW_TYPE, "a\0b", 3);
				m->AddData("f", B_RAW_TYPE, nullptr, 0);
			},
			[](const BMessage& m) {
				const void* data = nullptr;
				ssize_t size = 0;
				EXPECT_EQ(B_OK, m.FindData("f", B_RAW_TYPE, &data, &size));
				EXPECT_EQ(std::string("a\0b", 3),
					std::string(static_cast<const char*>(data), (size_t)size));
				EXPECT_EQ(B_OK, m.FindData("f", B_ANY_TYPE, 1, &data, &size));
				EXPECT_EQ(0, size);
			}},
		{"unknown type kept as raw data", 'ZZZZ', 1,
			[](BMessage* m) {
				m->AddData("f", 'ZZZZ', "xyz", 3);
			},
			[](const BMessage& m) {
				const void* data = nullptr;
				ssize_t size = 0;
				EXPECT_EQ(B_OK, m.FindData("f", 'ZZZZ', &data, &size));
				EXPECT_EQ("xyz", std::string(static_cast<const char*>(data), (size_t)size));
			}},
		{"point, its floats as AddData takes them", B_POINT_TYPE, 2,
			[](BMessage* m) {
				m->AddPoint("f", BPoint(1.5f, -2));
				// The same field takes items from AddPoint and from AddData, which works only if a
				// point is stored as its two floats, x first.
				const float raw[2] = {0, 1e6f};
				m->AddData("f", B_POINT_TYPE, raw, sizeof raw);
			},
			[](const BMessage& m) {
				BPoint point;
				EXPECT_EQ(B_OK, m.FindPoint("f", &point));
				EXPECT_EQ(BPoint(1.5f, -2), point);
				EXPECT_EQ(B_OK, m.FindPoint("f", 1, &point));
				EXPECT_EQ(BPoint(0, 1e6f), point);
			}},
		{"rect, left top right bottom", B_RECT_TYPE, 2,
			[](BMessage* m) {
				m->AddRect("f", BRect(1, 2, 3, 4));
				// A default BRect is not valid, but must be stored as it is and not be tidied on
				// the way.
				m->AddRect("f", BRect());
			},
			[](const BMessage& m) {
				BRect rect;
				EXPECT_EQ(B_OK, m.FindRect("f", &rect));
				EXPECT_EQ(BRect(1, 2, 3, 4), rect);
				const void* data = nullptr;
				ssize_t size = 0;
				ASSERT_EQ(B_OK, m.FindData("f", B_RECT_TYPE, &data, &size));
				const float raw[4] = {1, 2, 3, 4};
				ASSERT_EQ((ssize_t)sizeof raw, size);
				EXPECT_EQ(0, memcmp(raw, data, sizeof raw));
				// Overwritten with a valid rect first, so the checks below cannot pass on what the
				// last find left.
				rect.Set(5, 6, 7, 8);
				EXPECT_EQ(B_OK, m.FindRect("f", 1, &rect));
				EXPECT_FALSE(rect.IsValid());
				EXPECT_EQ(BRect(), rect);
			}},
		{"fixed-size type through AddData", B_RECT_TYPE, 2,
			[](BMessage* m) {
				const float a[4] = {1, 2, 3, 4};
				const float b[4] = {-1, 0, 0.5f, 100};
				m->AddData("f", B_RECT_TYPE, a, sizeof a);
				m->AddData("f", B_RECT_TYPE, b, sizeof b);
			},
			[](const BMessage& m) {
				const void* data = nullptr;
				ssize_t size = 0;
				ASSERT_EQ(B_OK, m.FindData("f", B_RECT_TYPE, 1, &data, &size));
				ASSERT_EQ(16, size);
				float rect[4];
				memcpy(rect, data, sizeof rect);
				EXPECT_EQ(0.5f, rect[2]);
				EXPECT_EQ(100.f, rect[3]);
			}},
	};
}

// gtest finds this by the argument's type, so it must stay in the same namespace as TypeCase.
// Without it a failure would show the struct's raw bytes.
void PrintTo(const TypeCase& c, std::ostream* out)
{
	*out << c.label;
}

class MessageTypeTest : public testing::TestWithParam<TypeCase> {};

TEST_P(MessageTypeTest, SurvivesFlattenAndUnflatten)
{
	const TypeCase& c = GetParam();
	BMessage original('orig');
	// Fields on both sides of "f" show that its length is worked out rightly: an error in reading
	// it would spoil "after".
	original.AddInt32("before", 1);
	c.add(&original);
	original.AddString("after", "last");
	// Checked before flattening too, so that a failure in adding or finding is not taken for one
	// in the flat form.
	c.check(original);

	std::string bytes = Flattened(original);
	BMessage copy;
	ASSERT_EQ(B_OK, copy.Unflatten(bytes.data(), bytes.size()));
	EXPECT_EQ((uint32)'orig', copy.what);
	type_code type = 0;
	int32 count = 0;
	ASSERT_EQ(B_OK, copy.GetInfo("f", &type, &count));
	EXPECT_EQ(c.type, type);
	EXPECT_EQ(c.count, count);
	c.check(copy);
	// Every form of flattening gives the same bytes, fields in their order.
	EXPECT_EQ(bytes, Flattened(copy));
	// Takes 5 bytes at most per call, so Flatten has to go on after each short write and still
	// report the full number of bytes.
	ChunkedWriter stream(5);
	ssize_t written = 0;
	ASSERT_EQ(B_OK, copy.Flatten(&stream, &written));
	EXPECT_EQ(bytes, stream.fData);
	EXPECT_EQ((ssize_t)bytes.size(), written);
	// The copy constructor has to carry every item over as well.
	c.check(BMessage(copy));
}

INSTANTIATE_TEST_SUITE_P(
	Types, MessageTypeTest, testing::ValuesIn(TypeCases()), CaseName<TypeCase>);

TEST(MessageTest, FindFailsWithoutTouchingTheOutput)
{
	BMessage message;
	message.AddInt32("number", 7);
	message.AddString("text", "x");
	struct Case {
		const char* label;
		const char* name;
		int32 index;
		status_t expected;
	};
	const Case kCases[] = {
		{"missing field", "absent", 0, B_NAME_NOT_FOUND},
		{"null name", nullptr, 0, B_NAME_NOT_FOUND},
		{"field of another type", "text", 0, B_BAD_TYPE},
		{"past the last item", "number", 1, B_BAD_INDEX},
		{"negative index", "number", -1, B_BAD_INDEX},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.label);
		// Every output below starts with a known value that must still be there after the failed
		// find.
		int32 value = -99;
		EXPECT_EQ(c.expected, message.FindInt32(c.name, c.index, &value));
		EXPECT_EQ(-99, value);
		entry_ref ref(1, 2, "kept");
		// Neither "number" nor "text" holds a ref, so here the type can be wrong as well as the
		// index. Just the failure is checked, not which status wins; the same goes for the
		// message, point and rect below.
		EXPECT_NE(B_OK, message.FindRef(c.name, c.index, &ref));
		EXPECT_EQ(entry_ref(1, 2, "kept"), ref);
		BMessage nested('keep');
		nested.AddBool("b", true);
		EXPECT_NE(B_OK, message.FindMessage(c.name, c.index, &nested));
		EXPECT_EQ((uint32)'keep', nested.what);
		EXPECT_TRUE(nested.HasBool("b"));
		BPoint point(3, 4);
		EXPECT_NE(B_OK, message.FindPoint(c.name, c.index, &point));
		EXPECT_EQ(BPoint(3, 4), point);
		BRect rect(1, 2, 3, 4);
		EXPECT_NE(B_OK, message.FindRect(c.name, c.index, &rect));
		EXPECT_EQ(BRect(1, 2, 3, 4), rect);
	}
	message.AddPoint("point", BPoint(1, 1));
	message.AddRect("rect", BRect(1, 1, 2, 2));
	// The fields exist and are of the right type, so the null output alone is the reason to
	// refuse. The casts choose the overload.
	EXPECT_EQ(B_BAD_VALUE, message.FindPoint("point", (BPoint*)nullptr));
	EXPECT_EQ(B_BAD_VALUE, message.FindRect("rect", (BRect*)nullptr));
	EXPECT_EQ(B_BAD_VALUE, message.FindInt32("number", (int32*)nullptr));
	EXPECT_EQ(B_BAD_VALUE, message.FindString("text", (const char**)nullptr));
}

TEST(MessageTest, RefusesBadAdditionsAndKeepsTheField)
{
	BMessage message;
	ASSERT_EQ(B_OK, message.AddInt32("number", 1));
	// One byte over the limit, so this checks the limit itself; WriteRefsRefusesWhatAddRefRefuses
	// takes a name of exactly the limit.
	const std::string longName(BMessage::kMaxNameLength + 1, 'n');
	const entry_ref slashed(1, 2, "a/b");
	struct Case {
		const char* label;
		std::function<status_t()> add;
		status_t expected;
	};
	const Case kCases[] = {
		{"another type to an existing name",
			[&] {
				return message.AddString("number", "1");
			},
			B_BAD_TYPE},
		{"a point to a field of another type",
			[&] {
				return message.AddPoint("number", BPoint(1, 2));
			},
			B_BAD_TYPE},
		{"a rect to a field of another type",
			[&] {
				return message.AddRect("number", BRect(1, 2, 3, 4));
			},
			B_BAD_TYPE},
		{"another type through AddData",
			[&] {
				return message.AddData("number", B_INT64_TYPE, "12345678", 8);
			},
			B_BAD_TYPE},
		{"null name",
			[&] {
				return message.AddInt32(nullptr, 1);
			},
			B_BAD_VALUE},
		{"empty name",
			[&] {
				return message.AddInt32("", 1);
			},
			B_BAD_VALUE},
		{"overlong name",
			[&] {
				return message.AddInt32(longName.c_str(), 1);
			},
			B_BAD_VALUE},
		{"null string",
			[&] {
				return message.AddString("s", (const char*)nullptr);
			},
			B_BAD_VALUE},
		{"null ref",
			[&] {
				return message.AddRef("r", nullptr);
			},
			B_BAD_VALUE},
		{"ref name with a slash",
			[&] {
				return message.AddRef("r", &slashed);
			},
			B_BAD_VALUE},
		{"null message",
			[&] {
				return message.AddMessage("m", nullptr);
			},
			B_BAD_VALUE},
		{"fixed size mismatch",
			[&] {
				// The type matches the field, but two bytes are no int32, so the status is for the
				// value and not for the type.
				return message.AddData("number", B_INT32_TYPE, "ab", 2);
			},
			B_BAD_VALUE},
		{"string data without NUL",
			[&] {
				return message.AddData("s", B_STRING_TYPE, "ab", 2);
			},
			B_BAD_VALUE},
		{"ref data malformed",
			[&] {
				return message.AddData("r", B_REF_TYPE, "abcd", 4);
			},
			B_BAD_VALUE},
		{"message data malformed",
			[&] {
				// The magic alone, without the rest of the header: nested data is checked when it
				// is added, not first when it is read.
				return message.AddData("m", B_MESSAGE_TYPE, "OMsg", 4);
			},
			B_BAD_VALUE},
		{"negative size",
			[&] {
				return message.AddData("d", B_RAW_TYPE, "", -1);
			},
			B_BAD_VALUE},
		{"wildcard type",
			[&] {
				return message.AddData("d", B_ANY_TYPE, "", 0);
			},
			B_BAD_VALUE},
	};
	// Comparing all the bytes also shows that a refused item under a new name, such as "s" or "r",
	// leaves no empty field behind.
	const std::string before = Flattened(message);
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.label);
		EXPECT_EQ(c.expected, c.add());
		EXPECT_EQ(before, Flattened(message));
	}
}

TEST(MessageTest, AddsFromItsOwnStorage)
{
	BMessage message;
	message.AddString("s", "first item, long enough to live on the heap");
	const char* own = nullptr;
	ASSERT_EQ(B_OK, message.FindString("s", &own));
	// Enough items to make the field's storage move several times.
	for (int i = 0; i < 100; i++) {
		// Item i is the last one at this point, so `own` points into the storage that the next
		// call makes grow. AddString must still have the text after the storage moves. One item
		// and 100 more give the 101 that are checked below.
		ASSERT_EQ(B_OK, message.FindString("s", i, &own));
		ASSERT_EQ(B_OK, message.AddString("s", own));
	}
	for (int32 i = 0; i <= 100; i++) {
		ASSERT_EQ(B_OK, message.FindString("s", i, &own));
		EXPECT_STREQ("first item, long enough to live on the heap", own);
	}

	message.AddInt32("n", 5);
	// The message is both source and target. What goes in must be its state before the call, or it
	// would hold itself; that is why `self` has the strings but no field "self".
	ASSERT_EQ(B_OK, message.AddMessage("self", &message));
	BMessage self;
	ASSERT_EQ(B_OK, message.FindMessage("self", &self));
	EXPECT_TRUE(self.HasString("s", 100));
	EXPECT_FALSE(self.HasMessage("self"));
}

TEST(MessageTest, NamesCountRemoveAndCopy)
{
	BMessage message('what');
	EXPECT_TRUE(message.IsEmpty());
	message.AddInt32("a", 1);
	message.AddInt32("b", 2);
	message.AddString("c", "three");
	EXPECT_EQ(2, message.CountNames(B_INT32_TYPE));
	EXPECT_EQ(1, message.CountNames(B_STRING_TYPE));
	EXPECT_EQ(0, message.CountNames(B_REF_TYPE));
	EXPECT_EQ(3, message.CountNames(B_ANY_TYPE));

	// The copy is changed and read after the original loses a field, and the other way round, so
	// storage that the two might share must not let a change through.
	BMessage copy(message);
	EXPECT_EQ(B_OK, message.RemoveName("a"));
	EXPECT_EQ(B_NAME_NOT_FOUND, message.RemoveName("a"));
	EXPECT_EQ(B_NAME_NOT_FOUND, message.GetInfo("a", nullptr, nullptr));
	EXPECT_TRUE(copy.HasInt32("a"));
	copy.AddInt32("b", 22);
	int32 count = 0;
	EXPECT_EQ(B_OK, message.GetInfo("b", nullptr, &count));
	EXPECT_EQ(1, count);

	// Empties the fields only: `what` stays, unlike after a failed Unflatten, which sets it to 0.
	message.MakeEmpty();
	EXPECT_TRUE(message.IsEmpty());
	EXPECT_EQ((uint32)'what', message.what);
	EXPECT_EQ(0, message.CountNames(B_ANY_TYPE));
	copy = message;
	EXPECT_TRUE(copy.IsEmpty());
}

TEST(MessageTest, NestsUpToTheDepthUnflattenAccepts)
{
	BMessage message;
	int32 levels = 0;
	while (true) {
		BMessage outer;
		// Wraps the message once more per round until AddMessage refuses. `message` is replaced
		// only after a success, so it ends as the deepest one that fits, with `levels` counting
		// the wraps.
		if (outer.AddMessage("m", &message) != B_OK)
			break;
		message = outer;
		levels++;
	}
	EXPECT_EQ(BMessage::kMaxDepth, levels);
	std::string bytes = Flattened(message);
	BMessage copy;
	ASSERT_EQ(B_OK, copy.Unflatten(bytes.data(), bytes.size()));
	EXPECT_EQ(bytes, Flattened(copy));
	BMessage deepest;
	// Taking one level off makes room for one: `copy` is at the limit and cannot be nested again,
	// while the message inside it can.
	ASSERT_EQ(B_OK, copy.FindMessage("m", &deepest));
	EXPECT_NE(B_OK, BMessage().AddMessage("m", &copy));
	EXPECT_EQ(B_OK, BMessage().AddMessage("m", &deepest));
}

TEST(MessageTest, FlattenNeedsRoom)
{
	BMessage message;
	message.AddString("s", "text");
	// One byte short, the smallest lack there can be.
	std::string buffer((size_t)message.FlattenedSize() - 1, '\0');
	EXPECT_EQ(B_BUFFER_OVERFLOW, message.Flatten(buffer.data(), (ssize_t)buffer.size()));
	EXPECT_EQ(B_BAD_VALUE, message.Flatten((char*)nullptr, 100));
	EXPECT_EQ(B_BAD_VALUE, message.Flatten((BDataIO*)nullptr));
	// Fails in the middle of the message, after 12 bytes, so the error has to come back from a
	// later write and not from the first.
	ChunkedWriter full(3, 10);
	EXPECT_EQ(B_DEVICE_FULL, message.Flatten(&full));
}

// A message with an item of every kind, for the truncation and stream tests.
BMessage RichMessage()
{
	BMessage message('rich');
	for (const TypeCase& c : TypeCases()) {
		// Each case gets a message of its own, because all of them use the name "f" and a field
		// holds one type only. The label becomes the name of the nested field, so labels must be
		// unique.
		BMessage part;
		c.add(&part);
		message.AddMessage(c.label, &part);
	}
	message.AddInt32("int32", 9);
	message.AddString("string", "top");
	message.AddRef("ref", &kNamedRef);
	return message;
}

TEST(MessageTest, EveryTruncationIsBadData)
{
	const std::string bytes = Flattened(RichMessage());
	// Covers every cut, from no bytes at all to one byte short, so a cut falls inside each length,
	// name and item.
	for (size_t size = 0; size < bytes.size(); size++) {
		SCOPED_TRACE(size);
		BMessage message('old');
		message.AddInt32("old", 1);
		ASSERT_EQ(B_BAD_DATA, message.Unflatten(bytes.data(), size));
		EXPECT_TRUE(message.IsEmpty());
		EXPECT_EQ(0u, message.what);
		ChunkedReader stream(bytes.substr(0, size), 7);
		// The first Unflatten emptied the message. It needs a field again to show that the stream
		// form empties it too.
		message.AddInt32("old", 1);
		ASSERT_EQ(B_BAD_DATA, message.Unflatten(&stream));
		EXPECT_TRUE(message.IsEmpty());
	}
}

// A message nested `levels` deep, built from the inside out. The innermost is a bare header of 16
// bytes; each level adds 16 for a header, 13 for the head of field "m" and 4 for the item's
// length, so one level gives 49 bytes and 1000 give 33016.
std::string DepthBomb(int levels)
{
	std::string inner = Bytes().Header(0).String();
	for (int i = 0; i < levels; i++) {
		inner = Bytes()
					.Header(1)
					.FieldHead(B_MESSAGE_TYPE, "m", 1)
					.U32((uint32)inner.size())
					.Text(inner)
					.String();
	}
	return inner;
}

// A good header that promises three fields, then noise, so the reader gets past the magic and must
// judge the fields. The standard fixes what mt19937 gives for a seed, so a failing case can be
// repeated anywhere.
std::string RandomTail(uint32 seed, size_t size)
{
	std::mt19937 random(seed);
	std::string bytes = Bytes().Header(3).String();
	for (size_t i = 0; i < size; i++)
		bytes += (char)(random() & 0xff);
	return bytes;
}

struct DamageCase {
	const char* label;
	std::string bytes;
};

std::vector<DamageCase> DamageCases()
{
	// One sound field of 33 bytes: header 16, field head 13, value 4. The cases below cut or
	// change it, or build a similar one with a single thing wrong.
	const std::string good = Bytes().Header(1).FieldHead(B_INT32_TYPE, "n", 1).I32(5).String();
	std::string wrongMagic = good;
	wrongMagic[0] = 'X';
	// Builds a message with one ref whose inner lengths are given apart from the text, so they can
	// disagree. The item's outer length is always right, so only the checks inside the item can
	// refuse it. A length of -1 means no name or no hint, and counts leave out the NUL.
	auto ref
		= [](int32 nameLength, const std::string& name, int32 hintLength, const std::string& hint) {
			  Bytes item;
			  item.I32(1).I64(2).I32(nameLength).Text(name).I32(hintLength).Text(hint);
			  return Bytes()
				  .Header(1)
				  .FieldHead(B_REF_TYPE, "r", 1)
				  .U32((uint32)item.String().size())
				  .Text(item.String())
				  .String();
		  };
	// A whole message of 16 bytes with 8 more behind it. The item's length says 24, so the nested
	// message ends before its item does, which must be refused.
	const std::string nested = Bytes().Header(0).String() + "trailing";
	return {
		{"empty", ""},
		{"header only in part", good.substr(0, 10)},
		{"wrong magic", wrongMagic},
		{"wrong version", Bytes().Text("OMsg").U32(2).U32(0).U32(0).String()},
		{"field count too big", Bytes().Header(2).FieldHead(B_INT32_TYPE, "n", 1).I32(5).String()},
		{"field count 2^32-1", Bytes().Header(UINT32_MAX).String()},
		{"2^31 int32 items in 40 bytes",
			Bytes().Header(1).FieldHead(B_INT32_TYPE, "count", 1u << 31).I32(1).I32(2).String()},
		{"2^31-1 int64 items in 40 bytes",
			Bytes().Header(1).FieldHead(B_INT64_TYPE, "count", INT32_MAX).I64(1).String()},
		{"2^31-1 strings in 40 bytes",
			Bytes().Header(1).FieldHead(B_STRING_TYPE, "count", INT32_MAX).U32(2).Text("a").String()
				+ std::string(1, '\0')},
		{"zero items", Bytes().Header(1).FieldHead(B_INT32_TYPE, "n", 0).String()},
		{"name length past the end",
			Bytes().Header(1).U32(B_INT32_TYPE).U32(200).Text("n").String()},
		{"name length 2^32-1", Bytes().Header(1).U32(B_INT32_TYPE).U32(UINT32_MAX).String()},
		{"empty name", Bytes().Header(1).FieldHead(B_INT32_TYPE, "", 1).I32(5).String()},
		{"NUL in the name",
			Bytes().Header(1).FieldHead(B_INT32_TYPE, std::string("a\0b", 3), 1).I32(5).String()},
		{"wildcard type", Bytes().Header(1).FieldHead(B_ANY_TYPE, "n", 1).I32(5).String()},
		{"two fields of one name",
			Bytes()
				.Header(2)
				.FieldHead(B_INT32_TYPE, "n", 1)
				.I32(5)
				.FieldHead(B_INT32_TYPE, "n", 1)
				.I32(6)
				.String()},
		{"item length past the end",
			Bytes().Header(1).FieldHead(B_RAW_TYPE, "d", 1).U32(1000).Text("abc").String()},
		{"item length 2^32-1",
			Bytes().Header(1).FieldHead(B_RAW_TYPE, "d", 1).U32(UINT32_MAX).Text("abc").String()},
		{"string without NUL",
			Bytes().Header(1).FieldHead(B_STRING_TYPE, "s", 1).U32(3).Text("abc").String()},
		{"empty string item", Bytes().Header(1).FieldHead(B_STRING_TYPE, "s", 1).U32(0).String()},
		{"ref too short", Bytes().Header(1).FieldHead(B_REF_TYPE, "r", 1).U32(4).I32(-1).String()},
		{"ref name length past the item", ref(50, std::string("ab\0", 3), -1, "")},
		{"ref name length below -1", ref(-2, "", -1, "")},
		{"ref name without NUL", ref(2, "abc", -1, "")},
		{"ref name with a slash", ref(3, std::string("a/b\0", 4), -1, "")},
		{"ref hint not absolute", ref(-1, "", 3, std::string("tmp\0", 4))},
		{"ref with bytes left over", ref(-1, "", -1, "x")},
		{"nested message damaged",
			Bytes().Header(1).FieldHead(B_MESSAGE_TYPE, "m", 1).U32(4).Text("OMsg").String()},
		{"nested message with bytes left over",
			Bytes()
				.Header(1)
				.FieldHead(B_MESSAGE_TYPE, "m", 1)
				.U32((uint32)nested.size())
				.Text(nested)
				.String()},
		{"nested depth bomb", DepthBomb(1000)},
		{"one level too deep", DepthBomb(BMessage::kMaxDepth + 1)},
		{"random bytes, seed 1", RandomTail(1, 64)},
		{"random bytes, seed 2", RandomTail(2, 1000)},
		{"random bytes, seed 3", RandomTail(3, 100000)},
	};
}

// Gives the size instead of the bytes, which run to 100000 in the longest case.
void PrintTo(const DamageCase& c, std::ostream* out)
{
	*out << c.label << " (" << c.bytes.size() << " bytes)";
}

class MessageDamageTest : public testing::TestWithParam<DamageCase> {};

TEST_P(MessageDamageTest, IsBadDataAndLeavesTheMessageEmpty)
{
	const std::string& bytes = GetParam().bytes;
	BMessage message('old');
	message.AddString("old", "value");
	// Started before the three reads, so the bound at the end holds for the buffer, the plain
	// stream and the positionable one. The largest input is about 100 KB, so a limit of 1 MB
	// leaves room for honest copies but not for the counts claimed.
	AllocationMeter meter;
	EXPECT_EQ(B_BAD_DATA, message.Unflatten(bytes.data(), bytes.size()));
	EXPECT_TRUE(message.IsEmpty());
	EXPECT_EQ(0u, message.what);

	// Filled again, so that the stream form has something to empty.
	message.AddString("old", "value");
	ChunkedReader plain(bytes, 3);
	EXPECT_EQ(B_BAD_DATA, message.Unflatten(&plain));
	EXPECT_TRUE(message.IsEmpty());
	MemoryFile file(bytes);
	EXPECT_EQ(B_BAD_DATA, message.Unflatten(&file));
	EXPECT_TRUE(message.IsEmpty());
	// Nothing is allocated for what the data only claims.
	EXPECT_LT(meter.Largest(), 1024u * 1024u);
}

INSTANTIATE_TEST_SUITE_P(
	Damage, MessageDamageTest, testing::ValuesIn(DamageCases()), CaseName<DamageCase>);

TEST(MessageTest, DepthBombIsReadableWhenShallow)
{
	// So that the depth cases above fail for their depth, not their bytes.
	std::string bytes = DepthBomb(BMessage::kMaxDepth);
	BMessage message;
	EXPECT_EQ(B_OK, message.Unflatten(bytes.data(), bytes.size()));
}

TEST(MessageTest, StreamsReadExactlyOneMessage)
{
	const BMessage rich = RichMessage();
	const std::string first = Flattened(rich);
	BMessage second('two');
	second.AddString("s", "second");
	const std::string both = first + Flattened(second);

	// One byte at a time, a size that fits no number in the format, and more than a usual read
	// asks for: message ends must not depend on how the bytes arrive.
	for (size_t chunk : {1, 3, 4096}) {
		SCOPED_TRACE(chunk);
		ChunkedReader plain(both, chunk);
		BMessage message;
		ASSERT_EQ(B_OK, message.Unflatten(&plain));
		// Not a byte more than the first message may be taken, since nothing could give it back
		// for the next Unflatten.
		EXPECT_EQ(first.size(), plain.Position());
		EXPECT_EQ(first, Flattened(message));
		ASSERT_EQ(B_OK, message.Unflatten(&plain));
		EXPECT_EQ((uint32)'two', message.what);
	}

	// A positionable stream is read ahead and given back what follows.
	MemoryFile file(both);
	BMessage message;
	ASSERT_EQ(B_OK, message.Unflatten(&file));
	EXPECT_EQ((off_t)first.size(), file.Position());
	ASSERT_EQ(B_OK, message.Unflatten(&file));
	EXPECT_EQ((uint32)'two', message.what);

	BMessage fromBuffer;
	// No size is given, so the end must be found from the data itself; the second message behind
	// it must not matter.
	ASSERT_EQ(B_OK, fromBuffer.Unflatten(both.data()));
	EXPECT_EQ(first, Flattened(fromBuffer));
}

TEST(MessageTest, StreamErrorsComeBack)
{
	const std::string bytes = Flattened(RichMessage());
	// Breaks off halfway. The stream's own error has to come back, not B_BAD_DATA, although the
	// message is just as incomplete.
	ChunkedReader failing(bytes, 100, bytes.size() / 2);
	BMessage message;
	message.AddInt32("old", 1);
	EXPECT_EQ(B_IO_ERROR, message.Unflatten(&failing));
	EXPECT_TRUE(message.IsEmpty());
	EXPECT_EQ(B_BAD_VALUE, message.Unflatten((BDataIO*)nullptr));
	EXPECT_EQ(B_BAD_VALUE, message.Unflatten((const char*)nullptr, 10));
}

TEST(MessageTest, ManyRefsFlattenInFewWrites)
{
	BMessage message;
	for (int32 i = 0; i < 20000; i++) {
		entry_ref ref(3, 1000 + i % 4, ("program-" + std::to_string(i)).c_str());
		ASSERT_EQ(B_OK, message.AddRef("refs", &ref));
	}
	// Takes each write whole, so fWrites is the number of calls that Flatten makes: under 50 for
	// 20000 refs means that they are gathered before writing.
	ChunkedWriter stream(SIZE_MAX);
	ASSERT_EQ(B_OK, message.Flatten(&stream));
	EXPECT_LT(stream.fWrites, 50);
	EXPECT_EQ(Flattened(message), stream.fData);

	MemoryFile file(stream.fData);
	BMessage copy;
	ASSERT_EQ(B_OK, copy.Unflatten(&file));
	for (int32 i : {0, 1, 9999, 19999}) {
		SCOPED_TRACE(i);
		ExpectRef(
			copy, "refs", i, entry_ref(3, 1000 + i % 4, ("program-" + std::to_string(i)).c_str()));
	}
	entry_ref past;
	EXPECT_EQ(B_BAD_INDEX, copy.FindRef("refs", 20000, &past));
}

// A directory of the sandbox with its device and node.
struct KnownDirectory {
	std::string path;
	int32 device = -1;
	int64 node = -1;
};

// Makes the directory and looks up the numbers that refs name it by. DeviceOf turns the system's
// device number into the int32 that an entry_ref holds. On a failure the test is marked failed and
// the fields may keep their -1.
KnownDirectory MakeDirectory(const Sandbox& sandbox, const std::string& relative)
{
	sandbox.MakeDir(relative);
	KnownDirectory dir;
	dir.path = sandbox.Path(relative);
	struct stat st;
	EXPECT_EQ(0, stat(dir.path.c_str(), &st));
	EXPECT_TRUE(DirectoryTable::DeviceOf(st.st_dev, &dir.device));
	dir.node = (int64)st.st_ino;
	return dir;
}

TEST(MessageRefHintTest, UnflattenEntersTheDirectoryAgain)
{
	Sandbox sandbox;
	KnownDirectory dir = MakeDirectory(sandbox, "apps");
	DirectoryTable::Enter(dir.device, dir.node, dir.path);
	BMessage message;
	entry_ref ref(dir.device, dir.node, "Tracker");
	ASSERT_EQ(B_OK, message.AddRef("refs", &ref));
	ASSERT_EQ(B_OK, message.AddRef("refs", &ref));
	const std::string bytes = Flattened(message);

	// As in a new process, where the table does not know the directory.
	DirectoryTable::Enter(dir.device, dir.node, "/nonexistent/forgotten");
	BMessage copy;
	ASSERT_EQ(B_OK, copy.Unflatten(bytes.data(), bytes.size()));
	std::string path;
	// The right path can only have come from the hint in the bytes, as the table held the wrong
	// one just before.
	ASSERT_TRUE(DirectoryTable::Find(dir.device, dir.node, &path));
	EXPECT_EQ(dir.path, path);
	ExpectRef(copy, "refs", 1, ref);

	// Nested messages carry their hints too.
	BMessage outer;
	outer.AddMessage("inner", &message);
	const std::string nested = Flattened(outer);
	// Spoiled once more, because the Unflatten above put the right path back and would hide a
	// missing nested hint.
	DirectoryTable::Enter(dir.device, dir.node, "/nonexistent/forgotten");
	ASSERT_EQ(B_OK, copy.Unflatten(nested.data(), nested.size()));
	ASSERT_TRUE(DirectoryTable::Find(dir.device, dir.node, &path));
	EXPECT_EQ(dir.path, path);
}

TEST(MessageRefHintTest, MovedOrReplacedDirectoryIsNotEntered)
{
	struct Case {
		const char* label;
		bool replace;
	};
	for (const Case& c : {Case{"moved", false}, Case{"replaced", true}}) {
		SCOPED_TRACE(c.label);
		Sandbox sandbox;
		KnownDirectory dir = MakeDirectory(sandbox, "bin");
		DirectoryTable::Enter(dir.device, dir.node, dir.path);
		BMessage message;
		entry_ref ref(dir.device, dir.node, "ls");
		ASSERT_EQ(B_OK, message.AddRef("refs", &ref));
		const std::string bytes = Flattened(message);

		// The directory keeps its node under the new name, so a new "bin" made below gets another
		// one while the old still exists. In one case the hint's path leads nowhere, in the other
		// to a directory that the ref does not mean.
		ASSERT_EQ(0, rename(dir.path.c_str(), sandbox.Path("elsewhere").c_str()));
		if (c.replace)
			sandbox.MakeDir("bin");
		// A marker: if it is still there after Unflatten, the stale hint was not entered.
		DirectoryTable::Enter(dir.device, dir.node, "/nonexistent/forgotten");
		BMessage copy;
		ASSERT_EQ(B_OK, copy.Unflatten(bytes.data(), bytes.size()));
		std::string path;
		ASSERT_TRUE(DirectoryTable::Find(dir.device, dir.node, &path));
		EXPECT_EQ("/nonexistent/forgotten", path);
		// The ref itself still loads; only its directory stays unknown.
		ExpectRef(copy, "refs", 0, ref);
	}
}

} // namespace

namespace {

// One ref item: device 7, directory 9, the name and no hint.
std::string RefItem(const std::string& name)
{
	// The length leaves out the NUL that follows the name, and -1 at the end says that there is no
	// hint. For "kept" that makes 4 + 8 + 4 + 5 + 4 = 25 bytes.
	return Bytes().I32(7).I64(9).I32((int32)name.size()).Text(name + '\0').I32(-1).String();
}

// The field alone, without a message header, so a case can put it behind other fields. The header
// must count it.
std::string RefField(const std::string& fieldName, const std::vector<std::string>& names)
{
	Bytes bytes;
	bytes.FieldHead(B_REF_TYPE, fieldName, (uint32)names.size());
	for (const std::string& name : names) {
		std::string item = RefItem(name);
		bytes.U32((uint32)item.size()).Text(item);
	}
	return bytes.String();
}

// A file as bytes with holes between them: what the holes claim costs the
// disk nothing.
struct Piece {
	std::string bytes;
	// Bytes to skip after this piece; the next one is written behind them.
	off_t holeAfter = 0;
};

struct ClaimCase {
	const char* label;
	std::vector<Piece> pieces;
	status_t status;
	// The names expected in order; looked at only when `status` is B_OK.
	std::vector<std::string> names;
};

// Computed as off_t, since twice this value, 2^31, no longer fits an int.
const off_t kGigabyte = off_t(1) << 30;

std::vector<ClaimCase> ClaimCases()
{
	// The longest a ref item can be: 20 bytes for device, directory and the two lengths, then the
	// longest name and the longest path, each with its NUL.
	const uint32 kMaxRef = 20 + B_FILE_NAME_LENGTH + B_PATH_NAME_LENGTH;
	// The header counts five fields: four raw ones, each backed by a hole as long as it claims,
	// and the refs at the very end. The reader has to pass over 4 GB to reach them.
	std::vector<Piece> four{{Bytes().Header(5).String(), 0}};
	for (int i = 0; i < 4; i++) {
		four.push_back(
			{Bytes().FieldHead(B_RAW_TYPE, "raw" + std::to_string(i), 1)
					.U32((uint32)kGigabyte)
					.String(),
				kGigabyte});
	}
	four.push_back({RefField("refs", {"after"}), 0});
	// The holes make the large claims true as far as the file's length goes, so comparing with
	// that length does not refuse them. A raw field of 1 GB is passed over, while a ref item of
	// that size is refused by the limit on refs. Damage inside a field that is passed over goes
	// unseen, unlike in Unflatten, which refuses the same nested bytes.
	return {
		{"one raw field claiming 1 GB in a sparse file",
			{{Bytes().Header(2).FieldHead(B_RAW_TYPE, "junk", 1).U32((uint32)kGigabyte).String(),
				 kGigabyte},
				{RefField("refs", {"kept"}), 0}},
			B_OK, {"kept"}},
		{"four raw fields of 1 GB each, 16 KB on disk", four, B_OK, {"after"}},
		{"a field of fixed-size items claiming 2 GB",
			{{Bytes().Header(2).FieldHead(B_INT64_TYPE, "ints", 1u << 28).String(), 2 * kGigabyte},
				{RefField("refs", {"a", "b"}), 0}},
			B_OK, {"a", "b"}},
		{"refs of another type are passed over",
			{{Bytes()
					.Header(1)
					.FieldHead(B_STRING_TYPE, "refs", 1)
					.U32(2)
					.Text(std::string("x\0", 2))
					.String(),
				0}},
			B_OK, {}},
		{"a ref item claiming 1 GB",
			{{Bytes().Header(1).FieldHead(B_REF_TYPE, "refs", 1).U32((uint32)kGigabyte).String(),
				kGigabyte}},
			B_BAD_DATA, {}},
		{"a ref item longer than a ref can be",
			{{Bytes()
					.Header(1)
					.FieldHead(B_REF_TYPE, "refs", 1)
					.U32(kMaxRef + 1)
					.Text(std::string(kMaxRef + 1, 'r'))
					.String(),
				0}},
			B_BAD_DATA, {}},
		{"a passed-over field that the file cuts short",
			{{Bytes().Header(2).FieldHead(B_RAW_TYPE, "junk", 1).U32(1u << 20).Text("abc").String(),
				0}},
			B_BAD_DATA, {}},
		{"a ref whose name holds a slash",
			{{Bytes().Header(1).String() + RefField("refs", {"a/b"}), 0}}, B_BAD_DATA, {}},
		{"refs beside damage in a field passed over",
			{{Bytes().Header(2).FieldHead(B_MESSAGE_TYPE, "m", 1).U32(4).Text("OMsg").String()
					+ RefField("refs", {"x"}),
				0}},
			B_OK, {"x"}},
	};
}

void PrintTo(const ClaimCase& c, std::ostream* out)
{
	*out << c.label;
}

class MessageClaimTest : public testing::TestWithParam<ClaimCase> {};

TEST_P(MessageClaimTest, ReadRefsCostsWhatItTakesNotWhatTheDataClaims)
{
	Sandbox sandbox;
	const std::string path = sandbox.Path("claims");
	{
		BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE);
		ASSERT_EQ(file.InitCheck(), B_OK);
		off_t at = 0;
		for (const Piece& piece : GetParam().pieces) {
			ASSERT_EQ(file.WriteAt(at, piece.bytes.data(), piece.bytes.size()),
				(ssize_t)piece.bytes.size());
			at += (off_t)piece.bytes.size() + piece.holeAfter;
		}
		// Nothing is written after the last piece, so a hole at the end exists only once the size
		// is set.
		ASSERT_EQ(file.SetSize(at), B_OK);
	}
	BFile file(path.c_str(), B_READ_ONLY);
	std::vector<std::string> names;
	// Started after the file has been made, so only the reading is measured. The bounds below are
	// 1 MB and 256 KB, against claims of 1 GB and more.
	AllocationMeter meter;
	status_t status = BMessage::ReadRefs(
		&file, "refs", [&](int32 device, int64, const char* name, size_t length) {
			EXPECT_EQ(device, 7);
			EXPECT_EQ(strlen(name), length);
			names.push_back(name);
			return B_OK;
		});
	EXPECT_EQ(status, GetParam().status);
	EXPECT_LT(meter.Peak(), 1024u * 1024u);
	EXPECT_LT(meter.Largest(), 256u * 1024u);
	// Refs that come before the damage may already have been handed over, so the names mean
	// something only after a success.
	if (status == B_OK) {
		EXPECT_EQ(names, GetParam().names);
	}
}

INSTANTIATE_TEST_SUITE_P(
	Claims, MessageClaimTest, testing::ValuesIn(ClaimCases()), CaseName<ClaimCase>);

TEST(MessageTest, ReadRefsGivesWhatUnflattenGivesAndStopsAtTheMessagesEnd)
{
	BMessage message = RichMessage();
	const entry_ref first(3, 4, "first");
	const entry_ref unnamed(5, 6, nullptr);
	message.AddRef("refs", &first);
	message.AddRef("refs", &unnamed);
	message.AddRef("refs", &kNamedRef);
	// Bytes behind the message show whether each kind of stream is left exactly at its end.
	const std::string bytes = Flattened(message) + "after";

	std::vector<entry_ref> expected;
	entry_ref ref;
	for (int32 i = 0; message.FindRef("refs", i, &ref) == B_OK; i++)
		expected.push_back(ref);
	// Makes sure that there is something to compare: two empty lists would be equal as well.
	ASSERT_EQ(expected.size(), 3u);

	MemoryFile file(bytes);
	ChunkedReader plain(bytes, 5);
	BDataIO* streams[] = {&file, &plain};
	for (BDataIO* stream : streams) {
		std::vector<entry_ref> read;
		ASSERT_EQ(BMessage::ReadRefs(stream, "refs",
					  [&](int32 device, int64 directory, const char* name, size_t length) {
						  EXPECT_EQ(name != nullptr ? strlen(name) : 0, length);
						  read.emplace_back(device, directory, name);
						  return B_OK;
					  }),
			B_OK);
		EXPECT_EQ(read, expected);
		char rest[5];
		EXPECT_EQ(stream->Read(rest, sizeof(rest)), 5);
		EXPECT_EQ(std::string(rest, 5), "after");
	}

	// The taker's own status ends the reading.
	MemoryFile again(bytes);
	int taken = 0;
	EXPECT_EQ(BMessage::ReadRefs(&again, "refs",
				  [&](int32, int64, const char*, size_t) {
					  // Stops at the second of three refs. The status must come back as it is, and
					  // the third ref must not be handed over.
					  return ++taken == 2 ? B_NO_MEMORY : B_OK;
				  }),
		B_NO_MEMORY);
	EXPECT_EQ(taken, 2);
}

// The refs after the first of a run of one directory are read on a path
// of their own, which must refuse what Unflatten refuses: each damaged
// item here follows a good one of the same directory.
TEST(MessageTest, ReadRefsRefusesADamagedRefInARunAsUnflattenDoes)
{
	// Lengths are given apart from the text, so that they can be wrong, as in DamageCases. All
	// items name device 1 and directory 2, which keeps the second in the same run as the first.
	auto item = [](int32 nameLength, const std::string& name, int32 hintLength,
					const std::string& hint) {
		return Bytes().I32(1).I64(2).I32(nameLength).Text(name).I32(hintLength).Text(hint).String();
	};
	const std::string hint("/run\0", 5);
	struct Case {
		const char* label;
		std::string second;
		status_t status;
	} cases[] = {
		{"a good one", item(4, std::string("good\0", 5), 4, hint), B_OK},
		{"a long good one", item(12, std::string("twelve-bytes\0", 13), 4, hint), B_OK},
		{"no name", item(-1, "", 4, hint), B_OK},
		{"no hint", item(4, std::string("good\0", 5), -1, ""), B_OK},
		{"a name length past the item", item(50, std::string("ab\0", 3), 4, hint), B_BAD_DATA},
		{"a name length below -1", item(-2, "", 4, hint), B_BAD_DATA},
		{"a name without its NUL", item(3, "abcd", 4, hint), B_BAD_DATA},
		{"a NUL inside the name", item(3, std::string("a\0b\0", 4), 4, hint), B_BAD_DATA},
		{"a slash in a short name", item(3, std::string("a/b\0", 4), 4, hint), B_BAD_DATA},
		{"a slash past a long name's first word",
			item(12, std::string("twelve/bytes\0", 13), 4, hint), B_BAD_DATA},
		{"a hint not absolute", item(1, std::string("a\0", 2), 3, std::string("run\0", 4)),
			B_BAD_DATA},
		{"a hint length short of the item", item(1, std::string("a\0", 2), 2, hint), B_BAD_DATA},
		{"a hint without its NUL", item(1, std::string("a\0", 2), 4, "/runX"), B_BAD_DATA},
		{"bytes left over", item(1, std::string("a\0", 2), -1, "x"), B_BAD_DATA},
	};
	const std::string first = item(5, std::string("first\0", 6), 4, hint);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.label);
		const std::string bytes = Bytes()
									  .Header(1)
									  .FieldHead(B_REF_TYPE, "refs", 2)
									  .U32((uint32)first.size())
									  .Text(first)
									  .U32((uint32)c.second.size())
									  .Text(c.second)
									  .String();
		// Unflatten is asked first with the same expected status, which ties the two readers
		// together: a case that one takes and the other refuses fails here.
		BMessage message;
		EXPECT_EQ(message.Unflatten(bytes.data(), bytes.size()), c.status);
		MemoryFile file(bytes);
		int taken = 0;
		EXPECT_EQ(BMessage::ReadRefs(&file, "refs",
					  [&](int32 device, int64 directory, const char* name, size_t length) {
						  EXPECT_EQ(device, 1);
						  EXPECT_EQ(directory, 2);
						  EXPECT_EQ(name != nullptr ? strlen(name) : 0, length);
						  taken++;
						  return B_OK;
					  }),
			c.status);
		// The good first ref is handed over before the second is looked at, so damage leaves the
		// count at 1.
		EXPECT_EQ(taken, c.status == B_OK ? 2 : 1);
	}
}

TEST(MessageTest, ReadRefsReservesTheRefsTheFileBacksBeforeTheFirst)
{
	// A ref item of a one-byte name and no hint takes 27 bytes with its
	// length; the smallest possible, 24.
	const std::string three = Bytes().Header(1).String() + RefField("refs", {"a", "b", "c"});
	std::string claim = three;
	const uint32 kClaim = 1u << 30;
	// Overwrites the field's count, which lies behind the header (16), the type and name length
	// (8) and the name "refs" (4), at offset 28. The field now claims 2^30 refs.
	memcpy(&claim[16 + 8 + 4], &kClaim, 4);
	// Bytes that could back a few more refs by their number alone: the expected figure is what
	// fits at 24 bytes each, 13, and not 2^30.
	claim += std::string(240, '\0');
	struct Case {
		const char* label;
		std::string bytes;
		bool positionable;
		size_t reserved;
	} cases[] = {
		{"a whole field", three, true, 3},
		{"a count the bytes cannot back", claim, true, (3 * 27 + 240) / 24},
		{"a plain stream, whose length is unknown", three, false, 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.label);
		MemoryFile file(c.bytes);
		ChunkedReader plain(c.bytes, 7);
		std::vector<size_t> reserved;
		int taken = 0;
		// The status is left unchecked, because the claimed count cannot end well: after the third
		// ref the zeros give an item of length 0, which is no ref.
		BMessage::ReadRefs(
			c.positionable ? static_cast<BDataIO*>(&file) : &plain, "refs",
			[&](int32, int64, const char*, size_t) {
				EXPECT_EQ(reserved.size(), 1u);
				taken++;
				return B_OK;
			},
			[&](size_t count) {
				EXPECT_EQ(taken, 0);
				reserved.push_back(count);
			});
		// Exactly one call, with this number. The braces make a list of one element, not of that
		// many. The plain stream gets its call too, with 0.
		EXPECT_EQ(reserved, std::vector<size_t>{c.reserved});
		EXPECT_EQ(taken, 3);
	}
}

TEST(MessageTest, RefItemsLongerThanARefCanBeAreDamageEverywhere)
{
	const uint32 kMaxRef = 20 + B_FILE_NAME_LENGTH + B_PATH_NAME_LENGTH;
	// One byte over the longest possible item, and all of it present, so the length itself must be
	// the reason to refuse.
	const std::string bytes = Bytes()
								  .Header(1)
								  .FieldHead(B_REF_TYPE, "r", 1)
								  .U32(kMaxRef + 1)
								  .Text(std::string(kMaxRef + 1, 'r'))
								  .String();
	BMessage message;
	EXPECT_EQ(message.Unflatten(bytes.data(), bytes.size()), B_BAD_DATA);
	MemoryFile file(bytes);
	EXPECT_EQ(message.Unflatten(&file), B_BAD_DATA);

	// And none can be made: a name longer than a file name is refused.
	entry_ref longName(1, 2, std::string(B_FILE_NAME_LENGTH, 'n').c_str());
	EXPECT_EQ(message.AddRef("r", &longName), B_BAD_VALUE);
}

// What Flatten gives for a message of refs added one by one with AddRef,
// refused ones included.
std::string FlattenedByAddRef(const std::vector<const entry_ref*>& refs)
{
	BMessage message;
	// The status of AddRef is ignored on purpose: a refused ref is simply left out, and WriteRefs
	// has to leave out the same ones. If none is kept there is no field at all, and the result is
	// a bare header.
	for (const entry_ref* ref : refs)
		message.AddRef("refs", ref);
	return Flattened(message);
}

status_t WriteRefs(BDataIO* stream, const std::vector<const entry_ref*>& refs)
{
	// Passes each ref by its index and may give null for one. The count stands before the items in
	// the flat form and a BDataIO cannot go back, so refused refs have to be known before the
	// first item is written. at() throws on an index outside the list.
	return BMessage::WriteRefs(stream, "refs", (int32)refs.size(), [&](int32 index) {
		return refs.at((size_t)index);
	});
}

// Directories the table knows, by paths that can or cannot be a hint, and
// refs in them and in one it does not know (no file is touched: the table
// is only looked up).
struct RefLists {
	RefLists()
	{
		DirectoryTable::Enter(kDevice, kBin, "/boot/beos/bin");
		DirectoryTable::Enter(kDevice, kApps, "/boot/apps");
		DirectoryTable::Enter(kDevice, kRelative, "relative/bin");
		// With the slash this path has B_PATH_NAME_LENGTH - 1 characters, so it just fits with its
		// NUL; the one below is a character longer and cannot be a hint.
		DirectoryTable::Enter(kDevice, kDeepest, "/" + std::string(B_PATH_NAME_LENGTH - 2, 'd'));
		DirectoryTable::Enter(kDevice, kTooDeep, "/" + std::string(B_PATH_NAME_LENGTH - 1, 'd'));
		// The first 3000 refs lie in one directory and the rest in another, so the hint changes
		// once, in the middle of the output. All together they flatten to about 299000 bytes,
		// several blocks of 64 KB.
		for (int32 i = 0; i < 6000; i++)
			many.emplace_back(
				kDevice, i < 3000 ? kBin : kApps, ("program-" + std::to_string(i)).c_str());
	}

	static constexpr int32 kDevice = 61001;
	static constexpr int64 kBin = 11, kApps = 12, kUnknown = 13, kRelative = 14, kDeepest = 15,
						   kTooDeep = 16;
	const entry_ref ls{kDevice, kBin, "ls"};
	const entry_ref sh{kDevice, kBin, "sh"};
	const entry_ref tracker{kDevice, kApps, "Tracker"};
	const entry_ref stray{kDevice, kUnknown, "stray"};
	const entry_ref relative{kDevice, kRelative, "rel"};
	// The longest name in the deepest directory that can be a hint: the item has exactly the
	// greatest length a ref may have.
	const entry_ref deepest{kDevice, kDeepest, std::string(B_FILE_NAME_LENGTH - 1, 'n').c_str()};
	const entry_ref tooDeep{kDevice, kTooDeep, "deep"};
	const entry_ref longest{kDevice, kBin, std::string(B_FILE_NAME_LENGTH - 1, 'n').c_str()};
	const entry_ref tooLong{kDevice, kBin, std::string(B_FILE_NAME_LENGTH, 'n').c_str()};
	const entry_ref slash{kDevice, kBin, "a/b"};
	const entry_ref unnamed{kDevice, kApps, nullptr};
	std::vector<entry_ref> many;
};

TEST(MessageTest, WriteRefsStreamsWhatAddRefAndFlattenGive)
{
	RefLists r;
	std::vector<const entry_ref*> many;
	// Points into r.many, which must not change from here on, as growing would move the refs.
	for (const entry_ref& ref : r.many)
		many.push_back(&ref);
	struct Case {
		const char* label;
		std::vector<const entry_ref*> refs;
	};
	const Case cases[] = {
		{"empty", {}},
		{"one ref without a hint", {&r.stray}},
		{"one ref with a hint", {&r.ls}},
		// A hint remembered from one run must not leak into the next, nor
		// be missed when a directory comes back.
		{"runs of several directories",
			{&r.ls, &r.sh, &r.tracker, &r.stray, &r.ls, &r.stray, &r.tracker}},
		{"paths that cannot be hints", {&r.relative, &r.tooDeep, &r.ls}},
		{"the longest item", {&r.deepest}},
		{"names of 255 and 256 bytes", {&r.longest, &r.tooLong, &r.sh}},
		{"a name with a slash", {&r.ls, &r.slash, &r.sh}},
		{"a null name", {&r.unnamed, &r.ls}},
		{"a null ref", {&r.ls, nullptr, &r.sh}},
		{"nothing kept", {&r.tooLong, &r.slash, nullptr}},
		{"more than a block", many},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.label);
		const std::string expected = FlattenedByAddRef(c.refs);
		// Partial writes of an odd size, as a pipe may take them.
		ChunkedWriter stream(4099);
		ASSERT_EQ(WriteRefs(&stream, c.refs), B_OK);
		EXPECT_EQ(stream.fData, expected);
	}
	// A long list costs a write a block, not one a ref.
	ChunkedWriter blocks(SIZE_MAX);
	ASSERT_EQ(WriteRefs(&blocks, many), B_OK);
	// For some 299000 bytes the division gives 4, so at most 5 writes are allowed for 6000 refs.
	EXPECT_LE(blocks.fWrites, int(blocks.fData.size() / (64 * 1024)) + 1);
}

TEST(MessageTest, WriteRefsGivesBackTheStreamsError)
{
	RefLists r;
	std::vector<const entry_ref*> refs;
	for (const entry_ref& ref : r.many)
		refs.push_back(&ref);
	const std::string expected = FlattenedByAddRef(refs);
	struct Case {
		const char* label;
		size_t failAfter;
	};
	// The places follow from the layout: the header ends at 16 and the head of "refs" at 32, while
	// 70000 lies past the first 64 KB.
	const Case cases[] = {
		{"in the header", 10},
		{"in the field head", 16 + 9},
		{"in the first item", 16 + 16 + 10},
		{"in a later block", 70000},
		{"at the last byte", expected.size() - 1},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.label);
		// Taking one byte per call makes the stream stop exactly at the limit, so the comparison
		// below can be exact.
		ChunkedWriter stream(1, c.failAfter);
		EXPECT_EQ(WriteRefs(&stream, refs), B_DEVICE_FULL);
		// What went out before the failure was right.
		EXPECT_EQ(stream.fData, expected.substr(0, c.failAfter));
	}
}

TEST(MessageTest, WriteRefsRefusesWhatAddRefRefuses)
{
	RefLists r;
	ChunkedWriter stream(SIZE_MAX);
	auto one = [&](int32) {
		return &r.ls;
	};
	const std::string tooLong(BMessage::kMaxNameLength + 1, 'f');
	EXPECT_EQ(BMessage::WriteRefs(nullptr, "refs", 1, one), B_BAD_VALUE);
	for (const char* name : {(const char*)nullptr, "", tooLong.c_str()}) {
		SCOPED_TRACE(name != nullptr ? name : "null");
		EXPECT_EQ(BMessage::WriteRefs(&stream, name, 1, one), B_BAD_VALUE);
	}
	// Nothing may go out before the name has been checked. This also leaves the stream empty for
	// the good write below.
	EXPECT_EQ(stream.fWrites, 0);
	// The longest name a field may have is taken.
	const std::string longest(BMessage::kMaxNameLength, 'f');
	ASSERT_EQ(BMessage::WriteRefs(&stream, longest.c_str(), 1, one), B_OK);
	BMessage message;
	// The longest name must also give the same bytes as AddRef and Flatten, not merely be
	// accepted.
	message.AddRef(longest.c_str(), &r.ls);
	EXPECT_EQ(stream.fData, Flattened(message));
}

} // namespace
