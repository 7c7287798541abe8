// Reads arbitrary bytes as a file that may be an ELF file with a resource
// section or may end in a resource container: once as they are, and once
// with the checksum made right (by zlib, which computes the same CRC-32),
// so that the entries' checks are reached and not just the checksum's; and
// each time also as the resource section of a small ELF file around them.
// Bytes that are not a 64-bit little-endian ELF file are without resources
// exactly when their end is not the magic (a section without it is damaged);
// one that is accepted must be, byte for byte, the container its entries
// spell, and every entry must be found by its type and id.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "MemoryIO.h"
#include "Resources.h"

namespace {

const char kMagic[8] = {'O', 'R', 'S', 'R', 'C', '\r', '\n', '\x1a'};
const size_t kTrailerSize = 28;

uint64 GetUint(const uint8_t* bytes, int count)
{
	uint64 value = 0;
	for (int i = count - 1; i >= 0; i--)
		value = value << 8 | bytes[i];
	return value;
}

void PutUint32(std::string* out, uint32 value)
{
	for (int i = 0; i < 4; i++)
		out->push_back((char)(value >> (8 * i)));
}

const char kElf64Ident[6] = {0x7f, 'E', 'L', 'F', 2, 1};
const size_t kElfHeaderSize = 64;
const size_t kSectionHeaderSize = 64;

void PutUint(std::vector<uint8_t>* out, size_t at, uint64 value, int count)
{
	for (int i = 0; i < count; i++)
		(*out)[at + i] = (uint8_t)(value >> (8 * i));
}

// An ELF file whose section .ombrel.resources holds the bytes: its header,
// the bytes, the section names, then the null, names and resource sections.
std::vector<uint8_t> InSection(const std::vector<uint8_t>& bytes)
{
	static const char kNames[] = "\0.shstrtab\0.ombrel.resources";
	std::vector<uint8_t> elf(kElfHeaderSize);
	memcpy(elf.data(), kElf64Ident, sizeof(kElf64Ident));
	elf.insert(elf.end(), bytes.begin(), bytes.end());
	const size_t names = elf.size();
	elf.insert(elf.end(), kNames, kNames + sizeof(kNames));
	const size_t table = elf.size();
	elf.resize(table + 3 * kSectionHeaderSize);
	PutUint(&elf, 0x28, table, 8);
	PutUint(&elf, 0x3a, kSectionHeaderSize, 2);
	PutUint(&elf, 0x3c, 3, 2);
	PutUint(&elf, 0x3e, 1, 2);
	const size_t namesHeader = table + kSectionHeaderSize;
	PutUint(&elf, namesHeader, 1, 4);
	PutUint(&elf, namesHeader + 0x18, names, 8);
	PutUint(&elf, namesHeader + 0x20, sizeof(kNames), 8);
	const size_t resourcesHeader = namesHeader + kSectionHeaderSize;
	PutUint(&elf, resourcesHeader, 11, 4);
	PutUint(&elf, resourcesHeader + 0x18, kElfHeaderSize, 8);
	PutUint(&elf, resourcesHeader + 0x20, bytes.size(), 8);
	return elf;
}

// What a reader gave for bytes that are a container (in a section, or at
// the end of a file that is not ELF), against what the bytes spell.
void CheckContainer(
	const std::vector<uint8_t>& file, bool inSection, status_t status, const BResources& resources)
{
	const bool magic = file.size() >= kTrailerSize
		&& memcmp(file.data() + file.size() - kTrailerSize, kMagic, sizeof(kMagic)) == 0;
	if (!magic) {
		if (status != (inSection ? B_BAD_DATA : B_ENTRY_NOT_FOUND))
			abort();
		return;
	}
	if (status == B_BAD_DATA)
		return;
	if (status != B_OK)
		abort();

	const uint8_t* trailer = file.data() + file.size() - kTrailerSize;
	const uint64 start = GetUint(trailer + 16, 8);
	const uint64 count = GetUint(trailer + 12, 4);
	std::string spelled;
	type_code type;
	int32 id;
	const char* name;
	size_t length;
	int32 index = 0;
	for (; resources.GetResourceInfo(index, &type, &id, &name, &length); index++) {
		size_t size = 0;
		const void* data = resources.LoadResource(type, id, &size);
		if (data == nullptr || size != length || !resources.HasResource(type, id))
			abort();
		PutUint32(&spelled, type);
		PutUint32(&spelled, (uint32)id);
		PutUint32(&spelled, (uint32)strlen(name));
		PutUint32(&spelled, (uint32)length);
		spelled.append(name, strlen(name) + 1);
		spelled.append((const char*)data, length);
	}
	if ((uint64)index != count || start + spelled.size() + kTrailerSize != file.size()
		|| memcmp(file.data() + start, spelled.data(), spelled.size()) != 0)
		abort();
}

status_t Read(const std::vector<uint8_t>& file, BResources* resources)
{
	MemoryIO io(file.data(), file.size());
	status_t status = resources->SetTo(&io);
	if (status != resources->InitCheck())
		abort();
	return status;
}

void Check(const std::vector<uint8_t>& file)
{
	BResources resources;
	status_t status = Read(file, &resources);
	const bool elf = file.size() >= sizeof(kElf64Ident)
		&& memcmp(file.data(), kElf64Ident, sizeof(kElf64Ident)) == 0;
	if (!elf) {
		CheckContainer(file, false, status, resources);
	} else if (status != B_OK && status != B_BAD_DATA && status != B_ENTRY_NOT_FOUND) {
		abort();
	}

	BResources inSection;
	CheckContainer(file, true, Read(InSection(file), &inSection), inSection);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::vector<uint8_t> file(data, data + size);
	Check(file);
	if (size < kTrailerSize)
		return 0;
	uint8_t* trailer = file.data() + size - kTrailerSize;
	uint64 start = GetUint(trailer + 16, 8);
	if (start > size - kTrailerSize)
		return 0;
	uLong crc = crc32(0, file.data() + start, (uInt)(size - kTrailerSize - start));
	crc = crc32(crc, trailer, 24);
	for (int i = 0; i < 4; i++)
		trailer[24 + i] = (uint8_t)(crc >> (8 * i));
	Check(file);
	return 0;
}
