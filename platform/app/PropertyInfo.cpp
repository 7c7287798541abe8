/*
 * Searches a property table for a match, and converts property and value tables to and from a flat
 * byte form. WriteTo walks the tables for both FlattenedSize and Flatten, through a sink that
 * either counts or copies the bytes, so the two agree. Unflatten goes the other way: a
 * bounds-checked Reader fills local tables and strings, which replace the object's own only when
 * the whole input has been accepted. In memory, tables end at a null name and lists at a zero or
 * at their full length, so counts are found by scanning.
 */
#include "PropertyInfo.h"

#include <cstring>

#include "Message.h"
#include "TypeConstants.h"

namespace {

const char kMagic[4] = {'O', 'P', 'r', 'p'};
const uint32 kVersion = 1;
const int32 kListSize = 10;
const int32 kCompoundCount = 3;
const int32 kPairCount = 5;
// The least a property or a value can take in the flattened form, so that
// a count is checked against the bytes there before anything is reserved.
const size_t kMinPropertySize = 4 + 4 + 4 + 1 + 1 + 1 + 1;
// Name length, value, kind, usage length and extra_data make 20 bytes, so with 50 bytes left a
// count above 2 is refused.
const size_t kMinValueSize = 4 + 4 + 4 + 4 + 4;

// A list with all ten entries in use has no terminating zero, so the bound is tested before the
// entry is read.
int32 ListLength(const uint32* list)
{
	int32 length = 0;
	while (length < kListSize && list[length] != 0)
		length++;
	return length;
}

bool ListHolds(const uint32* list, uint32 value)
{
	int32 length = ListLength(list);
	for (int32 i = 0; i < length; i++) {
		if (list[i] == value)
			return true;
	}
	return false;
}

int32 PairCount(const compound_type& compound)
{
	int32 count = 0;
	while (count < kPairCount && compound.pairs[count].name != nullptr)
		count++;
	return count;
}

// A compound without a named pair ends the array, which is why ReadProperty refuses a pair count
// of 0: the compounds after it would be lost.
int32 CompoundCount(const property_info& property)
{
	int32 count = 0;
	while (count < kCompoundCount && PairCount(property.ctypes[count]) > 0)
		count++;
	return count;
}

class SizeSink {
public:
	void Bytes(const void* data, size_t size)
	{
		B_UNUSED(data);
		fSize += size;
	}
	size_t Size() const { return fSize; }

private:
	size_t fSize = 0;
};

// Does no bounds check of its own; the caller must have made sure that the buffer holds all that
// will be written.
class BufferSink {
public:
	explicit BufferSink(char* buffer) : fAt(buffer) {}
	void Bytes(const void* data, size_t size)
	{
		memcpy(fAt, data, size);
		fAt += size;
	}

private:
	char* fAt;
};

template <class Sink>
void PutUint8(Sink& sink, uint8 value)
{
	sink.Bytes(&value, 1);
}

// Shifting the bytes out, lowest first, makes the result independent of the host's byte order:
// 0x01020304 is written as 04 03 02 01.
template <class Sink>
void PutUint32(Sink& sink, uint32 value)
{
	uint8 bytes[4]
		= {(uint8)value, (uint8)(value >> 8), (uint8)(value >> 16), (uint8)(value >> 24)};
	sink.Bytes(bytes, sizeof(bytes));
}

template <class Sink>
void PutString(Sink& sink, const char* string)
{
	// A null string is written as length 0xFFFFFFFF and an empty one as length 0, so the two stay
	// distinct when read back.
	if (string == nullptr) {
		PutUint32(sink, (uint32)-1);
		return;
	}
	size_t length = strlen(string);
	PutUint32(sink, (uint32)length);
	sink.Bytes(string, length);
}

template <class Sink>
void PutList(Sink& sink, const uint32* list)
{
	int32 length = ListLength(list);
	PutUint8(sink, (uint8)length);
	for (int32 i = 0; i < length; i++)
		PutUint32(sink, list[i]);
}

// Reads the flattened form, refusing anything that runs past the end.
class Reader {
public:
	Reader(const void* data, size_t size) : fAt((const uint8*)data), fLeft(size) {}

	size_t Left() const { return fLeft; }

