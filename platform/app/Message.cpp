#include "Message.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>
#include <unordered_set>

#include "AppDefs.h"
#include "DataIO.h"
#include "DirectoryTable.h"
#include "Flattenable.h"
#include "Handler.h"
#include "Looper.h"
#include "LooperPort.h"
#include "Messenger.h"
#include "Point.h"
#include "Rect.h"
#include "ReplySlot.h"
#include "StorageDefs.h"
#include "String.h"

// Items live in memory in their flattened form, so that Flatten and
// Unflatten copy whole fields; that form is little-endian, as the machines
// we run on are.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the flattened form is little-endian");
// A point or rectangle item is its floats in order, so the value is copied
// in and out as it is.
static_assert(sizeof(BPoint) == 2 * sizeof(float) && std::is_trivially_copyable_v<BPoint>);
static_assert(sizeof(BRect) == 4 * sizeof(float) && std::is_trivially_copyable_v<BRect>);

namespace {

const char kMagic[4] = {'O', 'M', 's', 'g'};
const uint32 kVersion = 1;
const size_t kHeaderSize = 16;
// Type, name length, a name of one byte and the item count.
const size_t kMinFieldSize = 13;
const size_t kLengthSize = 4;
// Device, directory and the two string lengths of a ref item.
const size_t kRefFixedSize = 20;
// A ref item with the longest name and hint: anything longer is damage.
const size_t kMaxRefSize = kRefFixedSize + B_FILE_NAME_LENGTH + B_PATH_NAME_LENGTH;
// Streams are read and written in blocks of this size.
const size_t kBlockSize = 64 * 1024;
// Where scripting keeps its specifier stack, and what a specifier names.
const char kSpecifiersField[] = "specifiers";
const char kPropertyField[] = "property";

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

// The longest item of a variable-size type that the type allows.
size_t MaxItemSize(type_code type)
{
	return type == B_REF_TYPE ? kMaxRefSize : (size_t)INT32_MAX;
}

// The size of each item of a fixed-size type, 0 for the others.
size_t FixedSize(type_code type)
{
	switch (type) {
		case B_BOOL_TYPE:
		case B_CHAR_TYPE:
		case B_INT8_TYPE:
		case B_UINT8_TYPE:
			return 1;
		case B_INT16_TYPE:
		case B_UINT16_TYPE:
			return 2;
		case B_INT32_TYPE:
		case B_UINT32_TYPE:
		case B_FLOAT_TYPE:
		case B_RGB_COLOR_TYPE:
			return 4;
		case B_INT64_TYPE:
		case B_UINT64_TYPE:
		case B_DOUBLE_TYPE:
		case B_POINT_TYPE:
			return 8;
		case B_RECT_TYPE:
			return 16;
		case B_POINTER_TYPE:
			return sizeof(void*);
		default:
			return 0;
	}
}

// The first item of a string field of a flattened message, in place; null
// when there is none. The bytes were checked when they came in, but every
// step is bounded all the same.
const char* FindStringInFlattened(const char* data, size_t size, const char* name)
{
	if (size < kHeaderSize)
		return nullptr;
	uint32 fields = Get<uint32>(data + 12);
	size_t offset = kHeaderSize;
	size_t nameLength = strlen(name);
	for (uint32 i = 0; i < fields; i++) {
		if (size - offset < 8)
			return nullptr;
		type_code type = Get<uint32>(data + offset);
		uint32 length = Get<uint32>(data + offset + 4);
		offset += 8;
		if (size - offset < (size_t)length + 4)
			return nullptr;
		bool wanted = type == B_STRING_TYPE && length == nameLength
			&& memcmp(data + offset, name, length) == 0;
		offset += length;
		uint32 count = Get<uint32>(data + offset);
		offset += 4;
		if (wanted)
			return count > 0 && size - offset > kLengthSize ? data + offset + kLengthSize : nullptr;
		size_t itemSize = FixedSize(type);
		if (itemSize > 0) {
			if ((size - offset) / itemSize < count)
				return nullptr;
			offset += (size_t)count * itemSize;
			continue;
		}
		for (uint32 item = 0; item < count; item++) {
			if (size - offset < kLengthSize
				|| size - offset - kLengthSize < Get<uint32>(data + offset))
				return nullptr;
			offset += kLengthSize + Get<uint32>(data + offset);
		}
	}
	return nullptr;
}

// Whether a name's bytes hold neither a NUL nor a slash, eight at a time:
// a settings file holds a hundred thousand names.
bool IsPlainName(const char* name, size_t length)
{
	const uint64 kOnes = 0x0101010101010101ull;
	const uint64 kHighs = 0x8080808080808080ull;
	const uint64 kSlashes = kOnes * '/';
	size_t at = 0;
	for (; at + 8 <= length; at += 8) {
		uint64 word = Get<uint64>(name + at);
		uint64 slashes = word ^ kSlashes;
		if ((((word - kOnes) & ~word) | ((slashes - kOnes) & ~slashes)) & kHighs)
			return false;
	}
	for (; at < length; at++) {
		if (name[at] == '\0' || name[at] == '/')
			return false;
	}
	return true;
}

// A ref item read in place: the strings point into the item.
struct RefItem {
	int32 device = -1;
	int64 directory = -1;
	const char* name = nullptr;
	size_t nameLength = 0;
	const char* hint = nullptr;
};

// One string of a ref item at *offset: a length (-1 for none), the bytes
// and a NUL; none inside, and no slash either where noSlash says so. Only
// the length and the NUL are checked when checkBytes is false.
bool DecodeRefString(const char* data, size_t size, size_t* offset, const char** string,
	size_t* stringLength, bool noSlash, bool checkBytes = true)
{
	if (size - *offset < kLengthSize)
		return false;
	int32 length = Get<int32>(data + *offset);
	*offset += kLengthSize;
	if (length == -1) {
		*string = nullptr;
		*stringLength = 0;
		return true;
	}
	if (length < 0 || (size_t)length >= size - *offset)
		return false;
	const char* start = data + *offset;
	if (start[length] != '\0')
		return false;
	if (noSlash && !IsPlainName(start, (size_t)length))
		return false;
	if (!noSlash && checkBytes && memchr(start, '\0', length) != nullptr)
		return false;
	*offset += (size_t)length + 1;
	*string = start;
	*stringLength = (size_t)length;
	return true;
}

// A ref item's parts. The bytes of the hint are looked at only when
// checkHint says so: a reader that has just met the same directory has no
// use for it.
bool DecodeRef(const char* data, size_t size, RefItem* ref, bool checkHint = true)
{
	if (size < kRefFixedSize)
		return false;
	ref->device = Get<int32>(data);
	ref->directory = Get<int64>(data + 4);
	size_t offset = 12;
	size_t hintLength;
	if (!DecodeRefString(data, size, &offset, &ref->name, &ref->nameLength, true)
		|| !DecodeRefString(data, size, &offset, &ref->hint, &hintLength, false, checkHint)) {
		return false;
	}
	if (ref->hint != nullptr && ref->hint[0] != '/')
		return false;
	return offset == size;
}

// Enters the hint of each directory once per Unflatten, however many refs
// name it: a settings file holds many refs in few directories, and every
// entering costs a stat.
class HintCache {
public:
	void Enter(int32 device, int64 directory, const char* hint)
	{
		if (fHasLast && device == fLastDevice && directory == fLastDirectory)
			return;
		fHasLast = true;
		fLastDevice = device;
		fLastDirectory = directory;
		if (fSeen.insert(Key{device, directory}).second)
			DirectoryTable::EnterIfSame(device, directory, hint);
	}

private:
	struct Key {
		int32 device;
		int64 directory;
		bool operator==(const Key& other) const
		{
			return device == other.device && directory == other.directory;
		}
	};
	struct KeyHash {
		size_t operator()(const Key& key) const
		{
			return std::hash<int64>()(key.directory) * 31 + std::hash<int32>()(key.device);
		}
	};

