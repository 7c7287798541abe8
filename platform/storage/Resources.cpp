/*
 * Reading turns a stream into entries in three steps that each check before the next relies on
 * them: FindSection narrows the range to an ELF section when there is one, ReadContainer checks
 * the trailer and checksum at the end of that range, and ParseEntries copies the entries out.
 * SetTo runs these and keeps the outcome in fStatus; lookups then scan fEntries in stored order.
 * WriteTo goes the other way and uses ReadContainer only to learn where an earlier container
 * starts. Outputs are assigned only on success, so a failed read leaves no partial list behind.
 */
#include "Resources.h"

#include <array>
#include <cstring>
#include <set>
#include <utility>

#include "File.h"

namespace {

const char kMagic[8] = {'O', 'R', 'S', 'R', 'C', '\r', '\n', '\x1a'};
const uint32 kVersion = 1;
// 8 magic bytes, then version, count, the 64-bit start and the checksum: 8 + 4 + 4 + 8 + 4 = 28.
// The checksum cannot cover itself, which leaves 24 checked bytes.
const size_t kTrailerSize = 28;
const size_t kCheckedTrailerSize = 24;
const size_t kEntryHeaderSize = 16;
// The smallest entry: a header, an empty name's NUL and no data.
const size_t kMinEntrySize = kEntryHeaderSize + 1;
// Resources are icons and short strings; a container claiming more than this
// is taken as damage rather than read into memory.
const uint64 kMaxContainerSize = 64 * 1024 * 1024;

// The ELF file header's identification of a 64-bit little-endian file, and
// the places of the section header table's fields in that header.
const unsigned char kElf64Ident[6] = {0x7f, 'E', 'L', 'F', 2, 1};
const size_t kElfHeaderSize = 64;
// This field is 8 bytes wide; the three after it are 2 bytes each.
const size_t kTableOffsetField = 0x28;
const size_t kEntrySizeField = 0x3a;
const size_t kCountField = 0x3c;
const size_t kNamesIndexField = 0x3e;
// A section header, and the places of its fields.
const size_t kSectionHeaderSize = 64;
const size_t kTypeField = 0x04;
const size_t kOffsetField = 0x18;
const size_t kSizeField = 0x20;
// The type of a section that takes no bytes of the file (.bss).
const uint32 kNoBitsType = 8;
// With its NUL, so that a longer name does not match.
const char kSectionName[] = ".ombrel.resources";

uint16 GetUint16(const unsigned char* bytes)
{
	return (uint16)(bytes[0] | bytes[1] << 8);
}

// Assembled byte by byte, so neither the host's byte order nor the alignment of bytes matters.
// Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would not
// fit an int.
uint32 GetUint32(const unsigned char* bytes)
{
	return (uint32)bytes[0] | (uint32)bytes[1] << 8 | (uint32)bytes[2] << 16
		| (uint32)bytes[3] << 24;
}

uint64 GetUint64(const unsigned char* bytes)
{
	return (uint64)GetUint32(bytes) | (uint64)GetUint32(bytes + 4) << 32;
}

// Lowest byte first, the inverse of GetUint32: 0x01020304 is appended as 04 03 02 01.
void PutUint32(std::vector<char>* out, uint32 value)
{
	for (int i = 0; i < 4; i++)
		out->push_back((char)(value >> (8 * i)));
}

void PutUint64(std::vector<char>* out, uint64 value)
{
	PutUint32(out, (uint32)value);
	PutUint32(out, (uint32)(value >> 32));
}

// Each element is the effect of one byte value on the checksum, worked out bit by bit, so that
// Crc32 needs one lookup per byte. Built once, at the first call.
const std::array<uint32, 256>& CrcTable()
{
	static const std::array<uint32, 256> sTable = [] {
		std::array<uint32, 256> table{};
		for (uint32 i = 0; i < 256; i++) {
			uint32 value = i;
			for (int bit = 0; bit < 8; bit++)
				value = (value & 1) != 0 ? 0xedb88320 ^ (value >> 1) : value >> 1;
			table[i] = value;
		}
		return table;
	}();
	return sTable;
}

// CRC-32 carried on from a previous part: start with crc 0.
uint32 Crc32(uint32 crc, const void* data, size_t size)
{
	const std::array<uint32, 256>& table = CrcTable();
	const unsigned char* bytes = (const unsigned char*)data;
	// The inversion here undoes the one at the end of the previous call, so checksumming two parts
	// in turn gives the same value as one call over both joined.
	crc = ~crc;
	for (size_t i = 0; i < size; i++)
		crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
	return ~crc;
}

// Fills the buffer from the file at that offset: a read that ends early is
// an I/O error.
status_t ReadExactly(BPositionIO* file, off_t offset, void* buffer, size_t size)
{
	ssize_t read = file->ReadAt(offset, buffer, size);
	if (read < 0)
		return (status_t)read;
	return (size_t)read == size ? B_OK : B_IO_ERROR;
}

// The header of the resource section in the section header table, given
// the section names.
status_t FindNamedSection(const std::vector<unsigned char>& table, const std::vector<char>& names,
	const unsigned char** found)
{
	// Every name is checked, so that a damaged table is caught wherever the
	// damage lies.
	*found = nullptr;
	for (size_t i = 0; i < table.size(); i += kSectionHeaderSize) {
		const unsigned char* section = table.data() + i;
		uint32 name = GetUint32(section);
		// Checked before the subtraction below, which would wrap for an offset past the names.
		if (name >= names.size())
			return B_BAD_DATA;
		if (*found == nullptr && names.size() - name >= sizeof(kSectionName)
			&& memcmp(names.data() + name, kSectionName, sizeof(kSectionName)) == 0)
			*found = section;
	}
	return *found != nullptr ? B_OK : B_ENTRY_NOT_FOUND;
}

} // namespace

