#pragma once

// The flattened form of a property table (type B_PROPERTY_INFO_TYPE).
// Every number is little-endian; there is no padding.
//
//   table:     "OPrp"                 4 bytes, the magic
//              version     uint32     1
//              properties  uint32     entries that follow
//              property...
//              values      uint32     entries that follow (0: no value table)
//              value...
//   property:  name        string     never absent
//              usage       string
//              extra_data  uint32
//              commands    list       each list: count uint8 (at most the
//              specifiers  list       array's size), then that many
//              types       list       uint32, none of them 0
//              compounds   uint8      at most 3, each: pairs uint8 (1..5),
//                                     each pair a name string (never
//                                     absent) and a type uint32 (not 0)
//   value:     name string (never absent), value uint32, kind uint32
//              (a value_kind), usage string, extra_data uint32
//   string:    int32 byte length (-1: absent), then the bytes, no NUL
//              inside and none after
//
// Lists end at their first 0 in memory, so a 0 inside one is refused on
// the way back; Flatten followed by Unflatten gives the same table.

#include <deque>
#include <string>
#include <vector>

#include "Flattenable.h"
#include "SupportDefs.h"

class BMessage;

struct compound_type {
	struct field_pair {
		const char* name;
		type_code type;
	};
	field_pair pairs[5];
};

// One property of a scripting suite. Empty command or specifier lists
// accept any command or form. A table ends with an entry whose name is
// null.
struct property_info {
	const char* name;
	uint32 commands[10];
	uint32 specifiers[10];
	const char* usage;
	uint32 extra_data;
	uint32 types[10];
	compound_type ctypes[3];
	uint32 _reserved[10];
};

enum value_kind {
	B_COMMAND_KIND = 0,
	B_TYPE_CODE_KIND = 1,
};

// One value a suite's commands or types may take; a table ends with an
// entry whose name is null.
struct value_info {
	const char* name;
	uint32 value;
	value_kind kind;
	const char* usage;
	uint32 extra_data;
	uint32 _reserved[10];
};

// BPropertyInfo: a scripting suite's property table, and its flattened
// form for the "messages" of a B_GET_SUPPORTED_SUITES reply. Built over
// tables it does not own (usually static arrays), or owning the copy that
// Unflatten made. A value type for one thread at a time.
class BPropertyInfo : public BFlattenable {
public:
	explicit BPropertyInfo(
		const property_info* properties = nullptr, const value_info* values = nullptr);
	~BPropertyInfo() override;
	BPropertyInfo(const BPropertyInfo&) = delete;
	BPropertyInfo& operator=(const BPropertyInfo&) = delete;

	// The first entry for the property whose commands hold the message's
	// code (checked only at index 0, the last specifier, where the command
	// applies) and whose specifiers hold the form; B_ERROR when none does.
	// When data is given, the entry's extra_data is stored there as uint32.
	int32 FindMatch(BMessage* message, int32 index, BMessage* specifier, int32 form,
		const char* property, void* data = nullptr) const;

	const property_info* Properties() const { return fProperties; }
	const value_info* Values() const { return fValues; }
	int32 CountProperties() const;
	int32 CountValues() const;

	// BFlattenable hooks
	bool IsFixedSize() const override { return false; }
	type_code TypeCode() const override;
	ssize_t FlattenedSize() const override;
	status_t Flatten(void* buffer, ssize_t size) const override;
	// B_BAD_TYPE for another type code, B_BAD_DATA for damaged bytes; the
	// object keeps its table on failure.
	status_t Unflatten(type_code code, const void* buffer, ssize_t size) override;

private:
	template <class Sink>
	void WriteTo(Sink& sink) const;

	const property_info* fProperties;
	const value_info* fValues;
	// What Unflatten made: the tables, each with its terminating entry,
	// and the strings they point at.
	std::vector<property_info> fOwnedProperties;
	std::vector<value_info> fOwnedValues;
	std::deque<std::string> fOwnedStrings;
};