	std::unordered_set<Key, KeyHash> fSeen;
	bool fHasLast = false;
	int32 fLastDevice = 0;
	int64 fLastDirectory = 0;
};

// Flatten's output into a buffer that FlattenedSize() bytes fit in.
class BufferSink {
public:
	explicit BufferSink(char* buffer) : fNext(buffer) {}
	status_t Put(const void* data, size_t size)
	{
		if (size > 0)
			memcpy(fNext, data, size);
		fNext += size;
		return B_OK;
	}

private:
	char* fNext;
};

// Flatten's output into a stream, gathered into blocks so that a message
// of many small fields costs few writes.
class StreamSink {
public:
	explicit StreamSink(BDataIO* stream) : fStream(stream) { fBlock.reserve(kBlockSize); }

	status_t Put(const void* data, size_t size)
	{
		if (fBlock.size() + size > kBlockSize) {
			status_t status = Flush();
			if (status != B_OK)
				return status;
		}
		if (size >= kBlockSize)
			return Write(data, size);
		const char* bytes = static_cast<const char*>(data);
		fBlock.insert(fBlock.end(), bytes, bytes + size);
		return B_OK;
	}

	status_t Flush()
	{
		status_t status = Write(fBlock.data(), fBlock.size());
		fBlock.clear();
		return status;
	}