// The cast picks the stream overload; without it this function would call itself. A null file
// stays null and gives B_BAD_VALUE there.
status_t BResources::SetTo(BFile* file)
{
	// A file that failed to open answers its status to the size asked for.
	return SetTo(static_cast<BPositionIO*>(file));
}

status_t BResources::SetTo(const char* path)
{
	// The file closes on return, which is fine because the entries hold copies of their bytes.
	BFile file(path, B_READ_ONLY);
	return SetTo(&file);
}

status_t BResources::SetTo(BPositionIO* data)
{
	Unset();
	if (data == nullptr)
		return fStatus = B_BAD_VALUE;
	off_t fileSize;
	status_t status = data->GetSize(&fileSize);
	if (status != B_OK)
		return fStatus = status;
	// FindSection changes these only when it succeeds, so without a section the whole file is the
	// range searched for a trailer.
	off_t offset = 0;
	off_t size = fileSize;
	status = FindSection(data, fileSize, &offset, &size);
	const bool inSection = status == B_OK;
	if (status != B_OK && status != B_ENTRY_NOT_FOUND)
		return fStatus = status;
	off_t start;
	status = ReadContainer(data, offset, size, &fEntries, &start);
	// The section is there only to hold a container.
	if (inSection && status == B_ENTRY_NOT_FOUND)
		status = B_BAD_DATA;
	return fStatus = status;
}

void BResources::Unset()
{
	fEntries.clear();
	fStatus = B_NO_INIT;
}

bool BResources::HasResource(type_code type, int32 id) const
{
	return FindEntry(type, id) != nullptr;
}

const void* BResources::LoadResource(type_code type, int32 id, size_t* outSize) const
{
	const Entry* entry = FindEntry(type, id);
	if (entry == nullptr)
		return nullptr;
	if (outSize != nullptr)
		*outSize = entry->data.size();
	return entry->data.data();
}