	bool Bytes(void* out, size_t size)
	{
		// Tested before anything moves, so a refused read leaves the position and the count of
		// bytes left as they were.
		if (size > fLeft)
			return false;
		memcpy(out, fAt, size);
		fAt += size;
		fLeft -= size;
		return true;
	}
	bool Uint8(uint8* value) { return Bytes(value, 1); }
	bool Uint32(uint32* value)
	{
		uint8 bytes[4];
		if (!Bytes(bytes, sizeof(bytes)))
			return false;
		*value = (uint32)bytes[0] | (uint32)bytes[1] << 8 | (uint32)bytes[2] << 16
			| (uint32)bytes[3] << 24;
		return true;
	}
	// Stores the string in strings and points at it; an absent string
	// gives null, and is refused when required.
	bool String(std::deque<std::string>& strings, const char** string, bool required)
	{
		uint32 length;
		if (!Uint32(&length))
			return false;
		if (length == (uint32)-1) {
			*string = nullptr;
			return !required;
		}
		// The length test comes first because it keeps memchr inside the buffer. A NUL within the
		// string would cut it short for users of the C pointer.
		if (length > fLeft || memchr(fAt, '\0', length) != nullptr)
			return false;
		// Adding at the end of a deque does not move its elements, so the c_str() pointers already
		// handed out stay valid. In a vector, growth could move short strings and leave those
		// pointers dangling.
		strings.emplace_back((const char*)fAt, length);
		fAt += length;
		fLeft -= length;
		*string = strings.back().c_str();
		return true;
	}
	// Writes only the entries present, so the caller's array must already be zero for the list to
	// end in the right place.
	bool List(uint32* list)
	{
		uint8 length;
		if (!Uint8(&length) || length > kListSize)
			return false;
		for (int32 i = 0; i < length; i++) {
			if (!Uint32(&list[i]) || list[i] == 0)
				return false;
		}
		return true;
	}

private:
	const uint8* fAt;
	size_t fLeft;
};

bool ReadProperty(Reader& in, std::deque<std::string>& strings, property_info* property)
{
	if (!in.String(strings, &property->name, true) || !in.String(strings, &property->usage, false)
		|| !in.Uint32(&property->extra_data) || !in.List(property->commands)
		|| !in.List(property->specifiers) || !in.List(property->types))
		return false;
	uint8 compounds;
	if (!in.Uint8(&compounds) || compounds > kCompoundCount)
		return false;
	for (int32 i = 0; i < compounds; i++) {
		uint8 pairs;
		if (!in.Uint8(&pairs) || pairs == 0 || pairs > kPairCount)
			return false;
		for (int32 j = 0; j < pairs; j++) {
			compound_type::field_pair& pair = property->ctypes[i].pairs[j];
			if (!in.String(strings, &pair.name, true) || !in.Uint32(&pair.type) || pair.type == 0)
				return false;
		}
	}
	return true;
}

// The kind is read as a plain number and checked before the cast, so that value->kind only
// receives one of the two enumerators.
bool ReadValue(Reader& in, std::deque<std::string>& strings, value_info* value)
{
	uint32 kind;
	if (!in.String(strings, &value->name, true) || !in.Uint32(&value->value) || !in.Uint32(&kind)
		|| (kind != B_COMMAND_KIND && kind != B_TYPE_CODE_KIND)
		|| !in.String(strings, &value->usage, false) || !in.Uint32(&value->extra_data))
		return false;
	value->kind = (value_kind)kind;
	return true;
}

} // namespace

BPropertyInfo::BPropertyInfo(const property_info* properties, const value_info* values)
	: fProperties(properties), fValues(values)
{
}

BPropertyInfo::~BPropertyInfo() = default;

int32 BPropertyInfo::FindMatch(BMessage* message, int32 index, BMessage* specifier, int32 form,
	const char* property, void* data) const
{
	B_UNUSED(specifier);
	if (property == nullptr || fProperties == nullptr)
		return B_ERROR;
	// A name may have several entries, so a mismatch in command or form moves on to the next one.
	// If entry 0 lists only B_GET_PROPERTY and entry 1, of the same name, B_SET_PROPERTY, a set
	// message at index 0 passes over the first and gets 1, provided the form fits.
	for (int32 i = 0; fProperties[i].name != nullptr; i++) {
		const property_info& entry = fProperties[i];
		if (strcmp(entry.name, property) != 0)
			continue;
		// At index 0 a null message matches only entries with an empty command list.
		if (index == 0 && ListLength(entry.commands) > 0
			&& (message == nullptr || !ListHolds(entry.commands, message->what)))
			continue;
		if (ListLength(entry.specifiers) > 0 && !ListHolds(entry.specifiers, (uint32)form))
			continue;
		// Copied as bytes, so data needs no particular alignment, only room for a uint32.
		if (data != nullptr)
			memcpy(data, &entry.extra_data, sizeof(entry.extra_data));
		return i;
	}
	return B_ERROR;
}

int32 BPropertyInfo::CountProperties() const
{
	int32 count = 0;
	while (fProperties != nullptr && fProperties[count].name != nullptr)
		count++;
	return count;
}