	ssize_t Written() const { return fWritten; }

private:
	status_t Write(const void* data, size_t size)
	{
		const char* bytes = static_cast<const char*>(data);
		while (size > 0) {
			ssize_t written = fStream->Write(bytes, size);
			if (written < 0)
				return (status_t)written;
			if (written == 0)
				return B_IO_ERROR;
			bytes += written;
			size -= (size_t)written;
			fWritten += written;
		}
		return B_OK;
	}

	BDataIO* fStream;
	std::vector<char> fBlock;
	ssize_t fWritten = 0;
};

} // namespace

// Reads one flattened message from a buffer or a stream, checking every
// length and count against the bytes that are really there. A stream is
// read as its bytes are needed, so no claim of the data is allocated before
// the data has arrived. Lives for one Unflatten on the caller's thread.
class MessageReader {
public:
	MessageReader(const char* buffer, size_t size, HintCache* hints)
		: fData(buffer), fAvailable(size), fHints(hints)
	{
	}
	MessageReader(BDataIO* stream, HintCache* hints)
		: fStream(stream), fPositionable(dynamic_cast<BPositionIO*>(stream)), fHints(hints)
	{
	}
	// Reads the stream's message as ReadRefs says, into block while no
	// step needs more, as none of a ref field does: so the reading
	// allocates nothing of its own.
	MessageReader(BDataIO* stream, HintCache* hints, const char* name,
		const BMessage::RefFunction* take, char* block, size_t blockSize)
		: MessageReader(stream, hints)
	{
		fTakeName = name;
		fTake = take;
		fStorage = block;
		fCapacity = blockSize;
	}

	status_t Read(BMessage* into, int32 depth);
	// After a successful Read: gives back to a positionable stream the
	// bytes read ahead of the message's end.
	status_t Finish();
	size_t Unread() const { return fAvailable; }

	// Whether an item's bytes are well formed for its type. A nested
	// message is read in full; nested receives the levels it adds.
	static status_t CheckItem(type_code type, const char* data, size_t size, int32 depth,
		HintCache* hints, int32* nested);

private:
	status_t ReadField(BMessage* into, int32 depth, std::unordered_set<std::string>* names);
	// ReadRefs' handling of a field once its head is read.
	status_t PassField(const BMessage::Field& field);
	// The next size bytes, or null (fStatus says why).
	const char* Take(size_t size);
	// Passes over the next size bytes; false (fStatus says why) when the
	// data ends before.
	bool Skip(size_t size);
	bool Append(std::vector<char>* out, size_t size);
	// The bytes of a positionable stream not yet read, 0 when unknown.
	size_t FileBytesLeft() const;
	bool Fill(size_t size);

	const char* fData = nullptr;
	size_t fAvailable = 0;
	BDataIO* fStream = nullptr;
	BPositionIO* fPositionable = nullptr;
	// What was read of a stream, at fStorage: fBuffer's bytes or a block
	// given at construction.
	std::vector<char> fBuffer;
	char* fStorage = nullptr;
	size_t fCapacity = 0;
	HintCache* fHints;
	status_t fStatus = B_BAD_DATA;
	// Set for ReadRefs: nothing is kept, the refs of this field go to fTake.
	const char* fTakeName = nullptr;
	const BMessage::RefFunction* fTake = nullptr;
};