// Only type and id are unique, so several resources may share a name; the first in stored order
// wins. A resource added with a null name is stored with an empty one and is found by "".
const void* BResources::LoadResource(type_code type, const char* name, size_t* outSize) const
{
	if (name == nullptr)
		return nullptr;
	for (const Entry& entry : fEntries) {
		if (entry.type == type && entry.name == name) {
			if (outSize != nullptr)
				*outSize = entry.data.size();
			return entry.data.data();
		}
	}
	return nullptr;
}

bool BResources::GetResourceInfo(int32 byIndex, type_code* typeFound, int32* idFound,
	const char** nameFound, size_t* lengthFound) const
{
	if (byIndex < 0 || (size_t)byIndex >= fEntries.size())
		return false;
	const Entry& entry = fEntries[(size_t)byIndex];
	if (typeFound != nullptr)
		*typeFound = entry.type;
	if (idFound != nullptr)
		*idFound = entry.id;
	if (nameFound != nullptr)
		*nameFound = entry.name.c_str();
	if (lengthFound != nullptr)
		*lengthFound = entry.data.size();
	return true;
}

status_t BResources::AddResource(
	type_code type, int32 id, const void* data, size_t length, const char* name)
{
	if (data == nullptr && length > 0)
		return B_BAD_VALUE;
	// The container stores both lengths in 32 bits, so a longer one could not be written.
	size_t nameLength = name != nullptr ? strlen(name) : 0;
	if (length > UINT32_MAX || nameLength > UINT32_MAX)
		return B_BAD_VALUE;
	if (FindEntry(type, id) != nullptr)
		return B_FILE_EXISTS;
	// Null data is allowed with length 0, but a string must not be built from a null pointer.
	const char* bytes = length > 0 ? (const char*)data : "";
	fEntries.push_back(
		Entry{type, id, std::string(name != nullptr ? name : ""), std::string(bytes, length)});
	return B_OK;
}

status_t BResources::WriteTo(BFile* file) const
{
	if (file == nullptr)
		return B_BAD_VALUE;
	// Reading is needed as well as writing, because the container already at the end has to be
	// found first. A file that failed to open reports its own error rather than B_NOT_ALLOWED.
	if (!file->IsWritable() || !file->IsReadable())
		return file->InitCheck() != B_OK ? file->InitCheck() : B_NOT_ALLOWED;

	off_t fileSize;
	status_t status = file->GetSize(&fileSize);
	if (status != B_OK)
		return status;
	// The old entries are read only to prove that the container is whole; they are dropped and
	// just start is used. The search covers the whole file and ignores ELF sections. With no
	// container, start is the file's end, so an empty file gets start 0.
	std::vector<Entry> present;
	off_t start;
	status = ReadContainer(file, 0, fileSize, &present, &start);
	if (status == B_ENTRY_NOT_FOUND)
		start = fileSize;
	else if (status != B_OK)
		return status;

	// Everything is built in memory before the file is touched. The layout must match what
	// ParseEntries reads: an entry named "a" with 3 data bytes takes 16 + 1 + 1 + 3 = 21 bytes.
	std::vector<char> bytes;
	for (const Entry& entry : fEntries) {
		PutUint32(&bytes, entry.type);
		PutUint32(&bytes, (uint32)entry.id);
		PutUint32(&bytes, (uint32)entry.name.size());
		PutUint32(&bytes, (uint32)entry.data.size());
		bytes.insert(bytes.end(), entry.name.begin(), entry.name.end());
		bytes.push_back('\0');
		bytes.insert(bytes.end(), entry.data.begin(), entry.data.end());
	}
	uint32 crc = Crc32(0, bytes.data(), bytes.size());
	size_t trailer = bytes.size();
	bytes.insert(bytes.end(), kMagic, kMagic + sizeof(kMagic));
	PutUint32(&bytes, kVersion);
	PutUint32(&bytes, (uint32)fEntries.size());
	PutUint64(&bytes, (uint64)start);
	// At this point exactly the 24 checked trailer bytes follow the entries, so this must stay the
	// last field added. The checksum is computed before the vector grows, while the pointer into
	// it is still valid.
	PutUint32(&bytes, Crc32(crc, bytes.data() + trailer, kCheckedTrailerSize));

	// Cutting first keeps a shorter new container from being followed by remains of the old one;
	// the trailer has to be the file's last 28 bytes.
	status = file->SetSize(start);
	if (status != B_OK)
		return status;
	ssize_t written = file->WriteAt(start, bytes.data(), bytes.size());
	if (written < 0)
		return (status_t)written;
	return (size_t)written == bytes.size() ? B_OK : B_IO_ERROR;
}

