/*
 * Checks BPropertyInfo in three uses: matching a scripting request against its table, turning the
 * tables into bytes and back, and travelling inside a BMessage. The static tables below serve as
 * both input and expected result, and an object built from them points at them instead of copying.
 * Flattened() supplies the bytes that tests read back, compare or damage. A refused Unflatten()
 * keeps the earlier table and a successful one replaces it, so the damage test leaves its good
 * read until last.
 */
#include "PropertyInfo.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "AppDefs.h"
#include "Message.h"
#include "TypeConstants.h"

namespace {

// The row order is part of the tests, as FindMatch() returns a row's index. Two rows share the
// name "Value" and differ in their command; an empty command or specifier list accepts anything.
// The empty last row ends the table and is not counted.
const property_info kProperties[] = {
	{"Value", {B_GET_PROPERTY, 0}, {B_DIRECT_SPECIFIER, 0}, "Gets the value.", 10,
		{B_INT32_TYPE, 0}, {}, {}},
	{"Value", {B_SET_PROPERTY, 0}, {B_DIRECT_SPECIFIER, 0}, nullptr, 11, {B_INT32_TYPE, 0},
		{{{{"x", B_FLOAT_TYPE}, {"y", B_FLOAT_TYPE}}}, {{{"name", B_STRING_TYPE}}}}, {}},
	{"Item", {}, {B_INDEX_SPECIFIER, B_NAME_SPECIFIER, 0}, "Any command, by index or name.", 12, {},
		{}, {}},
	{"Anything", {}, {}, "", 13, {}, {}, {}},
	{},
};

const value_info kValues[] = {
	{"start", 'strt', B_COMMAND_KIND, "Starts it.", 1, {}},
	{"kind", 'kind', B_TYPE_CODE_KIND, nullptr, 2, {}},
	{},
};

// The buffer is exactly as large as FlattenedSize() says, so a size that is too small makes
// Flatten() fail here. The check is an EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::vector<char> Flattened(const BPropertyInfo& info)
{
	std::vector<char> bytes((size_t)info.FlattenedSize());
	EXPECT_EQ(info.Flatten(bytes.data(), (ssize_t)bytes.size()), B_OK);
	return bytes;
}

// A missing string and an empty one are different: where null was given, null must come back.
void ExpectSameString(const char* actual, const char* expected)
{
	if (expected == nullptr)
		EXPECT_EQ(actual, nullptr);
	else
		EXPECT_STREQ(actual, expected);
}

TEST(PropertyInfoTest, FindMatchHonoursCommandsSpecifiersAndIndex)
{
	struct Case {
		const char* name;
		uint32 what;
		int32 index;
		int32 form;
		const char* property;
		int32 expected;
	};
	// For "set finds the second entry", row 0 has the right name but lists another command, so the
	// search goes on to row 1. With index 1 the command is not compared, and the unknown 'what'
	// already matches row 0.
	const Case kCases[] = {
		{"get", B_GET_PROPERTY, 0, B_DIRECT_SPECIFIER, "Value", 0},
		{"set finds the second entry", B_SET_PROPERTY, 0, B_DIRECT_SPECIFIER, "Value", 1},
		{"an unknown command", 'what', 0, B_DIRECT_SPECIFIER, "Value", B_ERROR},
		{"commands count only at the last specifier", 'what', 1, B_DIRECT_SPECIFIER, "Value", 0},
		{"a form it does not take", B_GET_PROPERTY, 0, B_INDEX_SPECIFIER, "Value", B_ERROR},
		{"any command, by name", 'what', 0, B_NAME_SPECIFIER, "Item", 2},
		{"any command, not directly", B_GET_PROPERTY, 0, B_DIRECT_SPECIFIER, "Item", B_ERROR},
		{"anything at all", 'what', 3, B_ID_SPECIFIER, "Anything", 3},
		{"names are compared exactly", B_GET_PROPERTY, 0, B_DIRECT_SPECIFIER, "value", B_ERROR},
		{"no property", B_GET_PROPERTY, 0, B_DIRECT_SPECIFIER, nullptr, B_ERROR},
	};
	BPropertyInfo info(kProperties);
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		BMessage message(test.what);
		uint32 extra = 0;
		EXPECT_EQ(info.FindMatch(&message, test.index, nullptr, test.form, test.property, &extra),
			test.expected);
		// A failed match is negative and must not be used as an index into the table.
		if (test.expected >= 0) {
			EXPECT_EQ(extra, kProperties[test.expected].extra_data);
		}
	}
	// With no table there is nothing to compare, so even a null message gives the plain error.
	EXPECT_EQ(BPropertyInfo().FindMatch(nullptr, 0, nullptr, B_DIRECT_SPECIFIER, "Value"), B_ERROR);
}

