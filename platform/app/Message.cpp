/*
 * Keeps a message's named fields, each a run of items of one type in a single byte buffer, and
 * turns them to and from flat form through MessageFormat. New items get their room from NewItem,
 * after its checks, and lookups by index end in FindItem, so the buffer layout is known to those
 * two. Nested messages are stored flattened, with fDepth bounding how deep they go. Scripting
 * specifiers are such nested messages in one field, and fCurrentSpecifier is the index of the one
 * in force, or -1. Replies go to a waiting sender's slot if the message has one, otherwise to the
 * reply address recorded in fDelivery.
 */
#include "Message.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>

#include "AppDefs.h"
#include "Flattenable.h"
#include "Handler.h"
#include "Looper.h"
#include "LooperPort.h"
#include "MessageFormat.h"
#include "Messenger.h"
#include "Point.h"
#include "Rect.h"
#include "ReplySlot.h"
#include "StorageDefs.h"
#include "String.h"

// A point or rectangle item is its floats in order, so the value is copied
// in and out as it is.
static_assert(sizeof(BPoint) == 2 * sizeof(float) && std::is_trivially_copyable_v<BPoint>);
static_assert(sizeof(BRect) == 4 * sizeof(float) && std::is_trivially_copyable_v<BRect>);

using BPrivate::Get;
using BPrivate::kLengthSize;
using BPrivate::MessageFormat;
using BPrivate::Put;

namespace {

// Where scripting keeps its specifier stack, and what a specifier names.
const char kSpecifiersField[] = "specifiers";
const char kPropertyField[] = "property";

} // namespace

// The common path of the finders: "read" runs only after the output pointer and the lookup have
// passed, so a failed lookup leaves the output untouched. The bytes it is given lie in the field's
// own buffer.
template <class Output, class Read>
status_t BMessage::ReadItem(
	const char* name, type_code type, int32 index, Output* output, Read read) const
{
	if (output == nullptr)
		return B_BAD_VALUE;
	const char* data;
	size_t size;
	const status_t status = FindItem(name, type, index, &data, &size);
	if (status != B_OK)
		return status;
	return read(data, size);
}

// A sender still blocked on this message is released with B_NO_REPLY; without that, deleting an
// unanswered message would leave it waiting for an answer nobody can give any more.
BMessage::~BMessage()
{
	if (IsSourceWaiting()) {
		BMessage noReply(B_NO_REPLY);
		SendReply(&noReply);
	}
}

// The delivery details stay, so a message that has been emptied can still be replied to.
void BMessage::MakeEmpty()
{
	fFields.clear();
	fDepth = 0;
	fCurrentSpecifier = -1;
}