// The pointer leads into fEntries, so it does not survive a change to that vector.
const BResources::Entry* BResources::FindEntry(type_code type, int32 id) const
{
	for (const Entry& entry : fEntries) {
		if (entry.type == type && entry.id == id)
			return &entry;
	}
	return nullptr;
}

status_t BResources::FindSection(BPositionIO* file, off_t fileSize, off_t* offset, off_t* size)
{
	unsigned char header[kElfHeaderSize];
	ssize_t read = file->ReadAt(0, header, sizeof(header));
	if (read < 0)
		return (status_t)read;
	// Too few bytes for the identification means simply not ELF, while a file that has it but ends
	// within the 64-byte header is damaged: 10 bytes starting with it give B_BAD_DATA.
	if ((size_t)read < sizeof(kElf64Ident) || memcmp(header, kElf64Ident, sizeof(kElf64Ident)) != 0)
		return B_ENTRY_NOT_FOUND;
	if ((size_t)read != sizeof(header))
		return B_BAD_DATA;
	uint64 tableOffset = GetUint64(header + kTableOffsetField);
	uint16 entrySize = GetUint16(header + kEntrySizeField);
	uint16 count = GetUint16(header + kCountField);
	uint16 namesIndex = GetUint16(header + kNamesIndexField);
	// No section headers, or no names for them: nothing to look for.
	if (count == 0 || namesIndex == 0)
		return B_ENTRY_NOT_FOUND;
	// The offset is tested before it is subtracted, so the remaining size cannot wrap. With a
	// 16-bit count, the table allocated below is at most 65535 * 64 bytes.
	if (entrySize != kSectionHeaderSize || namesIndex >= count || tableOffset > (uint64)fileSize
		|| (uint64)count * kSectionHeaderSize > (uint64)fileSize - tableOffset)
		return B_BAD_DATA;

	std::vector<unsigned char> table((size_t)count * kSectionHeaderSize);
	status_t status = ReadExactly(file, (off_t)tableOffset, table.data(), table.size());
	if (status != B_OK)
		return status;
	const unsigned char* namesHeader = table.data() + (size_t)namesIndex * kSectionHeaderSize;
	uint64 namesOffset = GetUint64(namesHeader + kOffsetField);
	uint64 namesSize = GetUint64(namesHeader + kSizeField);
	if (namesOffset > (uint64)fileSize || namesSize > (uint64)fileSize - namesOffset
		|| namesSize > kMaxContainerSize)
		return B_BAD_DATA;
	std::vector<char> names(namesSize);
	status = ReadExactly(file, (off_t)namesOffset, names.data(), names.size());
	if (status != B_OK)
		return status;

	// Points into table, which must therefore live until the fields below are read.
	const unsigned char* found = nullptr;
	status = FindNamedSection(table, names, &found);
	if (status != B_OK)
		return status;
	uint64 sectionOffset = GetUint64(found + kOffsetField);
	uint64 sectionSize = GetUint64(found + kSizeField);
	// A section without bytes in the file has an offset and size that say nothing about file
	// contents, so it cannot hold a container.
	if (GetUint32(found + kTypeField) == kNoBitsType || sectionOffset > (uint64)fileSize
		|| sectionSize > (uint64)fileSize - sectionOffset)
		return B_BAD_DATA;
	*offset = (off_t)sectionOffset;
	*size = (off_t)sectionSize;
	return B_OK;
}

