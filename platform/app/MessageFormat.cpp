#include "MessageFormat.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "DataIO.h"
#include "DirectoryTable.h"
#include "StorageDefs.h"

// Items live in memory in their flattened form, so that flattening and
// unflattening copy whole fields; that form is little-endian, as the
// machines we run on are.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the flattened form is little-endian");

namespace BPrivate {

namespace {

const char kMagic[4] = {'O', 'M', 's', 'g'};
const uint32 kVersion = 1;
const size_t kHeaderSize = 16;
// Type, name length, a name of one byte and the item count.
const size_t kMinFieldSize = 13;
// Device, directory and the two string lengths of a ref item.
const size_t kRefFixedSize = 20;
// A ref item with the longest name and hint: anything longer is damage.
const size_t kMaxRefSize = kRefFixedSize + B_FILE_NAME_LENGTH + B_PATH_NAME_LENGTH;
// Streams are read and written in blocks of this size.
const size_t kBlockSize = 64 * 1024;

// The longest item of a variable-size type that the type allows.
size_t MaxItemSize(type_code type)
{
	return type == B_REF_TYPE ? kMaxRefSize : (size_t)INT32_MAX;
}

// The bytes of a word that are NUL or a slash, each as its high bit. A
// flag is exact for every byte below the lowest one truly flagged, which
// is all that the tests of a name look at.
uint64 NulsAndSlashes(uint64 word)
{
	const uint64 kOnes = 0x0101010101010101ull;
	const uint64 kHighs = 0x8080808080808080ull;
	const uint64 slashes = word ^ (kOnes * '/');
	return (((word - kOnes) & ~word) | ((slashes - kOnes) & ~slashes)) & kHighs;
}

// Whether a name's bytes hold neither a NUL nor a slash, eight at a time:
// a settings file holds a hundred thousand names. readable bytes from the
// name's start may be read, so that a short name is one word with the
// bytes past it masked off.
inline bool IsPlainName(const char* name, size_t length, size_t readable)
{
	size_t at = 0;
	for (; at + 8 <= length; at += 8) {
		if (NulsAndSlashes(Get<uint64>(name + at)) != 0)
			return false;
	}
	if (at == length)
		return true;
	if (at + 8 <= readable) {
		const uint64 inName = (uint64(1) << (8 * (length - at))) - 1;
		return (NulsAndSlashes(Get<uint64>(name + at)) & inName) == 0;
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

// The name and hint of a ref item of at least kRefFixedSize bytes whose
// device and directory the caller has read, in one pass over its fixed layout: a settings file
// holds a hundred thousand of them, so this is inline and a short name is one word. The name holds
// neither a NUL nor a slash; the hint, which fills the rest of the item, is an absolute path with a
// NUL at its end. The hint's bytes are looked at only when checkHint says so: a reader that has
// just met the same directory has no use for it. A negative length reads as one longer than any
// item.
inline bool DecodeRefStrings(const char* data, size_t size, RefItem* ref, bool checkHint)
{
	const uint32 nameLength = Get<uint32>(data + 12);
	size_t offset = 16;
	ref->name = nullptr;
	ref->nameLength = 0;
	if (nameLength != uint32(-1)) {
		// The name, its NUL and the hint's length must fit.
		const char* name = data + offset;
		if (nameLength >= size - kRefFixedSize || name[nameLength] != '\0'
			|| !IsPlainName(name, nameLength, size - offset))
			return false;
		ref->name = name;
		ref->nameLength = nameLength;
		offset += nameLength + 1;
	}
	const uint32 hintLength = Get<uint32>(data + offset);
	offset += kLengthSize;
	ref->hint = nullptr;
	if (hintLength == uint32(-1))
		return offset == size;
	if ((size_t)hintLength + 1 != size - offset)
		return false;
	const char* hint = data + offset;
	if (hint[0] != '/' || hint[hintLength] != '\0')
		return false;
	if (checkHint && memchr(hint, '\0', hintLength) != nullptr)
		return false;
	ref->hint = hint;
	return true;
}

// A ref item's parts.
bool DecodeRef(const char* data, size_t size, RefItem* ref)
{
	if (size < kRefFixedSize)
		return false;
	ref->device = Get<int32>(data);
	ref->directory = Get<int64>(data + 4);
	return DecodeRefStrings(data, size, ref, true);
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

// A message's header, and the head of a field of count items.
template <class Sink>
status_t PutHeader(Sink& sink, uint32 what, uint32 fields)
{
	char header[kHeaderSize];
	memcpy(header, kMagic, sizeof kMagic);
	Put(header + 4, kVersion);
	Put(header + 8, what);
	Put(header + 12, fields);
	return sink.Put(header, sizeof header);
}

template <class Sink>
status_t PutFieldHead(Sink& sink, type_code type, const std::string& name, uint32 count)
{
	char head[8];
	Put(head, type);
	Put(head + 4, (uint32)name.size());
	char countBytes[4];
	Put(countBytes, count);
	status_t status = sink.Put(head, sizeof head);
	if (status != B_OK)
		return status;
	status = sink.Put(name.data(), name.size());
	if (status != B_OK)
		return status;
	return sink.Put(countBytes, sizeof countBytes);
}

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
		const BMessage::RefFunction* take, const BMessage::ReserveFunction* reserve, char* block,
		size_t blockSize)
		: MessageReader(stream, hints)
	{
		fTakeName = name;
		fTake = take;
		fReserve = reserve;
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
	// A field's type, name and count, each checked.
	status_t ReadFieldHead(BMessage::Field* field, std::unordered_set<std::string>* names);
	// The field's items, in at most room bytes reserved ahead; a variable
	// item's nested messages count in into's depth.
	status_t ReadFixedItems(BMessage::Field* field, size_t room);
	status_t ReadVariableItems(BMessage::Field* field, size_t room, int32 depth, BMessage* into);
	// ReadRefs' handling of a field once its head is read.
	status_t PassField(const BMessage::Field& field);
	// The next size bytes, or null (fStatus says why).
	const char* Take(size_t size);
	// The length in front of the next item of a variable-size type, and its
	// bytes; null (fStatus says why) when it is missing or longer than an
	// item of the type can be.
	const char* TakeLength(type_code type, uint32* length);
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
	const BMessage::ReserveFunction* fReserve = nullptr;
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
	BMessage::Field field;
	status_t status = ReadFieldHead(&field, names);
	if (status != B_OK)
		return status;
	if (fTake != nullptr)
		return PassField(field);
	// A field read from a file gets its room at once, as far as the bytes
	// left in the file back it: grown item by item, a large field would be
	// copied over again and again. A count alone is never trusted with an
	// allocation.
	const size_t room = FileBytesLeft();
	status = field.itemSize > 0 ? ReadFixedItems(&field, room)
								: ReadVariableItems(&field, room, depth, into);
	if (status != B_OK)
		return status;
	into->fFields.push_back(std::move(field));
	return B_OK;
}

status_t MessageReader::ReadFieldHead(
	BMessage::Field* field, std::unordered_set<std::string>* names)
{
	const char* head = Take(8);
	if (head == nullptr)
		return fStatus;
	field->type = Get<uint32>(head);
	uint32 nameLength = Get<uint32>(head + 4);
	if (field->type == B_ANY_TYPE || field->type == B_POINTER_TYPE || nameLength == 0
		|| nameLength > BMessage::kMaxNameLength)
		return B_BAD_DATA;
	const char* name = Take(nameLength);
	if (name == nullptr)
		return fStatus;
	if (memchr(name, '\0', nameLength) != nullptr)
		return B_BAD_DATA;
	field->name.assign(name, nameLength);
	if (!names->insert(field->name).second)
		return B_BAD_DATA;

	const char* countBytes = Take(4);
	if (countBytes == nullptr)
		return fStatus;
	uint32 count = Get<uint32>(countBytes);
	if (count == 0 || count > (uint32)INT32_MAX)
		return B_BAD_DATA;
	field->count = (int32)count;
	field->itemSize = MessageFormat::FixedSize(field->type);
	return B_OK;
}

status_t MessageReader::ReadFixedItems(BMessage::Field* field, size_t room)
{
	uint64 bytes = (uint64)field->count * field->itemSize;
	if (fStream == nullptr && bytes > fAvailable)
		return B_BAD_DATA;
	field->data.reserve(size_t(std::min<uint64>(bytes, room)));
	return Append(&field->data, bytes) ? B_OK : fStatus;
}

status_t MessageReader::ReadVariableItems(
	BMessage::Field* field, size_t room, int32 depth, BMessage* into)
{
	const size_t count = (size_t)field->count;
	if (fStream == nullptr && count > fAvailable / kLengthSize)
		return B_BAD_DATA;
	field->data.reserve(room);
	field->offsets.reserve(std::min(count, room / kLengthSize));
	for (size_t i = 0; i < count; i++) {
		uint32 length;
		const char* lengthBytes = TakeLength(field->type, &length);
		if (lengthBytes == nullptr)
			return fStatus;
		field->data.insert(field->data.end(), lengthBytes, lengthBytes + kLengthSize);
		size_t offset = field->data.size();
		if (!Append(&field->data, length))
			return fStatus;
		int32 nested = 0;
		status_t status
			= CheckItem(field->type, field->data.data() + offset, length, depth, fHints, &nested);
		if (status != B_OK)
			return status;
		into->fDepth = std::max(into->fDepth, nested);
		field->offsets.push_back(offset);
	}
	// The room was the rest of the file; a field that is not the file's
	// last gives back what it did not use.
	if (field->data.capacity() > 2 * field->data.size())
		field->data.shrink_to_fit();
	return B_OK;
}

status_t MessageReader::PassField(const BMessage::Field& field)
{
	if (field.itemSize > 0) {
		uint64 bytes = (uint64)field.count * field.itemSize;
		return Skip((size_t)bytes) ? B_OK : fStatus;
	}
	const bool taken = field.type == B_REF_TYPE && field.name == fTakeName;
	if (taken && *fReserve)
		(*fReserve)(std::min((size_t)field.count, FileBytesLeft() / (kLengthSize + kRefFixedSize)));
	RefItem item;
	for (int32 i = 0; i < field.count; i++) {
		uint32 length;
		if (TakeLength(field.type, &length) == nullptr)
			return fStatus;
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
		if (!(sameDirectory ? DecodeRefStrings(data, length, &item, false)
							: DecodeRef(data, length, &item)))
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

const char* MessageReader::TakeLength(type_code type, uint32* length)
{
	const char* bytes = Take(kLengthSize);
	if (bytes == nullptr)
		return nullptr;
	*length = Get<uint32>(bytes);
	if (*length <= MaxItemSize(type))
		return bytes;
	fStatus = B_BAD_DATA;
	return nullptr;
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

size_t MessageFormat::FixedSize(type_code type)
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

status_t MessageFormat::CheckItem(type_code type, const char* data, size_t size, int32* nested)
{
	return MessageReader::CheckItem(type, data, size, 0, nullptr, nested);
}

bool MessageFormat::IsAddableRef(const entry_ref* ref)
{
	return ref != nullptr
		&& (ref->name == nullptr
			|| (strlen(ref->name) < B_FILE_NAME_LENGTH && strchr(ref->name, '/') == nullptr));
}

const std::string* MessageFormat::FindRefHint(int32 device, int64 directory, std::string* path)
{
	// A directory deeper than a path may be is left without its hint.
	if (!DirectoryTable::Find(device, directory, path) || path->empty() || (*path)[0] != '/'
		|| path->size() >= B_PATH_NAME_LENGTH || path->find('\0') != std::string::npos)
		return nullptr;
	return path;
}

size_t MessageFormat::RefSize(const entry_ref& ref, const std::string* hint)
{
	return kRefFixedSize + (ref.name != nullptr ? strlen(ref.name) + 1 : 0)
		+ (hint != nullptr ? hint->size() + 1 : 0);
}

void MessageFormat::PutRef(char* to, const entry_ref& ref, const std::string* hint)
{
	const size_t nameLength = ref.name != nullptr ? strlen(ref.name) : 0;
	to = Put(to, ref.device);
	to = Put(to, ref.directory);
	to = Put(to, ref.name != nullptr ? (int32)nameLength : (int32)-1);
	if (ref.name != nullptr) {
		memcpy(to, ref.name, nameLength + 1);
		to += nameLength + 1;
	}
	to = Put(to, hint != nullptr ? (int32)hint->size() : (int32)-1);
	if (hint != nullptr)
		memcpy(to, hint->c_str(), hint->size() + 1);
}

status_t MessageFormat::GetRef(const char* data, size_t size, entry_ref* ref)
{
	RefItem item;
	DecodeRef(data, size, &item);
	status_t status = ref->set_name(item.name);
	if (status != B_OK)
		return status;
	ref->device = item.device;
	ref->directory = item.directory;
	return B_OK;
}

// The bytes were checked when they came in, but every step is bounded all
// the same.
const char* MessageFormat::FindString(const char* data, size_t size, const char* name)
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

size_t MessageFormat::FlattenedSize(const BMessage& message)
{
	size_t size = kHeaderSize;
	for (const BMessage::Field& field : message.fFields) {
		if (field.type != B_POINTER_TYPE)
			size += 12 + field.name.size() + field.data.size();
	}
	return size;
}

void MessageFormat::Write(const BMessage& message, char* buffer)
{
	BufferSink sink(buffer);
	WriteTo(message, sink);
}

status_t MessageFormat::Write(const BMessage& message, BDataIO* stream, ssize_t* written)
{
	StreamSink sink(stream);
	status_t status = WriteTo(message, sink);
	if (status == B_OK)
		status = sink.Flush();
	// What went out before a failure is still told.
	if (written != nullptr)
		*written = sink.Written();
	return status;
}

template <class Sink>
status_t MessageFormat::WriteTo(const BMessage& message, Sink& sink)
{
	const std::vector<BMessage::Field>& fields = message.fFields;
	status_t status = PutHeader(sink, message.what,
		(uint32)std::count_if(fields.begin(), fields.end(), [](const auto& field) {
			return field.type != B_POINTER_TYPE;
		}));
	if (status != B_OK)
		return status;
	for (const BMessage::Field& field : fields) {
		if (field.type == B_POINTER_TYPE)
			continue;
		status = PutFieldHead(sink, field.type, field.name, (uint32)field.count);
		if (status != B_OK)
			return status;
		status = sink.Put(field.data.data(), field.data.size());
		if (status != B_OK)
			return status;
	}
	return B_OK;
}

status_t MessageFormat::WriteRefs(
	BDataIO* stream, const char* name, int32 count, const BMessage::RefAtFunction& refAt)
{
	// The field head holds the item count, and the stream may not seek
	// back to patch it: so the refs are counted first.
	uint32 kept = 0;
	for (int32 i = 0; i < count; i++)
		kept += IsAddableRef(refAt(i)) ? 1 : 0;
	StreamSink sink(stream);
	status_t status = PutHeader(sink, 0, kept > 0 ? 1 : 0);
	if (status != B_OK)
		return status;
	if (kept > 0 && (status = PutFieldHead(sink, B_REF_TYPE, name, kept)) != B_OK)
		return status;

	// Refs come in runs of one directory, whose hint is looked up once.
	std::string path;
	const std::string* hint = nullptr;
	const entry_ref* runStart = nullptr;
	char item[kLengthSize + kMaxRefSize];
	for (int32 i = 0; i < count; i++) {
		const entry_ref* ref = refAt(i);
		if (!IsAddableRef(ref))
			continue;
		if (runStart == nullptr || ref->device != runStart->device
			|| ref->directory != runStart->directory) {
			runStart = ref;
			hint = FindRefHint(ref->device, ref->directory, &path);
		}
		const size_t size = RefSize(*ref, hint);
		PutRef(Put(item, (uint32)size), *ref, hint);
		status = sink.Put(item, kLengthSize + size);
		if (status != B_OK)
			return status;
	}
	return sink.Flush();
}

// The reading of a whole message, for each Read.
static status_t ReadWhole(MessageReader& reader, BMessage* into)
{
	BMessage message;
	status_t status = reader.Read(&message, 0);
	if (status != B_OK)
		return status;
	status = reader.Finish();
	if (status != B_OK)
		return status;
	*into = std::move(message);
	return B_OK;
}

status_t MessageFormat::Read(const char* buffer, size_t size, BMessage* into)
{
	HintCache hints;
	MessageReader reader(buffer, size, &hints);
	return ReadWhole(reader, into);
}

status_t MessageFormat::Read(BDataIO* stream, BMessage* into)
{
	HintCache hints;
	MessageReader reader(stream, &hints);
	return ReadWhole(reader, into);
}

status_t MessageFormat::ReadRefs(BDataIO* stream, const char* name,
	const BMessage::RefFunction& take, const BMessage::ReserveFunction& reserve)
{
	HintCache hints;
	char block[kBlockSize];
	MessageReader reader(stream, &hints, name, &take, &reserve, block, sizeof(block));
	BMessage unused;
	const status_t status = reader.Read(&unused, 0);
	if (status != B_OK)
		return status;
	return reader.Finish();
}

} // namespace BPrivate