status_t MessageReader::Read(BMessage* into, int32 depth)
{
	if (depth > BMessage::kMaxDepth)
		return B_BAD_DATA;
	const char* header = Take(kHeaderSize);
	if (header == nullptr)
		return fStatus;
	if (memcmp(header, kMagic, sizeof kMagic) != 0 || Get<uint32>(header + 4) != kVersion)
		return B_BAD_DATA;
	into->what = Get<uint32>(header + 8);
	uint32 fieldCount = Get<uint32>(header + 12);
	if (fStream == nullptr && fieldCount > fAvailable / kMinFieldSize)
		return B_BAD_DATA;
	std::unordered_set<std::string> names;
	for (uint32 i = 0; i < fieldCount; i++) {
		status_t status = ReadField(into, depth, &names);
		if (status != B_OK)
			return status;
	}
	return B_OK;
}

status_t MessageReader::ReadField(
	BMessage* into, int32 depth, std::unordered_set<std::string>* names)
{
	const char* head = Take(8);
	if (head == nullptr)
		return fStatus;
	BMessage::Field field;
	field.type = Get<uint32>(head);
	uint32 nameLength = Get<uint32>(head + 4);
	if (field.type == B_ANY_TYPE || field.type == B_POINTER_TYPE || nameLength == 0
		|| nameLength > BMessage::kMaxNameLength)
		return B_BAD_DATA;
	const char* name = Take(nameLength);
	if (name == nullptr)
		return fStatus;
	if (memchr(name, '\0', nameLength) != nullptr)
		return B_BAD_DATA;
	field.name.assign(name, nameLength);
	if (!names->insert(field.name).second)
		return B_BAD_DATA;

	const char* countBytes = Take(4);
	if (countBytes == nullptr)
		return fStatus;
	uint32 count = Get<uint32>(countBytes);
	if (count == 0 || count > (uint32)INT32_MAX)
		return B_BAD_DATA;
	field.count = (int32)count;
	field.itemSize = FixedSize(field.type);
	if (fTake != nullptr)
		return PassField(field);

	// A field read from a file gets its room at once, as far as the bytes
	// left in the file back it: grown item by item, a large field would be
	// copied over again and again. A count alone is never trusted with an
	// allocation.
	const size_t left = FileBytesLeft();
	if (field.itemSize > 0) {
		uint64 bytes = (uint64)count * field.itemSize;
		if (fStream == nullptr && bytes > fAvailable)
			return B_BAD_DATA;
		field.data.reserve(size_t(std::min<uint64>(bytes, left)));
		if (!Append(&field.data, bytes))
			return fStatus;
	} else {
		if (fStream == nullptr && count > fAvailable / kLengthSize)
			return B_BAD_DATA;
		field.data.reserve(left);
		field.offsets.reserve(std::min<size_t>(count, left / kLengthSize));
		for (uint32 i = 0; i < count; i++) {
			const char* lengthBytes = Take(kLengthSize);
			if (lengthBytes == nullptr)
				return fStatus;
			uint32 length = Get<uint32>(lengthBytes);
			if (length > MaxItemSize(field.type))
				return B_BAD_DATA;
			field.data.insert(field.data.end(), lengthBytes, lengthBytes + kLengthSize);
			size_t offset = field.data.size();
			if (!Append(&field.data, length))
				return fStatus;
			int32 nested = 0;
			status_t status
				= CheckItem(field.type, field.data.data() + offset, length, depth, fHints, &nested);
			if (status != B_OK)
				return status;
			into->fDepth = std::max(into->fDepth, nested);
			field.offsets.push_back(offset);
		}
		// The room was the rest of the file; a field that is not the file's
		// last gives back what it did not use.
		if (field.data.capacity() > 2 * field.data.size())
			field.data.shrink_to_fit();
	}
	into->fFields.push_back(std::move(field));
	return B_OK;
}