status_t BResources::ReadContainer(
	BPositionIO* file, off_t base, off_t size, std::vector<Entry>* entries, off_t* start)
{
	// Too short for a trailer means no container, not a damaged one; the same goes for a wrong
	// magic below. Only after the magic matches do inconsistencies count as damage.
	if (size < (off_t)kTrailerSize)
		return B_ENTRY_NOT_FOUND;

	// For 21 bytes of entries after a 1000-byte image, the file has 1049 bytes: the trailer is at
	// 1021, start is 1000 and the entries take 1021 - 1000 = 21 bytes, enough for 21 / 17 = 1
	// entry at most.
	off_t trailerOffset = size - (off_t)kTrailerSize;
	unsigned char trailer[kTrailerSize];
	status_t status = ReadExactly(file, base + trailerOffset, trailer, kTrailerSize);
	if (status != B_OK)
		return status;
	if (memcmp(trailer, kMagic, sizeof(kMagic)) != 0)
		return B_ENTRY_NOT_FOUND;

	uint32 version = GetUint32(trailer + 8);
	uint32 count = GetUint32(trailer + 12);
	uint64 containerStart = GetUint64(trailer + 16);
	uint32 storedCrc = GetUint32(trailer + 24);
	if (version != kVersion || containerStart > (uint64)trailerOffset)
		return B_BAD_DATA;
	uint64 entriesSize = (uint64)trailerOffset - containerStart;
	// Bounding count by the bytes present also bounds what ParseEntries reserves for it.
	if (entriesSize > kMaxContainerSize || count > entriesSize / kMinEntrySize)
		return B_BAD_DATA;

	std::vector<unsigned char> bytes(entriesSize);
	status = ReadExactly(file, base + (off_t)containerStart, bytes.data(), bytes.size());
	if (status != B_OK)
		return status;
	// Same order as in WriteTo: the entries, then the trailer without its checksum.
	uint32 crc = Crc32(Crc32(0, bytes.data(), bytes.size()), trailer, kCheckedTrailerSize);
	if (crc != storedCrc)
		return B_BAD_DATA;
	status = ParseEntries(bytes, count, entries);
	if (status == B_OK)
		*start = (off_t)containerStart;
	return status;
}

status_t BResources::ParseEntries(
	const std::vector<unsigned char>& bytes, uint32 count, std::vector<Entry>* entries)
{
	// The checksum only shows that the bytes are as written; a container
	// written wrongly, or on purpose, must still not lead a read astray.
	std::vector<Entry> found;
	found.reserve(count);
	std::set<std::pair<type_code, int32>> keys;
	size_t position = 0;
	for (uint32 i = 0; i < count; i++) {
		// Position never passes the end, so the subtraction cannot wrap, and at least the name's
		// NUL remains after the header is skipped.
		if (bytes.size() - position < kMinEntrySize)
			return B_BAD_DATA;
		const unsigned char* header = bytes.data() + position;
		uint64 nameLength = GetUint32(header + 8);
		uint64 dataSize = GetUint32(header + 12);
		position += kEntryHeaderSize;
		// Summed in 64 bits: two lengths near the 32-bit limit would otherwise wrap to a small
		// number and pass.
		if (nameLength + 1 + dataSize > bytes.size() - position)
			return B_BAD_DATA;
		const char* name = (const char*)bytes.data() + position;
		// The name must end exactly at its stated length. A NUL inside it would make the C string
		// from GetResourceInfo shorter than the stored name.
		if (memchr(name, '\0', nameLength) != nullptr || name[nameLength] != '\0')
			return B_BAD_DATA;
		position += nameLength + 1;
		const char* data = (const char*)bytes.data() + position;
		position += dataSize;

		type_code type = GetUint32(header);
		int32 id = (int32)GetUint32(header + 4);
		if (!keys.insert({type, id}).second)
			return B_BAD_DATA;
		found.push_back(
			Entry{type, id, std::string(name, nameLength), std::string(data, dataSize)});
	}
	// Leftover bytes mean that count and contents disagree.
	if (position != bytes.size())
		return B_BAD_DATA;
	*entries = std::move(found);
	return B_OK;
}
