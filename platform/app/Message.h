#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OS.h"
#include "SupportDefs.h"
#include "TypeConstants.h"

class BDataIO;
class BFlattenable;
class BHandler;
class BMessenger;
class BPoint;
class BRect;
class BString;
struct entry_ref;

namespace BPrivate {
class MessageFormat;
class MessageReader;
class ReplySlot;
} // namespace BPrivate

// BMessage: a 32-bit code with named, typed fields of one or more items
// each. A value type that owns its data (strings, nested messages and refs
// are copied in and out); not thread-safe, one thread uses it at a time.
// Pointers handed out by FindData and FindString stay valid until the
// message changes.
//
// A message posted to a looper also carries where it goes and who waits
// for its answer (ReturnAddress, SendReply). That belongs to the posted
// message alone: a copy is a new message that goes nowhere, and a message
// that a sender waits for answers B_NO_REPLY when it is deleted unanswered.
//
// Scripting: a stack of specifier messages ("specifiers"), each naming a
// "property" and a form (its what), resolved from the last added down.
class BMessage {
public:
	// How deep messages may nest inside one another.
	static constexpr int32 kMaxDepth = 32;
	static constexpr size_t kMaxNameLength = 255;

	BMessage() = default;
	explicit BMessage(uint32 what) : what(what) {}
	BMessage(const BMessage& other) = default;
	BMessage(BMessage&& other) = default;
	BMessage& operator=(const BMessage& other) = default;
	BMessage& operator=(BMessage&& other) = default;
	~BMessage();

	// The field's type and item count; B_NAME_NOT_FOUND when it is missing.
	// Either output may be null.
	status_t GetInfo(const char* name, type_code* type, int32* count) const;
	// Fields of a type, or of every type for B_ANY_TYPE.
	int32 CountNames(type_code type) const;
	status_t RemoveName(const char* name);
	// Removes every field; what stays.
	void MakeEmpty();
	bool IsEmpty() const { return fFields.empty(); }