status_t MessageReader::PassField(const BMessage::Field& field)
{
	if (field.itemSize > 0) {
		uint64 bytes = (uint64)field.count * field.itemSize;
		return Skip((size_t)bytes) ? B_OK : fStatus;
	}
	const bool taken = field.type == B_REF_TYPE && field.name == fTakeName;
	RefItem item;
	for (int32 i = 0; i < field.count; i++) {
		const char* lengthBytes = Take(kLengthSize);
		if (lengthBytes == nullptr)
			return fStatus;
		uint32 length = Get<uint32>(lengthBytes);
		if (length > MaxItemSize(field.type))
			return B_BAD_DATA;
		if (!taken) {
			if (!Skip(length))
				return fStatus;
			continue;
		}
		const char* data = Take(length);
		if (data == nullptr)
			return fStatus;
		// Refs come in runs of one directory, whose hint is used once.
		const bool sameDirectory = length >= kRefFixedSize && i > 0
			&& Get<int32>(data) == item.device && Get<int64>(data + 4) == item.directory;
		if (!DecodeRef(data, length, &item, !sameDirectory))
			return B_BAD_DATA;
		if (item.hint != nullptr && !sameDirectory)
			fHints->Enter(item.device, item.directory, item.hint);
		status_t status = (*fTake)(item.device, item.directory, item.name, item.nameLength);
		if (status != B_OK)
			return status;
	}
	return B_OK;
}

status_t MessageReader::CheckItem(
	type_code type, const char* data, size_t size, int32 depth, HintCache* hints, int32* nested)
{
	*nested = 0;
	switch (type) {
		case B_STRING_TYPE:
			return size > 0 && data[size - 1] == '\0' ? B_OK : B_BAD_DATA;
		case B_REF_TYPE: {
			RefItem ref;
			if (!DecodeRef(data, size, &ref))
				return B_BAD_DATA;
			if (hints != nullptr && ref.hint != nullptr)
				hints->Enter(ref.device, ref.directory, ref.hint);
			return B_OK;
		}
		case B_MESSAGE_TYPE: {
			MessageReader reader(data, size, hints);
			BMessage message;
			status_t status = reader.Read(&message, depth + 1);
			if (status != B_OK)
				return status;
			if (reader.Unread() != 0)
				return B_BAD_DATA;
			*nested = message.fDepth + 1;
			return B_OK;
		}
		default:
			return B_OK;
	}
}

status_t MessageReader::Finish()
{
	if (fPositionable == nullptr || fAvailable == 0)
		return B_OK;
	off_t end = fPositionable->Position() - (off_t)fAvailable;
	off_t result = fPositionable->Seek(end, SEEK_SET);
	if (result < 0)
		return (status_t)result;
	fAvailable = 0;
	return B_OK;
}

const char* MessageReader::Take(size_t size)
{
	if (fAvailable < size && !Fill(size))
		return nullptr;
	const char* data = fData;
	fData += size;
	fAvailable -= size;
	return data;
}

bool MessageReader::Skip(size_t size)
{
	const size_t buffered = std::min(size, fAvailable);
	fData += buffered;
	fAvailable -= buffered;
	size -= buffered;
	if (size == 0)
		return true;
	fStatus = B_BAD_DATA;
	if (fPositionable == nullptr) {
		while (size > 0) {
			size_t step = std::min(size, kBlockSize);
			if (Take(step) == nullptr)
				return false;
			size -= step;
		}
		return true;
	}
	if (FileBytesLeft() < size)
		return false;
	off_t result = fPositionable->Seek((off_t)size, SEEK_CUR);
	if (result < 0)
		fStatus = (status_t)result;
	return result >= 0;
}

bool MessageReader::Append(std::vector<char>* out, size_t size)
{
	while (size > 0) {
		size_t step = fStream != nullptr ? std::min(size, kBlockSize) : size;
		const char* data = Take(step);
		if (data == nullptr)
			return false;
		out->insert(out->end(), data, data + step);
		size -= step;
	}
	return true;
}

size_t MessageReader::FileBytesLeft() const
{
	off_t length = 0;
	if (fPositionable == nullptr || fPositionable->GetSize(&length) != B_OK)
		return 0;
	const off_t left = length - fPositionable->Position() + off_t(fAvailable);
	return left > 0 ? size_t(left) : 0;
}

bool MessageReader::Fill(size_t size)
{
	fStatus = B_BAD_DATA;
	if (fStream == nullptr)
		return false;
	// A plain stream gets no read-ahead: the bytes after the message are
	// not ours to take.
	size_t wanted = fPositionable != nullptr ? std::max({size, kBlockSize, fCapacity}) : size;
	if (fCapacity < wanted) {
		std::vector<char> bigger(wanted);
		if (fAvailable > 0)
			memcpy(bigger.data(), fData, fAvailable);
		fBuffer.swap(bigger);
		fStorage = fBuffer.data();
		fCapacity = wanted;
	} else if (fAvailable > 0 && fData != fStorage) {
		memmove(fStorage, fData, fAvailable);
	}
	fData = fStorage;
	while (fAvailable < size) {
		ssize_t read = fStream->Read(fStorage + fAvailable, wanted - fAvailable);
		if (read < 0) {
			fStatus = (status_t)read;
			return false;
		}
		if (read == 0)
			return false;
		fAvailable += std::min((size_t)read, wanted - fAvailable);
	}
	return true;
}

