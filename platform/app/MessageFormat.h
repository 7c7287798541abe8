#pragma once

// The flattened form of a BMessage. Every number is little-endian; there is
// no padding.
//
//   message:  "OMsg"            4 bytes, the magic
//             version  uint32   1
//             what     uint32
//             fields   uint32   number of fields that follow
//             field... in the order they were first added
//   field:    type     uint32   type code
//             length   uint32   bytes of the name, 1..255
//             name              the name's bytes, no terminator, no NUL inside
//             count    uint32   items, 1..2^31-1
//             item...
//   item:     fixed-size types (bool, char, int8..int64 and their unsigned
//             forms, float, double, point, rect, rgb colour) are packed one
//             after another, each its type's size; every other type is a
//             uint32 byte length followed by that many bytes:
//             string   the bytes and a terminating NUL
//             message  a whole flattened message, nested at most kMaxDepth
//                      levels deep
//             ref      device int32, directory int64,
//                      name length int32 (-1: no name), the name and a NUL,
//                      hint length int32 (-1: no hint), the hint and a NUL;
//                      the hint is the absolute path the directory had when
//                      the ref was added, and the name holds no '/'
//             other    raw bytes, kept as they are
//
// A field never has zero items and two fields never share a name, so a
// message has exactly one flattened form. Pointer fields mean nothing
// outside the process: the writer leaves them out and the reader refuses
// them.

#include <cstring>
#include <string>

#include "Message.h"

namespace BPrivate {

// The byte length in front of each item of a variable-size type.
constexpr size_t kLengthSize = 4;

template <typename T>
T Get(const char* from)
{
	T value;
	memcpy(&value, from, sizeof value);
	return value;
}

template <typename T>
char* Put(char* to, T value)
{
	memcpy(to, &value, sizeof value);
	return to + sizeof value;
}

// The flattened form's writer and its reader (which checks every length and
// count against the bytes that are really there), and the encodings of the
// items that BMessage keeps in memory in that same form, so that flattening
// copies whole fields. Private to the app kit; BMessage's flattening calls
// are its users. No state: each call stands alone on the caller's thread.
class MessageFormat {
public:
	// The size of each item of a fixed-size type, 0 for the others.
	static size_t FixedSize(type_code type);
	// Whether an item's bytes are well formed for its type (a nested
	// message is read in full; nested receives the levels it adds).
	static status_t CheckItem(type_code type, const char* data, size_t size, int32* nested);

	// Whether a ref can go into a ref item: AddRef's rule.
	static bool IsAddableRef(const entry_ref* ref);
	// The hint of a ref item in the directory: the path the storage kit
	// knows for it, read into path, or null when there is none or it cannot
	// be a hint.
	static const std::string* FindRefHint(int32 device, int64 directory, std::string* path);
	// A ref item of a ref whose name the message has checked, with the
	// hint or without it (null): its size, and its bytes written at to.
	static size_t RefSize(const entry_ref& ref, const std::string* hint);
	static void PutRef(char* to, const entry_ref& ref, const std::string* hint);
	// The ref of an item checked when it came in.
	static status_t GetRef(const char* data, size_t size, entry_ref* ref);

	// A flattened message's what, and the first item of one of its string
	// fields in place (null when there is none), without reading it whole.
	static uint32 What(const char* flattened) { return Get<uint32>(flattened + 8); }
	static const char* FindString(const char* flattened, size_t size, const char* name);

	static size_t FlattenedSize(const BMessage& message);
	// Into a buffer that FlattenedSize() bytes fit in.
	static void Write(const BMessage& message, char* buffer);
	// In large blocks; written receives the bytes written, also on failure.
	static status_t Write(const BMessage& message, BDataIO* stream, ssize_t* written);

	// Each Read gives the message flattened at the start of its input to
	// into, which is left as it was on failure, and enters the directory
	// hints of its refs in the storage kit's table. From a BPositionIO it
	// reads ahead and seeks back to the message's end.
	static status_t Read(const char* buffer, size_t size, BMessage* into);
	static status_t Read(BDataIO* stream, BMessage* into);
	// BMessage::ReadRefs and BMessage::WriteRefs.
	static status_t ReadRefs(BDataIO* stream, const char* name, const BMessage::RefFunction& take,
		const BMessage::ReserveFunction& reserve);
	static status_t WriteRefs(
		BDataIO* stream, const char* name, int32 count, const BMessage::RefAtFunction& refAt);

private:
	template <class Sink>
	static status_t WriteTo(const BMessage& message, Sink& sink);
};

} // namespace BPrivate