TEST(PropertyInfoTest, FlattenAndUnflattenGiveTheSameTables)
{
	BPropertyInfo info(kProperties, kValues);
	EXPECT_EQ(info.CountProperties(), 4);
	EXPECT_EQ(info.CountValues(), 2);
	EXPECT_FALSE(info.IsFixedSize());
	EXPECT_EQ(info.TypeCode(), (type_code)B_PROPERTY_INFO_TYPE);
	std::vector<char> bytes = Flattened(info);
	// One byte short of the needed size is refused.
	EXPECT_EQ(info.Flatten(bytes.data(), (ssize_t)bytes.size() - 1), B_BUFFER_OVERFLOW);

	BPropertyInfo back;
	ASSERT_EQ(back.Unflatten(B_PROPERTY_INFO_TYPE, bytes.data(), (ssize_t)bytes.size()), B_OK);
	ASSERT_EQ(back.CountProperties(), 4);
	for (int32 i = 0; i < 4; i++) {
		SCOPED_TRACE(i);
		const property_info& expected = kProperties[i];
		const property_info& actual = back.Properties()[i];
		EXPECT_STREQ(actual.name, expected.name);
		ExpectSameString(actual.usage, expected.usage);
		EXPECT_EQ(actual.extra_data, expected.extra_data);
		// The whole arrays are compared, so the slots after the end of a list must come back as
		// zero too.
		EXPECT_EQ(memcmp(actual.commands, expected.commands, sizeof expected.commands), 0);
		EXPECT_EQ(memcmp(actual.specifiers, expected.specifiers, sizeof expected.specifiers), 0);
		EXPECT_EQ(memcmp(actual.types, expected.types, sizeof expected.types), 0);
		// Visits every slot of the three compound types with five pairs each, used or not; unused
		// ones must have a null name and type 0.
		for (int32 c = 0; c < 3; c++) {
			for (int32 p = 0; p < 5; p++) {
				ExpectSameString(actual.ctypes[c].pairs[p].name, expected.ctypes[c].pairs[p].name);
				EXPECT_EQ(actual.ctypes[c].pairs[p].type, expected.ctypes[c].pairs[p].type);
			}
		}
	}
	ASSERT_EQ(back.CountValues(), 2);
	for (int32 i = 0; i < 2; i++) {
		SCOPED_TRACE(i);
		EXPECT_STREQ(back.Values()[i].name, kValues[i].name);
		EXPECT_EQ(back.Values()[i].value, kValues[i].value);
		EXPECT_EQ(back.Values()[i].kind, kValues[i].kind);
		ExpectSameString(back.Values()[i].usage, kValues[i].usage);
		EXPECT_EQ(back.Values()[i].extra_data, kValues[i].extra_data);
	}
	// Flattening the copy again must give the same bytes, which also covers anything the field
	// checks above leave out.
	EXPECT_EQ(Flattened(back), bytes);

	BPropertyInfo empty;
	// Starts with a table, so that a count of 0 afterwards shows it was replaced and not merely
	// never set.
	BPropertyInfo emptyBack(kProperties);
	std::vector<char> emptyBytes = Flattened(empty);
	ASSERT_EQ(
		emptyBack.Unflatten(B_PROPERTY_INFO_TYPE, emptyBytes.data(), (ssize_t)emptyBytes.size()),
		B_OK);
	EXPECT_EQ(emptyBack.CountProperties(), 0);
	EXPECT_EQ(emptyBack.Values(), nullptr);
}