BMessage::~BMessage()
{
	if (IsSourceWaiting()) {
		BMessage noReply(B_NO_REPLY);
		SendReply(&noReply);
	}
}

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

status_t BMessage::RemoveName(const char* name)
{
	if (name == nullptr)
		return B_BAD_VALUE;
	const Field* field = FindField(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (field->name == kSpecifiersField)
		fCurrentSpecifier = -1;
	fFields.erase(fFields.begin() + (field - fFields.data()));
	return B_OK;
}

status_t BMessage::AddBool(const char* name, bool value)
{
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
	size_t nameLength = ref != nullptr && ref->name != nullptr ? strlen(ref->name) : 0;
	if (ref == nullptr || nameLength >= B_FILE_NAME_LENGTH
		|| (ref->name != nullptr && strchr(ref->name, '/') != nullptr)) {
		return B_BAD_VALUE;
	}
	// A directory deeper than a path may be is left without its hint.
	std::string hint;
	bool hasHint = DirectoryTable::Find(ref->device, ref->directory, &hint) && !hint.empty()
		&& hint[0] == '/' && hint.size() < B_PATH_NAME_LENGTH
		&& hint.find('\0') == std::string::npos;
	size_t size = kRefFixedSize + (ref->name != nullptr ? nameLength + 1 : 0)
		+ (hasHint ? hint.size() + 1 : 0);
	Field* field;
	size_t offset;
	status_t status = NewItem(name, B_REF_TYPE, size, &field, &offset);
	if (status != B_OK)
		return status;
	char* next = field->data.data() + offset;
	next = Put(next, ref->device);
	next = Put(next, ref->directory);
	next = Put(next, ref->name != nullptr ? (int32)nameLength : (int32)-1);
	if (ref->name != nullptr) {
		memcpy(next, ref->name, nameLength + 1);
		next += nameLength + 1;
	}
	next = Put(next, hasHint ? (int32)hint.size() : (int32)-1);
	if (hasHint)
		memcpy(next, hint.c_str(), hint.size() + 1);
	return B_OK;
}

status_t BMessage::AddMessage(const char* name, const BMessage* message)
{
	if (message == nullptr || message->fDepth + 1 > kMaxDepth)
		return B_BAD_VALUE;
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
	fDepth = std::max(fDepth, message->fDepth + 1);
	return B_OK;
}

status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes)
{
	if (numBytes < 0 || (data == nullptr && numBytes > 0))
		return B_BAD_VALUE;
	int32 nested = 0;
	if (FixedSize(type) == 0
		&& MessageReader::CheckItem(
			   type, static_cast<const char*>(data), (size_t)numBytes, 0, nullptr, &nested)
			!= B_OK) {
		return B_BAD_VALUE;
	}
	status_t status = AddItem(name, type, data, (size_t)numBytes);
	if (status == B_OK)
		fDepth = std::max(fDepth, nested);
	return status;
}

status_t BMessage::FindBool(const char* name, int32 index, bool* value) const
{
	uint8 byte;
	if (value == nullptr)
		return B_BAD_VALUE;
	status_t status = FindFixed(name, B_BOOL_TYPE, index, &byte, sizeof byte);
	if (status == B_OK)
		*value = byte != 0;
	return status;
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

status_t BMessage::FindString(const char* name, int32 index, const char** string) const
{
	if (string == nullptr)
		return B_BAD_VALUE;
	const char* data;
	size_t size;
	status_t status = FindItem(name, B_STRING_TYPE, index, &data, &size);
	if (status == B_OK)
		*string = data;
	return status;
}

status_t BMessage::FindString(const char* name, int32 index, BString* string) const
{
	if (string == nullptr)
		return B_BAD_VALUE;
	const char* data;
	status_t status = FindString(name, index, &data);
	if (status == B_OK)
		string->SetTo(data);
	return status;
}

status_t BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	const char* data;
	size_t size;
	status_t status = FindItem(name, B_REF_TYPE, index, &data, &size);
	if (status != B_OK)
		return status;
	// Checked when it came in.
	RefItem item;
	DecodeRef(data, size, &item);
	status = ref->set_name(item.name);
	if (status != B_OK)
		return status;
	ref->device = item.device;
	ref->directory = item.directory;
	return B_OK;
}