	// Each Add appends an item to the field, creating it with the item's
	// type; B_BAD_TYPE when the field holds another type, B_BAD_VALUE for a
	// null, empty or overlong name or a malformed item.
	status_t AddBool(const char* name, bool value);
	status_t AddInt32(const char* name, int32 value);
	status_t AddInt64(const char* name, int64 value);
	status_t AddFloat(const char* name, float value);
	status_t AddPoint(const char* name, BPoint point);
	status_t AddRect(const char* name, BRect rect);
	status_t AddString(const char* name, const char* string);
	status_t AddString(const char* name, const BString& string);
	// Records the ref's directory path, when the storage kit knows it, so
	// that the ref can be resolved again after unflattening in another
	// process.
	status_t AddRef(const char* name, const entry_ref* ref);
	status_t AddMessage(const char* name, const BMessage* message);
	// Never flattened: a pointer only means something in this process.
	status_t AddPointer(const char* name, const void* pointer);
	// The object's flattened form, as an item of its type code.
	status_t AddFlat(const char* name, const BFlattenable* object);
	// Fixed-size types take exactly their size; a string must end in its
	// NUL and a message or ref must be in its flattened form.
	status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes);

	// Each Find gives item index of the field: B_NAME_NOT_FOUND for a
	// missing field, B_BAD_TYPE for a field of another type, B_BAD_INDEX
	// past the last item, B_BAD_VALUE for a null output. On failure the
	// output is left as it was.
	status_t FindBool(const char* name, bool* value) const { return FindBool(name, 0, value); }
	status_t FindBool(const char* name, int32 index, bool* value) const;
	status_t FindInt32(const char* name, int32* value) const { return FindInt32(name, 0, value); }
	status_t FindInt32(const char* name, int32 index, int32* value) const;
	status_t FindInt64(const char* name, int64* value) const { return FindInt64(name, 0, value); }
	status_t FindInt64(const char* name, int32 index, int64* value) const;
	status_t FindFloat(const char* name, float* value) const { return FindFloat(name, 0, value); }
	status_t FindFloat(const char* name, int32 index, float* value) const;
	status_t FindPoint(const char* name, BPoint* point) const { return FindPoint(name, 0, point); }
	status_t FindPoint(const char* name, int32 index, BPoint* point) const;
	status_t FindRect(const char* name, BRect* rect) const { return FindRect(name, 0, rect); }
	status_t FindRect(const char* name, int32 index, BRect* rect) const;
	status_t FindString(const char* name, const char** string) const
	{
		return FindString(name, 0, string);
	}
	status_t FindString(const char* name, int32 index, const char** string) const;
	status_t FindString(const char* name, BString* string) const
	{
		return FindString(name, 0, string);
	}
	status_t FindString(const char* name, int32 index, BString* string) const;
	status_t FindRef(const char* name, entry_ref* ref) const { return FindRef(name, 0, ref); }
	status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
	status_t FindMessage(const char* name, BMessage* message) const
	{
		return FindMessage(name, 0, message);
	}
	status_t FindMessage(const char* name, int32 index, BMessage* message) const;
	status_t FindPointer(const char* name, void** pointer) const
	{
		return FindPointer(name, 0, pointer);
	}
	status_t FindPointer(const char* name, int32 index, void** pointer) const;
	// Unflattens the item into the object: B_BAD_TYPE when the object does
	// not take the field's type, else the object's own Unflatten result.
	status_t FindFlat(const char* name, BFlattenable* object) const
	{
		return FindFlat(name, 0, object);
	}
	status_t FindFlat(const char* name, int32 index, BFlattenable* object) const;
	// The item's bytes in their flattened form; B_ANY_TYPE matches any field.
	status_t FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const
	{
		return FindData(name, type, 0, data, numBytes);
	}
	status_t FindData(
		const char* name, type_code type, int32 index, const void** data, ssize_t* numBytes) const;

	bool HasData(const char* name, type_code type, int32 index = 0) const;
	bool HasBool(const char* name, int32 index = 0) const
	{
		return HasData(name, B_BOOL_TYPE, index);
	}
	bool HasInt32(const char* name, int32 index = 0) const
	{
		return HasData(name, B_INT32_TYPE, index);
	}
	bool HasInt64(const char* name, int32 index = 0) const
	{
		return HasData(name, B_INT64_TYPE, index);
	}
	bool HasFloat(const char* name, int32 index = 0) const
	{
		return HasData(name, B_FLOAT_TYPE, index);
	}
	bool HasString(const char* name, int32 index = 0) const
	{
		return HasData(name, B_STRING_TYPE, index);
	}
	bool HasRef(const char* name, int32 index = 0) const
	{
		return HasData(name, B_REF_TYPE, index);
	}
	bool HasMessage(const char* name, int32 index = 0) const
	{
		return HasData(name, B_MESSAGE_TYPE, index);
	}

	// Scripting. Each added specifier becomes the current one. A
	// specifier names its property in "property"; the first form makes a
	// B_DIRECT_SPECIFIER.
	status_t AddSpecifier(const char* property);
	status_t AddSpecifier(const BMessage* specifier);
	// The current specifier: its place in the stack, a copy of it, its form
	// and its property (pointing into this message, valid until it
	// changes); each output may be null. B_BAD_SCRIPT_SYNTAX when none is
	// left or it names no property.
	status_t GetCurrentSpecifier(int32* index, BMessage* specifier = nullptr, int32* what = nullptr,
		const char** property = nullptr) const;
	// Moves to the specifier below; B_BAD_VALUE when none is left.
	status_t PopSpecifier();
	// Whether a specifier is left to resolve.
	bool HasSpecifiers() const { return fCurrentSpecifier >= 0; }

	// Delivery. Every message comes from this process, and none is dropped
	// (there is no drag and drop).
	bool WasDropped() const { return false; }
	bool IsSourceRemote() const { return false; }
	// Whether a sender waits for the answer to this message.
	bool IsSourceWaiting() const;
	// Where replies go when the sender named a handler for them; invalid
	// otherwise (also when a sender waits: SendReply reaches it).
	BMessenger ReturnAddress() const;
	// Answers the waiting sender with a copy (only the first answer counts:
	// B_DUPLICATE_REPLY after it), or sends a copy to the return address,
	// and then replies to that copy go to replyTo. B_BAD_PORT_ID when the
	// message has nowhere to answer to.
	status_t SendReply(uint32 command, BHandler* replyTo = nullptr);
	status_t SendReply(
		BMessage* reply, BHandler* replyTo = nullptr, bigtime_t timeout = B_INFINITE_TIMEOUT);

	// The flattened form is laid out in MessageFormat.h.
	ssize_t FlattenedSize() const;
	// B_BAD_VALUE for a null buffer, B_BUFFER_OVERFLOW when size is below
	// FlattenedSize().
	status_t Flatten(char* buffer, ssize_t size) const;
	// Writes in large blocks; size, when given, receives the bytes written.
	status_t Flatten(BDataIO* stream, ssize_t* size = nullptr) const;

	// Each Unflatten replaces the message by the one flattened at the start
	// of its input and enters the directory hints of its refs in the
	// storage kit's table. Damaged, truncated or absurd input gives
	// B_BAD_DATA (a read error its own code) and leaves the message empty.
	// This form trusts the buffer to hold a whole message: use the bounded
	// form for data from outside.
	status_t Unflatten(const char* buffer);
	status_t Unflatten(const char* buffer, size_t size);
	// Reads no further than the message's end from a plain stream; from a
	// BPositionIO it reads ahead in large blocks and seeks back to the end.
	status_t Unflatten(BDataIO* stream);

	// Reads the message at the start of the stream as Unflatten(stream)
	// does but keeps none of it: each item of the ref field `name` goes to
	// take as it is read, and every other field is passed over without
	// its items being read into memory (a BPositionIO seeks past them),
	// only their lengths checked. So what it costs follows the refs taken,
	// whatever the data claims. take's status other than B_OK ends the
	// reading with that status. take gets each ref's parts (the name may be
	// null, else it has nameLength bytes), so that a caller that keeps refs
	// copies each name once.
	// reserve, when given, hears before the first ref how many the field
	// holds, as far as the bytes left in a BPositionIO back its claim (0
	// from a plain stream), so that a caller keeping them all allocates
	// once.
	typedef std::function<status_t(
		int32 device, int64 directory, const char* name, size_t nameLength)>
		RefFunction;
	typedef std::function<void(size_t count)> ReserveFunction;
	static status_t ReadRefs(BDataIO* stream, const char* name, const RefFunction& take,
		const ReserveFunction& reserve = nullptr);
	// Its counterpart: writes to the stream, in blocks of a fixed size,
	// what Flatten() would of a message (what 0) whose only field is the
	// ref field `name`, made by AddRef of each of count refs in turn, so
	// that a long list is written without a message ever holding it. A ref
	// that AddRef refuses is left out, and with none left the message has
	// no field. refAt gives the ref at an index and is asked twice for each
	// (a count goes before the items), so the list must not change
	// meanwhile. B_BAD_VALUE for a null stream or a name AddRef refuses.
	typedef std::function<const entry_ref*(int32 index)> RefAtFunction;
	static status_t WriteRefs(
		BDataIO* stream, const char* name, int32 count, const RefAtFunction& refAt);

	uint32 what = 0;