TEST(PropertyInfoTest, DamagedInputIsRefusedAndKeepsTheTable)
{
	// One entry with one-letter strings keeps the offsets below easy to work out: the name's
	// length takes bytes 12 to 15, "P" is byte 16, and the usage length follows at 17. Any change
	// here moves the offsets in the cases.
	const property_info kOne[] = {
		{"P", {B_GET_PROPERTY, 0}, {B_DIRECT_SPECIFIER, 0}, "u", 7, {B_INT32_TYPE, 0},
			{{{{"f", B_INT32_TYPE}}}}, {}},
		{},
	};
	const value_info kOneValue[] = {{"v", 1, B_COMMAND_KIND, nullptr, 0, {}}, {}};
	std::vector<char> good = Flattened(BPropertyInfo(kOne, kOneValue));
	// The layout of good: magic 0, version 4, count 8, name length 12,
	// name 16, usage length 17, usage 21, extra 22, commands count 26,
	// command 27, specifiers count 31, specifier 32, types count 36,
	// type 37, compounds 41, pairs 42, pair name length 43, pair name 47,
	// pair type 48, values count 52, value name length 56.
	struct Case {
		const char* name;
		size_t offset;
		std::vector<uint8> bytes;
	};
	// Numbers are stored lowest byte first, so the four bytes at 12 in "a name past the end" read
	// as 256. A single byte is enough to turn the command count at 26 from 1 into 11. Zero ends a
	// list, so one inside it contradicts the stored count.
	const Case kCases[] = {
		{"wrong magic", 0, {'X'}},
		{"wrong version", 4, {2, 0, 0, 0}},
		{"a count far past the data", 8, {0xff, 0xff, 0xff, 0x7f}},
		{"an absent name", 12, {0xff, 0xff, 0xff, 0xff}},
		{"a name past the end", 12, {0x00, 0x01, 0x00, 0x00}},
		{"a NUL inside a name", 16, {0}},
		{"a list longer than its array", 26, {11}},
		{"a zero inside a list", 27, {0, 0, 0, 0}},
		{"too many compound types", 41, {4}},
		{"a compound type without pairs", 42, {0}},
		{"a pair of type zero", 48, {0, 0, 0, 0}},
		{"a value count past the data", 52, {0x00, 0x00, 0x01, 0x00}},
		{"an absent value name", 56, {0xff, 0xff, 0xff, 0xff}},
	};
	BPropertyInfo info(kProperties);
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		// A fresh copy for each case keeps the damage to one place, so the refusal can be put down
		// to that place.
		std::vector<char> bad = good;
		ASSERT_LE(test.offset + test.bytes.size(), bad.size());
		memcpy(bad.data() + test.offset, test.bytes.data(), test.bytes.size());
		EXPECT_EQ(
			info.Unflatten(B_PROPERTY_INFO_TYPE, bad.data(), (ssize_t)bad.size()), B_BAD_DATA);
		// Comparing the pointer, not the contents, shows that the object still uses the very table
		// it was built with.
		EXPECT_EQ(info.Properties(), kProperties);
	}

	// Every shorter length is tried, from 0 to one byte less than the whole, so the data is cut
	// inside each field as well as between fields.
	for (size_t length = 0; length < good.size(); length++) {
		SCOPED_TRACE(length);
		EXPECT_EQ(info.Unflatten(B_PROPERTY_INFO_TYPE, good.data(), (ssize_t)length), B_BAD_DATA);
	}
	// A surplus byte is refused as well: the data must end exactly where the last value does.
	std::vector<char> longer = good;
	longer.push_back(0);
	EXPECT_EQ(
		info.Unflatten(B_PROPERTY_INFO_TYPE, longer.data(), (ssize_t)longer.size()), B_BAD_DATA);
	// A wrong type and a null buffer have their own errors, distinct from damaged data, and they
	// too leave the table alone.
	EXPECT_EQ(info.Unflatten(B_STRING_TYPE, good.data(), (ssize_t)good.size()), B_BAD_TYPE);
	EXPECT_EQ(info.Unflatten(B_PROPERTY_INFO_TYPE, nullptr, 4), B_BAD_VALUE);
	EXPECT_EQ(info.Properties(), kProperties);
	// And the untouched bytes still read.
	EXPECT_EQ(info.Unflatten(B_PROPERTY_INFO_TYPE, good.data(), (ssize_t)good.size()), B_OK);
	// The name now comes from the bytes just read, as the earlier table began with "Value".
	EXPECT_STREQ(info.Properties()[0].name, "P");
}

TEST(PropertyInfoTest, AMessageCarriesItFlattened)
{
	BPropertyInfo info(kProperties, kValues);
	BMessage message;
	// The field takes its type from the object's TypeCode(), which is what GetInfo() reports
	// below.
	ASSERT_EQ(message.AddFlat("messages", &info), B_OK);
	type_code type;
	ASSERT_EQ(message.GetInfo("messages", &type, nullptr), B_OK);
	EXPECT_EQ(type, (type_code)B_PROPERTY_INFO_TYPE);

	// Through the flattened message too, as a reply would travel.
	std::vector<char> flat(message.FlattenedSize());
	ASSERT_EQ(message.Flatten(flat.data(), (ssize_t)flat.size()), B_OK);
	BMessage back;
	ASSERT_EQ(back.Unflatten(flat.data(), flat.size()), B_OK);
	BPropertyInfo found;
	ASSERT_EQ(back.FindFlat("messages", &found), B_OK);
	EXPECT_EQ(found.CountProperties(), 4);
	EXPECT_EQ(found.CountValues(), 2);
	// One object was added under this name, so index 1 is past the end; an unknown name gives a
	// different error.
	EXPECT_EQ(back.FindFlat("messages", 1, &found), B_BAD_INDEX);
	EXPECT_EQ(back.FindFlat("missing", &found), B_NAME_NOT_FOUND);

	// An object that takes another type refuses the field.
	back.AddInt32("number", 1);
	EXPECT_EQ(back.FindFlat("number", &found), B_BAD_TYPE);
	EXPECT_EQ(message.AddFlat("none", nullptr), B_BAD_VALUE);
}

} // namespace