status_t BMessage::FindMessage(const char* name, int32 index, BMessage* message) const
{
	if (message == nullptr)
		return B_BAD_VALUE;
	const char* data;
	size_t size;
	status_t status = FindItem(name, B_MESSAGE_TYPE, index, &data, &size);
	if (status != B_OK)
		return status;
	HintCache hints;
	MessageReader reader(data, size, &hints);
	BMessage found;
	status = reader.Read(&found, 0);
	if (status == B_OK)
		*message = std::move(found);
	return status;
}

status_t BMessage::FindData(
	const char* name, type_code type, int32 index, const void** data, ssize_t* numBytes) const
{
	if (data == nullptr)
		return B_BAD_VALUE;
	const char* item;
	size_t size;
	status_t status = FindItem(name, type, index, &item, &size);
	if (status != B_OK)
		return status;
	*data = item;
	if (numBytes != nullptr)
		*numBytes = (ssize_t)size;
	return B_OK;
}

bool BMessage::HasData(const char* name, type_code type, int32 index) const
{
	const char* data;
	size_t size;
	return FindItem(name, type, index, &data, &size) == B_OK;
}

ssize_t BMessage::FlattenedSize() const
{
	size_t size = kHeaderSize;
	for (const Field& field : fFields) {
		if (field.type != B_POINTER_TYPE)
			size += 12 + field.name.size() + field.data.size();
	}
	return (ssize_t)size;
}

status_t BMessage::Flatten(char* buffer, ssize_t size) const
{
	if (buffer == nullptr)
		return B_BAD_VALUE;
	if (size < FlattenedSize())
		return B_BUFFER_OVERFLOW;
	BufferSink sink(buffer);
	return WriteTo(sink);
}

status_t BMessage::Flatten(BDataIO* stream, ssize_t* size) const
{
	if (stream == nullptr)
		return B_BAD_VALUE;
	StreamSink sink(stream);
	status_t status = WriteTo(sink);
	if (status == B_OK)
		status = sink.Flush();
	if (size != nullptr)
		*size = sink.Written();
	return status;
}

status_t BMessage::Unflatten(const char* buffer)
{
	return Unflatten(buffer, SIZE_MAX);
}

status_t BMessage::Unflatten(const char* buffer, size_t size)
{
	if (buffer == nullptr) {
		*this = BMessage();
		return B_BAD_VALUE;
	}
	HintCache hints;
	MessageReader reader(buffer, size, &hints);
	return Unflatten(reader);
}

status_t BMessage::ReadRefs(BDataIO* stream, const char* name, const RefFunction& take)
{
	if (stream == nullptr || name == nullptr)
		return B_BAD_VALUE;
	HintCache hints;
	char block[kBlockSize];
	MessageReader reader(stream, &hints, name, &take, block, sizeof(block));
	BMessage unused;
	status_t status = reader.Read(&unused, 0);
	return status == B_OK ? reader.Finish() : status;
}

status_t BMessage::Unflatten(BDataIO* stream)
{
	if (stream == nullptr) {
		*this = BMessage();
		return B_BAD_VALUE;
	}
	HintCache hints;
	MessageReader reader(stream, &hints);
	return Unflatten(reader);
}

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
	if (type != B_ANY_TYPE && field->type != type)
		return B_BAD_TYPE;
	if (index < 0 || index >= field->count)
		return B_BAD_INDEX;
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

status_t BMessage::FindFixed(
	const char* name, type_code type, int32 index, void* value, size_t size) const
{
	if (value == nullptr)
		return B_BAD_VALUE;
	const char* data;
	status_t status = FindItem(name, type, index, &data, &size);
	if (status == B_OK)
		memcpy(value, data, size);
	return status;
}