private:
	friend class BApplication;
	friend class BLooper;
	friend class BMessenger;
	friend class BPrivate::MessageFormat;
	friend class BPrivate::MessageReader;

	// Where a posted message goes and where its answer goes.
	struct Delivery {
		Delivery() = default;
		// A copy is a new message: it goes nowhere and nobody waits for it.
		Delivery(const Delivery&) {}
		Delivery& operator=(const Delivery&) { return *this; }

		// The target handler's token, or one of the kit's special targets.
		int32 target = 0;
		int32 replyPort = -1;
		int32 replyToken = 0;
		BHandler* replyHandler = nullptr;
		std::shared_ptr<BPrivate::ReplySlot> waiter;
	};

	// Replies to this message go to the handler (none for null).
	void SetReturnAddress(BHandler* handler);

	struct Field {
		std::string name;
		type_code type = 0;
		// Bytes of each item of a fixed-size type, 0 for the others.
		size_t itemSize = 0;
		int32 count = 0;
		// The items exactly as flattened.
		std::vector<char> data;
		// Variable-size types: where each item's bytes start in data.
		std::vector<size_t> offsets;
	};

	const Field* FindField(const char* name) const;
	status_t FindItem(
		const char* name, type_code type, int32 index, const char** data, size_t* size) const;
	// Hands the item's bytes to read once there is an output for them:
	// B_BAD_VALUE for a null output, else FindItem's status or read's.
	template <class Output, class Read>
	status_t ReadItem(
		const char* name, type_code type, int32 index, Output* output, Read read) const;
	status_t FindFixed(
		const char* name, type_code type, int32 index, void* value, size_t size) const;
	// Makes room for one more item of size bytes; item receives where it
	// starts in the field's data, which may move on the next change.
	status_t NewItem(const char* name, type_code type, size_t size, Field** field, size_t* item);
	// Copies the item in, even from this message's own storage.
	status_t AddItem(const char* name, type_code type, const void* data, size_t size);
	// Becomes the message read, or an empty one when the reading failed,
	// with its last specifier the current one.
	status_t SetUnflattened(status_t status, BMessage* message);

	std::vector<Field> fFields;
	// The current specifier's item in "specifiers", -1 for none. Not
	// flattened: an unflattened message starts at its last specifier.
	int32 fCurrentSpecifier = -1;
	Delivery fDelivery;
	// Levels of messages nested inside this one (an upper bound once a
	// field is removed), so that AddMessage never builds a message that
	// Unflatten would refuse.
	int32 fDepth = 0;
};
