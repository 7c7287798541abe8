// Reads arbitrary bytes as a file that may end in a resource container:
// once as they are, and once with the checksum made right (by zlib, which
// computes the same CRC-32), so that the entries' checks are reached and
// not just the checksum's. A file is without resources exactly when its
// end is not the magic; one that is accepted must be, byte for byte, the
// container its entries spell, and every entry must be found by its type
// and id.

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

void Check(const std::vector<uint8_t>& file)
{
	MemoryIO io(file.data(), file.size());
	BResources resources;
	status_t status = resources.SetTo(&io);
	if (status != resources.InitCheck())
		abort();
	const bool magic = file.size() >= kTrailerSize
		&& memcmp(file.data() + file.size() - kTrailerSize, kMagic, sizeof(kMagic)) == 0;
	if (!magic) {
		if (status != B_ENTRY_NOT_FOUND)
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