status_t BMessage::GetInfo(const char* name, type_code* type, int32* count) const
{
	if (name == nullptr)
		return B_BAD_VALUE;
	const Field* field = FindField(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (type != nullptr)
		*type = field->type;
	if (count != nullptr)
		*count = field->count;
	return B_OK;
}

int32 BMessage::CountNames(type_code type) const
{
	return (int32)std::count_if(fFields.begin(), fFields.end(), [type](const Field& field) {
		return type == B_ANY_TYPE || field.type == type;
	});
}

// fDepth is not lowered when a nested message goes, so it is an upper bound on the nesting rather
// than an exact figure.
status_t BMessage::RemoveName(const char* name)
{
	if (name == nullptr)
		return B_BAD_VALUE;
	const Field* field = FindField(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	// The index would otherwise point into a stack that is gone. This has to come before the
	// erase, which invalidates "field".
	if (field->name == kSpecifiersField)
		fCurrentSpecifier = -1;
	// "field" points into fFields, so its distance from the start is its index.
	fFields.erase(fFields.begin() + (field - fFields.data()));
	return B_OK;
}

status_t BMessage::AddBool(const char* name, bool value)
{
	// Stored as exactly one byte, 0 or 1, whatever size the compiler gives bool.
	uint8 byte = value ? 1 : 0;
	return AddItem(name, B_BOOL_TYPE, &byte, sizeof byte);
}

status_t BMessage::AddInt32(const char* name, int32 value)
{
	return AddItem(name, B_INT32_TYPE, &value, sizeof value);
}

status_t BMessage::AddInt64(const char* name, int64 value)
{
	return AddItem(name, B_INT64_TYPE, &value, sizeof value);
}

status_t BMessage::AddFloat(const char* name, float value)
{
	return AddItem(name, B_FLOAT_TYPE, &value, sizeof value);
}

status_t BMessage::AddPoint(const char* name, BPoint point)
{
	return AddItem(name, B_POINT_TYPE, &point, sizeof point);
}

status_t BMessage::AddRect(const char* name, BRect rect)
{
	return AddItem(name, B_RECT_TYPE, &rect, sizeof rect);
}

status_t BMessage::AddString(const char* name, const char* string)
{
	if (string == nullptr)
		return B_BAD_VALUE;
	// The terminating NUL is part of the item, so "ab" takes 3 bytes; FindString can then hand out
	// the stored bytes as a C string.
	return AddItem(name, B_STRING_TYPE, string, strlen(string) + 1);
}

status_t BMessage::AddString(const char* name, const BString& string)
{
	// A BString may hold a NUL; the item ends at the first one, as its
	// readers see it.
	return AddString(name, string.String());
}

status_t BMessage::AddRef(const char* name, const entry_ref* ref)
{
	if (!MessageFormat::IsAddableRef(ref))
		return B_BAD_VALUE;
	// Must live until PutRef is done, as the hint may point to it.
	std::string path;
	const std::string* hint = MessageFormat::FindRefHint(ref->device, ref->directory, &path);
	Field* field;
	size_t offset;
	status_t status
		= NewItem(name, B_REF_TYPE, MessageFormat::RefSize(*ref, hint), &field, &offset);
	if (status != B_OK)
		return status;
	// NewItem made room for exactly RefSize bytes, so the same ref and hint must be used for
	// measuring and for writing.
	MessageFormat::PutRef(field->data.data() + offset, *ref, hint);
	return B_OK;
}

status_t BMessage::AddMessage(const char* name, const BMessage* message)
{
	// The nested message adds a level of its own: one with fDepth 0 counts as 1 here. The limit is
	// checked before anything is added.
	if (message == nullptr || message->fDepth + 1 > kMaxDepth)
		return B_BAD_VALUE;
	// Adding a message to itself needs a copy: NewItem would change the message between measuring
	// and flattening it, and it would no longer fit the room made for it.
	if (message == this) {
		BMessage copy(*this);
		return AddMessage(name, &copy);
	}
	ssize_t size = message->FlattenedSize();
	Field* field;
	size_t offset;
	status_t status = NewItem(name, B_MESSAGE_TYPE, (size_t)size, &field, &offset);
	if (status != B_OK)
		return status;
	message->Flatten(field->data.data() + offset, size);
	// With fDepth 1 here and 2 in the added message, the result is max(1, 3) = 3.
	fDepth = std::max(fDepth, message->fDepth + 1);
	return B_OK;
}

status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes)
{
	if (numBytes < 0 || (data == nullptr && numBytes > 0))
		return B_BAD_VALUE;
	int32 nested = 0;
	// Items of a fixed size need only the size check in NewItem. Others have a content that must
	// be well formed, so they are examined before anything is stored; "nested" stays 0 when this
	// check is not made.
	if (MessageFormat::FixedSize(type) == 0
		&& MessageFormat::CheckItem(type, static_cast<const char*>(data), (size_t)numBytes, &nested)
			!= B_OK) {
		return B_BAD_VALUE;
	}
	const status_t status = AddItem(name, type, data, (size_t)numBytes);
	if (status != B_OK)
		return status;
	fDepth = std::max(fDepth, nested);
	return B_OK;
}

status_t BMessage::FindBool(const char* name, int32 index, bool* value) const
{
	// Compares with zero instead of copying the byte into a bool, so a stored byte of 2 also reads
	// as true.
	return ReadItem(name, B_BOOL_TYPE, index, value, [value](const char* data, size_t) {
		*value = *data != 0;
		return B_OK;
	});
}

status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const
{
	return FindFixed(name, B_INT32_TYPE, index, value, sizeof *value);
}

status_t BMessage::FindInt64(const char* name, int32 index, int64* value) const
{
	return FindFixed(name, B_INT64_TYPE, index, value, sizeof *value);
}

status_t BMessage::FindFloat(const char* name, int32 index, float* value) const
{
	return FindFixed(name, B_FLOAT_TYPE, index, value, sizeof *value);
}

status_t BMessage::FindPoint(const char* name, int32 index, BPoint* point) const
{
	return FindFixed(name, B_POINT_TYPE, index, point, sizeof *point);
}

status_t BMessage::FindRect(const char* name, int32 index, BRect* rect) const
{
	return FindFixed(name, B_RECT_TYPE, index, rect, sizeof *rect);
}

// The string is not copied: the pointer leads into the message and holds only as long as that
// field is neither changed nor removed.
status_t BMessage::FindString(const char* name, int32 index, const char** string) const
{
	return ReadItem(name, B_STRING_TYPE, index, string, [string](const char* data, size_t) {
		*string = data;
		return B_OK;
	});
}

status_t BMessage::FindString(const char* name, int32 index, BString* string) const
{
	// Checked here because the inner call gets the address of a local, which is never null.
	if (string == nullptr)
		return B_BAD_VALUE;
	const char* data;
	const status_t status = FindString(name, index, &data);
	if (status != B_OK)
		return status;
	string->SetTo(data);
	return B_OK;
}

status_t BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const
{
	return ReadItem(name, B_REF_TYPE, index, ref, [ref](const char* data, size_t size) {
		return MessageFormat::GetRef(data, size, ref);
	});
}

status_t BMessage::FindMessage(const char* name, int32 index, BMessage* message) const
{
	// The item is parsed anew from its flat form, so besides the lookup errors the parser's own
	// can come back.
	return ReadItem(name, B_MESSAGE_TYPE, index, message, [message](const char* data, size_t size) {
		return MessageFormat::Read(data, size, message);
	});
}

// Lends out the stored bytes, valid until the field changes. For items of varying size, numBytes
// does not count the length kept in front of them. A type of B_ANY_TYPE accepts whatever the field
// holds.
status_t BMessage::FindData(
	const char* name, type_code type, int32 index, const void** data, ssize_t* numBytes) const
{
	return ReadItem(name, type, index, data, [data, numBytes](const char* item, size_t size) {
		*data = item;
		if (numBytes != nullptr)
			*numBytes = (ssize_t)size;
		return B_OK;
	});
}

bool BMessage::HasData(const char* name, type_code type, int32 index) const
{
	const char* data;
	size_t size;
	return FindItem(name, type, index, &data, &size) == B_OK;
}

ssize_t BMessage::FlattenedSize() const
{
	return (ssize_t)MessageFormat::FlattenedSize(*this);
}

status_t BMessage::Flatten(char* buffer, ssize_t size) const
{
	if (buffer == nullptr)
		return B_BAD_VALUE;
	// A larger buffer is fine; with a smaller one nothing is written.
	if (size < FlattenedSize())
		return B_BUFFER_OVERFLOW;
	MessageFormat::Write(*this, buffer);
	return B_OK;
}

status_t BMessage::Flatten(BDataIO* stream, ssize_t* size) const
{
	if (stream == nullptr)
		return B_BAD_VALUE;
	return MessageFormat::Write(*this, stream, size);
}

status_t BMessage::Unflatten(const char* buffer)
{
	// No bound is known here, so the caller must pass a complete flattened message; where the
	// length is known, the other form keeps the reader within it.
	return Unflatten(buffer, SIZE_MAX);
}

status_t BMessage::Unflatten(const char* buffer, size_t size)
{
	// Read into a separate message, so that input which fails halfway never leaves part of itself
	// in this one.
	BMessage message;
	return SetUnflattened(
		buffer != nullptr ? MessageFormat::Read(buffer, size, &message) : B_BAD_VALUE, &message);
}

status_t BMessage::ReadRefs(
	BDataIO* stream, const char* name, const RefFunction& take, const ReserveFunction& reserve)
{
	if (stream == nullptr || name == nullptr)
		return B_BAD_VALUE;
	return MessageFormat::ReadRefs(stream, name, take, reserve);
}

status_t BMessage::WriteRefs(
	BDataIO* stream, const char* name, int32 count, const RefAtFunction& refAt)
{
	// The same limits on a name as in NewItem, since no field is made here that would check them.
	if (stream == nullptr || name == nullptr || name[0] == '\0' || strlen(name) > kMaxNameLength)
		return B_BAD_VALUE;
	return MessageFormat::WriteRefs(stream, name, count, refAt);
}

status_t BMessage::Unflatten(BDataIO* stream)
{
	BMessage message;
	return SetUnflattened(
		stream != nullptr ? MessageFormat::Read(stream, &message) : B_BAD_VALUE, &message);
}

// A linear search. A name occurs once at most among added fields, because NewItem extends a field
// that exists. The pointer is into fFields and does not survive adding or removing a field.
const BMessage::Field* BMessage::FindField(const char* name) const
{
	if (name == nullptr)
		return nullptr;
	for (const Field& field : fFields) {
		if (field.name == name)
			return &field;
	}
	return nullptr;
}

status_t BMessage::FindItem(
	const char* name, type_code type, int32 index, const char** data, size_t* size) const
{
	const Field* field = FindField(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	// The order of the checks decides the error: a wrong type is reported even when the index is
	// out of range too.
	if (type != B_ANY_TYPE && field->type != type)
		return B_BAD_TYPE;
	if (index < 0 || index >= field->count)
		return B_BAD_INDEX;
	// Fixed-size items are found by multiplication: item 2 of an int32 field starts at byte 8.
	// Others have an entry in "offsets" for where their bytes start, with the length right before
	// it.
	if (field->itemSize > 0) {
		*data = field->data.data() + (size_t)index * field->itemSize;
		*size = field->itemSize;
	} else {
		size_t offset = field->offsets[(size_t)index];
		*data = field->data.data() + offset;
		*size = Get<uint32>(*data - kLengthSize);
	}
	return B_OK;
}

// The stored size is ignored, so "size" must be the fixed size of "type"; the callers pass the
// size of the matching C++ type.
status_t BMessage::FindFixed(
	const char* name, type_code type, int32 index, void* value, size_t size) const
{
	return ReadItem(name, type, index, value, [value, size](const char* data, size_t) {
		// Copied bytewise, as the buffer promises no alignment for the type.
		memcpy(value, data, size);
		return B_OK;
	});
}

// Makes room for one item at the end of the named field, creating the field if needed. The checks
// come before the first change, so a refused item leaves the message as it was. The caller must
// fill the "size" bytes at offset *item, and use *field before fFields changes again.
status_t BMessage::NewItem(
	const char* name, type_code type, size_t size, Field** field, size_t* item)
{
	if (name == nullptr || type == B_ANY_TYPE)
		return B_BAD_VALUE;
	size_t nameLength = strlen(name);
	size_t itemSize = MessageFormat::FixedSize(type);
	// A fixed-size type must match its size exactly; a varying one may be empty but not exceed
	// INT32_MAX.
	if (nameLength == 0 || nameLength > kMaxNameLength
		|| (itemSize > 0 ? size != itemSize : size > (size_t)INT32_MAX)) {
		return B_BAD_VALUE;
	}
	Field* found = const_cast<Field*>(FindField(name));
	if (found != nullptr && found->type != type)
		return B_BAD_TYPE;
	if (found == nullptr) {
		found = &fFields.emplace_back();
		found->name = name;
		found->type = type;
		found->itemSize = itemSize;
	}
	// The offset is taken after the length is written, so it points past it. If kLengthSize is 4,
	// the strings "ab" and "c" (3 and 2 bytes with their NULs) get offsets 4 and 11, and the
	// buffer ends at 13.
	if (itemSize == 0) {
		char length[kLengthSize];
		Put(length, (uint32)size);
		found->data.insert(found->data.end(), length, length + kLengthSize);
		found->offsets.push_back(found->data.size());
	}
	*item = found->data.size();
	found->data.resize(found->data.size() + size);
	found->count++;
	*field = found;
	return B_OK;
}

status_t BMessage::AddItem(const char* name, type_code type, const void* data, size_t size)
{
	// The bytes may be an item of the very field they go to (found with
	// FindData), whose storage moves as it grows.
	const char* source = static_cast<const char*>(data);
	const Field* target = FindField(name);
	// The function objects order pointers into unrelated memory consistently, which the plain
	// operators do not promise.
	bool inside = target != nullptr && size > 0
		&& std::less_equal<const char*>()(target->data.data(), source)
		&& std::less<const char*>()(source, target->data.data() + target->data.size());
	// Remembered as an offset because it survives the move; growth only appends. Adding item 1 of
	// a three-item int32 field again notes offset 4, grows the buffer from 12 to 16 and copies
	// bytes 4 to 7 to 12.
	size_t sourceOffset = inside ? (size_t)(source - target->data.data()) : 0;

	Field* field;
	size_t offset;
	status_t status = NewItem(name, type, size, &field, &offset);
	if (status != B_OK)
		return status;
	if (inside)
		source = field->data.data() + sourceOffset;
	// An empty item may come with a null pointer, which memcpy must not be given.
	if (size > 0)
		memcpy(field->data.data() + offset, source, size);
	return B_OK;
}

// The last step of both ways of unflattening: takes over what was read, or becomes empty on
// failure, and passes the status through.
status_t BMessage::SetUnflattened(status_t status, BMessage* message)
{
	*this = status == B_OK ? std::move(*message) : BMessage();
	int32 specifiers = 0;
	// The newest specifier becomes current, as after AddSpecifier: with three of them the index is
	// 2.
	if (GetInfo(kSpecifiersField, nullptr, &specifiers) == B_OK)
		fCurrentSpecifier = specifiers - 1;
	return status;
}

status_t BMessage::AddPointer(const char* name, const void* pointer)
{
	// Stores the address itself, not what it points to, so it means something only within this
	// process.
	return AddItem(name, B_POINTER_TYPE, &pointer, sizeof pointer);
}

status_t BMessage::FindPointer(const char* name, int32 index, void** pointer) const
{
	return FindFixed(name, B_POINTER_TYPE, index, pointer, sizeof *pointer);
}

status_t BMessage::AddFlat(const char* name, const BFlattenable* object)
{
	if (object == nullptr)
		return B_BAD_VALUE;
	ssize_t size = object->FlattenedSize();
	// A negative size is an error code and is passed on.
	if (size < 0)
		return (status_t)size;
	// The spare byte keeps the vector from being empty, so that Flatten gets a real address even
	// for size 0. It is not stored.
	std::vector<char> bytes((size_t)size + 1);
	status_t status = object->Flatten(bytes.data(), size);
	if (status != B_OK)
		return status;
	return AddData(name, object->TypeCode(), bytes.data(), size);
}

status_t BMessage::FindFlat(const char* name, int32 index, BFlattenable* object) const
{
	if (object == nullptr)
		return B_BAD_VALUE;
	type_code type;
	// The field's own type is looked up first, since the object decides which types it can read.
	status_t status = GetInfo(name, &type, nullptr);
	if (status != B_OK)
		return status;
	if (!object->AllowsTypeCode(type))
		return B_BAD_TYPE;
	const void* data;
	ssize_t size;
	status = FindData(name, type, index, &data, &size);
	if (status != B_OK)
		return status;
	return object->Unflatten(type, data, size);
}

status_t BMessage::AddSpecifier(const char* property)
{
	if (property == nullptr)
		return B_BAD_VALUE;
	BMessage specifier(B_DIRECT_SPECIFIER);
	status_t status = specifier.AddString(kPropertyField, property);
	if (status != B_OK)
		return status;
	return AddSpecifier(&specifier);
}

status_t BMessage::AddSpecifier(const BMessage* specifier)
{
	if (specifier == nullptr)
		return B_BAD_VALUE;
	status_t status = AddMessage(kSpecifiersField, specifier);
	if (status != B_OK)
		return status;
	// Popping takes nothing out of the field, so the index comes from the count: with two
	// specifiers and one popped (index 0), a new one makes the count 3 and the index 2.
	int32 count = 0;
	GetInfo(kSpecifiersField, nullptr, &count);
	fCurrentSpecifier = count - 1;
	return B_OK;
}

// Fails with B_BAD_SCRIPT_SYNTAX when no specifier is current or it names no property. The nested
// message is unpacked only if "specifier" is wanted, which keeps the index-only call in
// BLooper::ResolveSpecifiers cheap.
status_t BMessage::GetCurrentSpecifier(
	int32* index, BMessage* specifier, int32* what, const char** property) const
{
	const char* data;
	size_t size;
	if (fCurrentSpecifier < 0
		|| FindItem(kSpecifiersField, B_MESSAGE_TYPE, fCurrentSpecifier, &data, &size) != B_OK)
		return B_BAD_SCRIPT_SYNTAX;
	// Read from the flat bytes inside this message, so the name does not depend on the caller's
	// "specifier" object.
	const char* name = MessageFormat::FindString(data, size, kPropertyField);
	if (name == nullptr)
		return B_BAD_SCRIPT_SYNTAX;
	// The one step that can still fail comes before the other outputs are set, so those stay
	// untouched on an error.
	if (specifier != nullptr) {
		status_t status = FindMessage(kSpecifiersField, fCurrentSpecifier, specifier);
		if (status != B_OK)
			return status;
	}
	if (index != nullptr)
		*index = fCurrentSpecifier;
	if (what != nullptr)
		*what = (int32)MessageFormat::What(data);
	if (property != nullptr)
		*property = name;
	return B_OK;
}

// Only moves the index down; BLooper::ResolveSpecifiers takes the changed index as a sign of
// progress. Popping the last one gives -1, and a further pop is refused.
status_t BMessage::PopSpecifier()
{
	if (fCurrentSpecifier < 0)
		return B_BAD_VALUE;
	fCurrentSpecifier--;
	return B_OK;
}

bool BMessage::IsSourceWaiting() const
{
	return fDelivery.waiter != nullptr && !fDelivery.waiter->IsAnswered();
}

BMessenger BMessage::ReturnAddress() const
{
	if (fDelivery.replyPort < 0)
		return BMessenger();
	return BMessenger(fDelivery.replyPort, fDelivery.replyToken, fDelivery.replyHandler);
}

status_t BMessage::SendReply(uint32 command, BHandler* replyTo)
{
	BMessage reply(command);
	return SendReply(&reply, replyTo);
}

// Sends a copy, so the caller keeps "reply".
status_t BMessage::SendReply(BMessage* reply, BHandler* replyTo, bigtime_t timeout)
{
	if (reply == nullptr)
		return B_BAD_VALUE;
	// A waiting sender takes precedence over the reply address. Its slot accepts one answer; a
	// later one yields B_DUPLICATE_REPLY.
	if (fDelivery.waiter != nullptr) {
		auto copy = std::make_unique<BMessage>(*reply);
		return fDelivery.waiter->Deliver(std::move(copy)) ? B_OK : (status_t)B_DUPLICATE_REPLY;
	}
	if (fDelivery.replyPort < 0)
		return B_BAD_PORT_ID;
	auto copy = std::make_unique<BMessage>(*reply);
	// Lets the receiver answer the reply in turn, at replyTo; a null replyTo leaves the copy
	// without a return address.
	copy->SetReturnAddress(replyTo);
	B_UNUSED(timeout);
	return ReturnAddress().Deliver(std::move(copy));
}

void BMessage::SetReturnAddress(BHandler* handler)
{
	BLooper* looper = handler != nullptr ? handler->Looper() : nullptr;
	// A handler outside a looper has no queue to receive replies, so it counts as no address. The
	// port of -1 is what ReturnAddress and SendReply test for.
	if (looper == nullptr) {
		fDelivery.replyPort = -1;
		fDelivery.replyToken = 0;
		fDelivery.replyHandler = nullptr;
		return;
	}
	fDelivery.replyPort = looper->fPort->Id();
	fDelivery.replyToken = handler->Token();
	fDelivery.replyHandler = handler;
}