status_t BMessage::NewItem(
	const char* name, type_code type, size_t size, Field** field, size_t* item)
{
	if (name == nullptr || type == B_ANY_TYPE)
		return B_BAD_VALUE;
	size_t nameLength = strlen(name);
	size_t itemSize = FixedSize(type);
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
	bool inside = target != nullptr && size > 0
		&& std::less_equal<const char*>()(target->data.data(), source)
		&& std::less<const char*>()(source, target->data.data() + target->data.size());
	size_t sourceOffset = inside ? (size_t)(source - target->data.data()) : 0;

	Field* field;
	size_t offset;
	status_t status = NewItem(name, type, size, &field, &offset);
	if (status != B_OK)
		return status;
	if (inside)
		source = field->data.data() + sourceOffset;
	if (size > 0)
		memcpy(field->data.data() + offset, source, size);
	return B_OK;
}

template <class Sink>
status_t BMessage::WriteTo(Sink& sink) const
{
	char header[kHeaderSize];
	memcpy(header, kMagic, sizeof kMagic);
	Put(header + 4, kVersion);
	Put(header + 8, what);
	Put(header + 12, (uint32)std::count_if(fFields.begin(), fFields.end(), [](const Field& field) {
		return field.type != B_POINTER_TYPE;
	}));
	status_t status = sink.Put(header, sizeof header);
	for (const Field& field : fFields) {
		if (status != B_OK)
			return status;
		if (field.type == B_POINTER_TYPE)
			continue;
		char head[8];
		Put(head, field.type);
		Put(head + 4, (uint32)field.name.size());
		char count[4];
		Put(count, (uint32)field.count);
		status = sink.Put(head, sizeof head);
		if (status == B_OK)
			status = sink.Put(field.name.data(), field.name.size());
		if (status == B_OK)
			status = sink.Put(count, sizeof count);
		if (status == B_OK)
			status = sink.Put(field.data.data(), field.data.size());
	}
	return status;
}

status_t BMessage::Unflatten(MessageReader& reader)
{
	BMessage message;
	status_t status = reader.Read(&message, 0);
	if (status == B_OK)
		status = reader.Finish();
	*this = status == B_OK ? std::move(message) : BMessage();
	int32 specifiers = 0;
	if (GetInfo(kSpecifiersField, nullptr, &specifiers) == B_OK)
		fCurrentSpecifier = specifiers - 1;
	return status;
}

status_t BMessage::AddPointer(const char* name, const void* pointer)
{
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
	if (size < 0)
		return (status_t)size;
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
	int32 count = 0;
	GetInfo(kSpecifiersField, nullptr, &count);
	fCurrentSpecifier = count - 1;
	return B_OK;
}

status_t BMessage::GetCurrentSpecifier(
	int32* index, BMessage* specifier, int32* what, const char** property) const
{
	const char* data;
	size_t size;
	if (fCurrentSpecifier < 0
		|| FindItem(kSpecifiersField, B_MESSAGE_TYPE, fCurrentSpecifier, &data, &size) != B_OK)
		return B_BAD_SCRIPT_SYNTAX;
	const char* name = FindStringInFlattened(data, size, kPropertyField);
	if (name == nullptr)
		return B_BAD_SCRIPT_SYNTAX;
	if (specifier != nullptr) {
		status_t status = FindMessage(kSpecifiersField, fCurrentSpecifier, specifier);
		if (status != B_OK)
			return status;
	}
	if (index != nullptr)
		*index = fCurrentSpecifier;
	if (what != nullptr)
		*what = (int32)Get<uint32>(data + 8);
	if (property != nullptr)
		*property = name;
	return B_OK;
}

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

status_t BMessage::SendReply(BMessage* reply, BHandler* replyTo, bigtime_t timeout)
{
	if (reply == nullptr)
		return B_BAD_VALUE;
	if (fDelivery.waiter != nullptr) {
		auto copy = std::make_unique<BMessage>(*reply);
		return fDelivery.waiter->Deliver(std::move(copy)) ? B_OK : (status_t)B_DUPLICATE_REPLY;
	}
	if (fDelivery.replyPort < 0)
		return B_BAD_PORT_ID;
	auto copy = std::make_unique<BMessage>(*reply);
	copy->SetReturnAddress(replyTo);
	B_UNUSED(timeout);
	return ReturnAddress().Deliver(std::move(copy));
}

void BMessage::SetReturnAddress(BHandler* handler)
{
	BLooper* looper = handler != nullptr ? handler->Looper() : nullptr;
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