int32 BPropertyInfo::CountValues() const
{
	int32 count = 0;
	while (fValues != nullptr && fValues[count].name != nullptr)
		count++;
	return count;
}

type_code BPropertyInfo::TypeCode() const
{
	return B_PROPERTY_INFO_TYPE;
}

// The order of the calls here is the format: ReadProperty, ReadValue and Unflatten read the fields
// in the same order, so a change in one needs the same change in the other, and a new kVersion.
template <class Sink>
void BPropertyInfo::WriteTo(Sink& sink) const
{
	sink.Bytes(kMagic, sizeof(kMagic));
	PutUint32(sink, kVersion);
	int32 properties = CountProperties();
	PutUint32(sink, (uint32)properties);
	for (int32 i = 0; i < properties; i++) {
		const property_info& property = fProperties[i];
		PutString(sink, property.name);
		PutString(sink, property.usage);
		PutUint32(sink, property.extra_data);
		PutList(sink, property.commands);
		PutList(sink, property.specifiers);
		PutList(sink, property.types);
		int32 compounds = CompoundCount(property);
		PutUint8(sink, (uint8)compounds);
		for (int32 j = 0; j < compounds; j++) {
			const compound_type& compound = property.ctypes[j];
			int32 pairs = PairCount(compound);
			PutUint8(sink, (uint8)pairs);
			for (int32 k = 0; k < pairs; k++) {
				PutString(sink, compound.pairs[k].name);
				PutUint32(sink, compound.pairs[k].type);
			}
		}
	}
	int32 values = CountValues();
	PutUint32(sink, (uint32)values);
	for (int32 i = 0; i < values; i++) {
		const value_info& value = fValues[i];
		PutString(sink, value.name);
		PutUint32(sink, value.value);
		PutUint32(sink, (uint32)value.kind);
		PutString(sink, value.usage);
		PutUint32(sink, value.extra_data);
	}
}

ssize_t BPropertyInfo::FlattenedSize() const
{
	SizeSink sink;
	WriteTo(sink);
	return (ssize_t)sink.Size();
}

status_t BPropertyInfo::Flatten(void* buffer, ssize_t size) const
{
	if (buffer == nullptr)
		return B_BAD_VALUE;
	if (size < FlattenedSize())
		return B_BUFFER_OVERFLOW;
	BufferSink sink((char*)buffer);
	WriteTo(sink);
	return B_OK;
}

status_t BPropertyInfo::Unflatten(type_code code, const void* buffer, ssize_t size)
{
	if (!AllowsTypeCode(code))
		return B_BAD_TYPE;
	if (buffer == nullptr || size < 0)
		return B_BAD_VALUE;

	Reader in(buffer, (size_t)size);
	char magic[sizeof(kMagic)];
	uint32 version;
	uint32 propertyCount;
	// A property takes at least 16 bytes, so with 40 bytes left a count above 2 is refused before
	// the vector below is sized.
	if (!in.Bytes(magic, sizeof(magic)) || memcmp(magic, kMagic, sizeof(kMagic)) != 0
		|| !in.Uint32(&version) || version != kVersion || !in.Uint32(&propertyCount)
		|| propertyCount > in.Left() / kMinPropertySize)
		return B_BAD_DATA;

	std::deque<std::string> strings;
	// Value-initialised, so every list and the terminating entry are zero.
	std::vector<property_info> properties(propertyCount + 1, property_info{});
	for (uint32 i = 0; i < propertyCount; i++) {
		if (!ReadProperty(in, strings, &properties[i]))
			return B_BAD_DATA;
	}
	uint32 valueCount;
	if (!in.Uint32(&valueCount) || valueCount > in.Left() / kMinValueSize)
		return B_BAD_DATA;
	std::vector<value_info> values;
	// Without values the vector stays empty and fValues becomes null, which CountValues takes as
	// zero entries.
	if (valueCount > 0)
		values.assign(valueCount + 1, value_info{});
	for (uint32 i = 0; i < valueCount; i++) {
		if (!ReadValue(in, strings, &values[i]))
			return B_BAD_DATA;
	}
	// One table has one flattened form: nothing may follow it.
	if (in.Left() != 0)
		return B_BAD_DATA;

	// Nothing can fail from here on, so the object changes as a whole or not at all. Swapping the
	// containers keeps their elements in place, so the name and usage pointers still lead into the
	// strings. The tables owned before are freed on return, and pointers into them obtained from
	// Properties() or Values() end with them.
	fOwnedStrings.swap(strings);
	fOwnedProperties.swap(properties);
	fOwnedValues.swap(values);
	fProperties = fOwnedProperties.data();
	fValues = fOwnedValues.empty() ? nullptr : fOwnedValues.data();
	return B_OK;
}
