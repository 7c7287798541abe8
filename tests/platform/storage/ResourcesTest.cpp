/*
 * Checks that BResources writes resources as a container behind a program image, reads them back,
 * and refuses damaged containers without touching the file. A container is a row of entries
 * followed by a trailer; it ends the file or fills a section of an ELF file, and the section is
 * looked at first. Most tests build good bytes with the real writer, change a field or two, and
 * expect a certain status from SetTo(). Since a checksum would catch nearly every change, some
 * damage is sealed again so that the checks behind the checksum get their turn.
 */
#include "Resources.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "DataIO.h"
#include "File.h"
#include "Sandbox.h"

namespace {

// As the tests below use it, the trailer holds 8 bytes of magic, then the version at 8, the entry
// count at 12, the 64-bit start of the container at 16 and the checksum at 24.
const size_t kTrailerSize = 28;
// Within an entry header the id is at 4, the name length at 8 and the data size at 12. The name
// with its NUL follows, then the data.
const size_t kEntryHeaderSize = 16;
// Stands for the ELF image in front of the container: any bytes will do,
// NULs and a fake magic among them, as long as they come back unchanged.
const char kImageBytes[] = "\x7f"
						   "ELF image\0\0ORSRC\r\n\x1a"
						   " tail";
// The explicit length keeps the NULs inside, where a plain conversion would stop at the first one;
// the minus one leaves off the literal's own terminator.
const std::string kImage(kImageBytes, sizeof(kImageBytes) - 1);

struct Resource {
	type_code type;
	int32 id;
	std::string name;
	std::string data;
};

// Chosen for their edges: a kilobyte of data, data with NULs inside, an empty name, a negative id
// and empty data. One type appears twice with different ids.
const std::vector<Resource> kResources = {
	{'ICON', 101, "BEOS:L:STD_ICON", std::string(1024, '\xff')},
	{'MIMS', 1, "BEOS:APP_SIG", std::string("application/x-test\0", 19)},
	{'MIMS', 2, "", std::string("bin\0ary\n", 8)},
	{'APPF', -7, "BEOS:APP_FLAGS", ""},
};

// A CRC-32 of its own, bit by bit, to seal the damaged containers that must
// be caught by their contents rather than by their checksum.
uint32 Crc32(const std::string& bytes)
{
	uint32 crc = 0xffffffff;
	for (unsigned char byte : bytes) {
		crc ^= byte;
		// The mask is all ones when the lowest bit is set, since 0 - 1 wraps to 0xffffffff, and
		// zero otherwise. The polynomial is thus applied only when a one is shifted out.
		for (int bit = 0; bit < 8; bit++)
			crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
	}
	return ~crc;
}

// Overwrites four bytes in place, the lowest first: 0x01020304 becomes 04 03 02 01. The string
// must already reach to offset + 4.
void PutUint32(std::string* bytes, size_t offset, uint32 value)
{
	for (int i = 0; i < 4; i++)
		(*bytes)[offset + i] = (char)(value >> (8 * i));
}

// The inverse of PutUint32(), from the highest byte down. The cast to unsigned char keeps bytes
// from 0x80 up from being sign-extended into the bits above them.
uint32 GetUint32(const std::string& bytes, size_t offset)
{
	uint32 value = 0;
	for (int i = 3; i >= 0; i--)
		value = value << 8 | (unsigned char)bytes[offset + i];
	return value;
}

void PutUint64(std::string* bytes, size_t offset, uint64 value)
{
	PutUint32(bytes, offset, (uint32)value);
	PutUint32(bytes, offset + 4, (uint32)(value >> 32));
}

// A 64-bit little-endian ELF file as the build leaves a program: its header,
// then the resource section's bytes, the section names and the section
// header table (the null section, the names, the resources, and a .bss that
// takes no bytes of the file and so may lie past its end).
struct ElfFile {
	static const size_t kHeaderSize = 64;
	static const size_t kSectionSize = 64;
	static const size_t kNames = 1;
	static const size_t kResources = 2;
	static const size_t kBss = 3;

	explicit ElfFile(const std::string& section)
	{
		// The length is given because of the NULs inside. The names begin at 1, 11 and 29, the
		// offsets passed to SetSection() below, and the table is 34 bytes long.
		const std::string names = std::string("\0.shstrtab\0.ombrel.resources\0.bss\0", 34);
		bytes = std::string(kHeaderSize, '\0');
		// The ELF magic, then 2 for 64-bit and 1 for little-endian. The literal is split after
		// \x7f because the E would otherwise be read as a further hex digit.
		bytes.replace(0, 6,
			"\x7f"
			"ELF\x02\x01");
		bytes[6] = 1;
		bytes += section;
		size_t namesAt = bytes.size();
		bytes += names;
		table = bytes.size();
		// Four zeroed headers at the very end of the file; the first stays zero as the null
		// section.
		bytes += std::string(4 * kSectionSize, '\0');
		PutUint64(&bytes, 0x28, table);
		// Two 16-bit fields in one write: the size of a section header in the low half, and at
		// 0x3c the number of sections in the high half.
		PutUint32(&bytes, 0x3a, kSectionSize | 4 << 16);
		bytes[0x3e] = (char)kNames;
		// Type 3 is a string table, type 1 plain contents, and type 8 a section without bytes in
		// the file. The last gets an offset far past the end, which a reader must not hold against
		// it.
		SetSection(kNames, 1, 3, namesAt, names.size());
		SetSection(kResources, 11, 1, kHeaderSize, section.size());
		SetSection(kBss, 29, 8, 0x7fffffff, 0x100000);
	}

	// The place of a field of a section's header.
	size_t Field(size_t section, size_t field) const
	{
		return table + section * kSectionSize + field;
	}

	// Sets the name, type, offset and size of one header at their places in the 64-bit ELF layout;
	// the remaining fields stay zero.
	void SetSection(size_t section, uint32 name, uint32 type, uint64 offset, uint64 size)
	{
		PutUint32(&bytes, Field(section, 0), name);
		PutUint32(&bytes, Field(section, 4), type);
		PutUint64(&bytes, Field(section, 0x18), offset);
		PutUint64(&bytes, Field(section, 0x20), size);
	}

	std::string bytes;
	// The file offset of the section header table, kept so that tests can find a field with
	// Field() and spoil it.
	size_t table;
};

// The file holds kImage, then a container: seals it again after a change.
void Reseal(std::string* bytes)
{
	// The checksum covers the entries and the first 24 bytes of the trailer, all but itself. The
	// image is left out, so this works only for bytes that begin with an unshortened kImage.
	size_t trailer = bytes->size() - kTrailerSize;
	std::string covered
		= bytes->substr(kImage.size(), trailer - kImage.size()) + bytes->substr(trailer, 24);
	PutUint32(bytes, bytes->size() - 4, Crc32(covered));
}

// Bytes as a read-only file whose read number `failing` (from 1) fails:
// with `error`, or, when that is B_OK, one byte short of what it could give.
class FailingReads : public BPositionIO {
public:
	FailingReads(const std::string& bytes, int failing, status_t error)
		: fBytes(bytes), fFailing(failing), fError(error)
	{
	}

	ssize_t ReadAt(off_t position, void* buffer, size_t size) override
	{
		// Counts before comparing, so the first read is number 1 and a `failing` of 0 matches
		// none.
		if (++reads == fFailing && fError != B_OK)
			return fError;
		// A position at or past the end leaves nothing to copy and gives 0, the usual end of file.
		size_t from = std::min((size_t)position, fBytes.size());
		size_t count = std::min(size, fBytes.size() - from);
		memcpy(buffer, fBytes.data() + from, count);
		// The check for count keeps an empty read at 0; one less would be -1 and look like an
		// error code.
		return (ssize_t)count - (reads == fFailing && count > 0 ? 1 : 0);
	}
	// Writing and seeking are refused, so a reader has to work with ReadAt() and GetSize().
	ssize_t WriteAt(off_t, const void*, size_t) override { return B_NOT_ALLOWED; }
	off_t Seek(off_t, uint32) override { return B_NOT_ALLOWED; }
	off_t Position() const override { return 0; }
	status_t SetSize(off_t) override { return B_NOT_ALLOWED; }
	status_t GetSize(off_t* size) const override
	{
		*size = (off_t)fBytes.size();
		return B_OK;
	}

	// The number of ReadAt() calls so far, for the test to compare with what it expects.
	int reads = 0;

private:
	std::string fBytes;
	int fFailing;
	status_t fError;
};

// The fixture works on one file, files/program, which each test writes and opens through Path().
class ResourcesTest : public ::testing::Test {
protected:
	std::string Path() const { return fSandbox.Path("files/program"); }

	// kImage with the resources appended by BResources.
	std::string WriteProgram(const std::vector<Resource>& resources)
	{
		// Starts from the bare image, so no container of an earlier call is left behind it.
		fSandbox.WriteFile("files/program", kImage);
		BResources writer;
		for (const Resource& r : resources) {
			EXPECT_EQ(B_OK,
				writer.AddResource(r.type, r.id, r.data.data(), r.data.size(), r.name.c_str()));
		}
		BFile file(Path().c_str(), B_READ_WRITE);
		EXPECT_EQ(B_OK, writer.WriteTo(&file));
		return fSandbox.ReadFile("files/program");
	}

	// The resources as a container on their own, as rescomp writes them.
	std::string Container(const std::vector<Resource>& resources)
	{
		// Written to an empty file, the container starts at 0. ElfFile later puts the same bytes
		// at offset 64, so the start in the trailer counts from the beginning of the section.
		fSandbox.WriteFile("files/container", "");
		BResources writer;
		for (const Resource& r : resources)
			writer.AddResource(r.type, r.id, r.data.data(), r.data.size(), r.name.c_str());
		BFile file(fSandbox.Path("files/container").c_str(), B_READ_WRITE);
		EXPECT_EQ(B_OK, writer.WriteTo(&file));
		return fSandbox.ReadFile("files/container");
	}

	void ExpectResources(const std::vector<Resource>& expected)
	{
		BResources resources;
		ASSERT_EQ(B_OK, resources.SetTo(Path().c_str()));
		EXPECT_EQ(B_OK, resources.InitCheck());
		for (size_t i = 0; i < expected.size(); i++) {
			const Resource& want = expected[i];
			SCOPED_TRACE(want.name + " " + std::to_string(want.id));
			type_code type = 0;
			int32 id = 0;
			const char* name = nullptr;
			size_t size = 0;
			// The index follows the order in which the resources were added, through writing and
			// reading.
			ASSERT_TRUE(resources.GetResourceInfo((int32)i, &type, &id, &name, &size));
			EXPECT_EQ(want.type, type);
			EXPECT_EQ(want.id, id);
			EXPECT_STREQ(want.name.c_str(), name);
			EXPECT_EQ(want.data.size(), size);

			EXPECT_TRUE(resources.HasResource(want.type, want.id));
			size_t loadedSize = 0;
			const char* data = (const char*)resources.LoadResource(want.type, want.id, &loadedSize);
			// Holds for empty data too: a resource of size 0 is present and gives a pointer, while
			// null means there is none.
			ASSERT_NE(nullptr, data);
			EXPECT_EQ(want.data, std::string(data, loadedSize));
			size_t byNameSize = 0;
			// Compares the pointers, not the bytes: lookup by name and lookup by id must lead to
			// the same memory. That needs names that are unique within their type.
			EXPECT_EQ(data, resources.LoadResource(want.type, want.name.c_str(), &byNameSize));
			EXPECT_EQ(loadedSize, byNameSize);
		}
		// One past the last index is refused, and a caller may pass null for values it does not
		// want.
		EXPECT_FALSE(
			resources.GetResourceInfo((int32)expected.size(), nullptr, nullptr, nullptr, nullptr));
	}

	Sandbox fSandbox;
};

TEST_F(ResourcesTest, ReadsBackWhatWasWrittenBehindTheImage)
{
	std::string bytes = WriteProgram(kResources);
	EXPECT_EQ(kImage, bytes.substr(0, kImage.size()));
	ExpectResources(kResources);

	// The trailer tells where the container starts and how many entries it
	// holds, little-endian, so other tools can find it.
	EXPECT_EQ(kImage.size(), GetUint32(bytes, bytes.size() - 12));
	EXPECT_EQ(kResources.size(), GetUint32(bytes, bytes.size() - 16));
}

TEST_F(ResourcesTest, LookupsOfAbsentResourcesFindNothing)
{
	WriteProgram(kResources);
	BResources resources;
	ASSERT_EQ(B_OK, resources.SetTo(Path().c_str()));
	// An arbitrary value, to show below that a failed lookup leaves the caller's size alone.
	size_t size = 12345;
	EXPECT_FALSE(resources.HasResource('ICON', 102));
	EXPECT_FALSE(resources.HasResource('MICN', 101));
	EXPECT_EQ(nullptr, resources.LoadResource('MICN', 101, &size));
	// The name exists, but under 'ICON'; type and name have to match in the same entry.
	EXPECT_EQ(nullptr, resources.LoadResource('MIMS', "BEOS:L:STD_ICON", &size));
	EXPECT_EQ(nullptr, resources.LoadResource('MIMS', (const char*)nullptr, &size));
	EXPECT_EQ(12345u, size);
	EXPECT_FALSE(resources.GetResourceInfo(-1, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(ResourcesTest, WritingAgainReplacesTheContainer)
{
	WriteProgram(kResources);
	std::vector<Resource> second = {{'APPF', 1, "BEOS:APP_FLAGS", std::string("\5\0\0\0", 4)}};
	BResources writer;
	writer.AddResource(second[0].type, second[0].id, second[0].data.data(), second[0].data.size(),
		second[0].name.c_str());
	{
		// The inner block closes the file before its contents are read back.
		BFile file(Path().c_str(), B_READ_WRITE);
		ASSERT_EQ(B_OK, writer.WriteTo(&file));
		// The second write finds the container of the first and replaces it, so the file does not
		// grow.
		ASSERT_EQ(B_OK, writer.WriteTo(&file));
	}
	std::string bytes = fSandbox.ReadFile("files/program");
	EXPECT_EQ(kImage, bytes.substr(0, kImage.size()));
	// One entry and the trailer: 16 + 14 + 1 for the NUL + 4 + 28 = 63 bytes behind the image.
	size_t container = kEntryHeaderSize + second[0].name.size() + 1 + 4 + kTrailerSize;
	EXPECT_EQ(kImage.size() + container, bytes.size());
	ExpectResources(second);
}

TEST_F(ResourcesTest, AddResourceRefusesATakenIdAndMissingData)
{
	BResources resources;
	EXPECT_EQ(B_OK, resources.AddResource('MIMS', 1, "a", 2, "one"));
	// The type and id together are the key, so another name does not help; the next line shows
	// that a name may repeat.
	EXPECT_EQ(B_FILE_EXISTS, resources.AddResource('MIMS', 1, "b", 2, "other"));
	EXPECT_EQ(B_OK, resources.AddResource('MIMS', 2, "b", 2, "one"));
	EXPECT_EQ(B_BAD_VALUE, resources.AddResource('MIMS', 3, nullptr, 4, "null"));
	// Null data is fine when its size is 0, and a null name is kept as an empty one.
	EXPECT_EQ(B_OK, resources.AddResource('MIMS', 4, nullptr, 0, nullptr));
	const char* name = nullptr;
	// Index 2 is the resource with id 4, because the two refused calls took no place in the list.
	ASSERT_TRUE(resources.GetResourceInfo(2, nullptr, nullptr, &name, nullptr));
	EXPECT_STREQ("", name);
}

TEST_F(ResourcesTest, FilesWithoutResources)
{
	BResources resources;
	EXPECT_EQ(B_NO_INIT, resources.InitCheck());

	struct Case {
		const char* what;
		std::string path;
		status_t expected;
	};
	fSandbox.WriteFile("files/empty", "");
	// The magic alone is 8 bytes, less than a trailer, so there is no place to look for one.
	fSandbox.WriteFile("files/short", "ORSRC\r\n\x1a");
	fSandbox.WriteFile("files/plain", std::string(4096, 'x'));
	const Case cases[] = {
		{"empty file", fSandbox.Path("files/empty"), B_ENTRY_NOT_FOUND},
		{"shorter than a trailer", fSandbox.Path("files/short"), B_ENTRY_NOT_FOUND},
		{"plain file", fSandbox.Path("files/plain"), B_ENTRY_NOT_FOUND},
		{"this test program", "/proc/self/exe", B_ENTRY_NOT_FOUND},
		{"missing file", fSandbox.Path("files/missing"), B_ENTRY_NOT_FOUND},
		{"directory", fSandbox.Root(), B_IS_A_DIRECTORY},
	};
	// One object goes through all cases; each SetTo() replaces the status of the last.
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(c.expected, resources.SetTo(c.path.c_str()));
		EXPECT_EQ(c.expected, resources.InitCheck());
		EXPECT_FALSE(resources.GetResourceInfo(0, nullptr, nullptr, nullptr, nullptr));
	}
	// The casts choose between the two overloads, which a bare nullptr could not.
	EXPECT_EQ(B_BAD_VALUE, resources.SetTo((BFile*)nullptr));
	EXPECT_EQ(B_BAD_VALUE, resources.SetTo((BPositionIO*)nullptr));
}

TEST_F(ResourcesTest, DamagedContainersAreRefused)
{
	const std::string good = WriteProgram(kResources);
	const size_t start = kImage.size();
	const size_t trailer = good.size() - kTrailerSize;
	// The first entry's name length and data size.
	const size_t nameLength = start + 8;
	const size_t dataSize = start + 12;

	struct Case {
		const char* what;
		std::function<void(std::string*)> damage;
		status_t expected;
	};
	// Two answers are possible. If the last 28 bytes of the file do not begin with the magic,
	// there is no container and the status is B_ENTRY_NOT_FOUND. If they do, whatever else is
	// amiss gives B_BAD_DATA.
	const Case cases[] = {
		{"cut by one byte",
			[](std::string* b) {
				b->pop_back();
			},
			B_ENTRY_NOT_FOUND},
		{"cut inside the trailer",
			[&](std::string* b) {
				b->resize(trailer + 9);
			},
			B_ENTRY_NOT_FOUND},
		{"cut inside the entries",
			[&](std::string* b) {
				b->resize(start + 20);
			},
			B_ENTRY_NOT_FOUND},
		{"image shortened in front",
			[](std::string* b) {
				// The trailer is still whole at the end of the file, but the start it records is
				// now 3 too high.
				b->erase(0, 3);
			},
			B_BAD_DATA},
		{"entry bytes cut out",
			[&](std::string* b) {
				b->erase(start + 40, 1);
			},
			B_BAD_DATA},
		{"bad magic",
			[&](std::string* b) {
				(*b)[trailer] ^= 1;
			},
			B_ENTRY_NOT_FOUND},
		{"unknown version",
			[&](std::string* b) {
				PutUint32(b, trailer + 8, 2);
			},
			B_BAD_DATA},
		{"start past the file",
			[&](std::string* b) {
				// Low half 0, high half 0x100: a start of 2^40. Read as 32 bits only, it would
				// pass for the beginning of the file.
				PutUint32(b, trailer + 16, 0);
				PutUint32(b, trailer + 20, 0x100);
			},
			B_BAD_DATA},
		{"start inside the trailer",
			[&](std::string* b) {
				// A start behind the trailer's own beginning would give the entries a negative
				// length.
				PutUint32(b, trailer + 16, (uint32)trailer + 4);
			},
			B_BAD_DATA},
		{"huge count",
			[&](std::string* b) {
				PutUint32(b, trailer + 12, 0xffffffff);
			},
			B_BAD_DATA},
		{"data byte changed",
			[&](std::string* b) {
				(*b)[start + 100] ^= 0x40;
			},
			B_BAD_DATA},
		{"checksum changed",
			[&](std::string* b) {
				(*b)[b->size() - 1] ^= 0x80;
			},
			B_BAD_DATA},
		// Sealed with a right checksum: only the checks of the contents
		// stand between these and a wild read.
		{"sealed huge count",
			[&](std::string* b) {
				PutUint32(b, trailer + 12, 0xffffffff);
				Reseal(b);
			},
			B_BAD_DATA},
		{"sealed count too large",
			[&](std::string* b) {
				// Five entries announced where four lie: the fifth would have to be read out of
				// the trailer.
				PutUint32(b, trailer + 12, (uint32)kResources.size() + 1);
				Reseal(b);
			},
			B_BAD_DATA},
		{"sealed bytes left over",
			[&](std::string* b) {
				// With a count of three, the fourth entry lies unclaimed in front of the trailer,
				// and the entries must fill that space exactly.
				PutUint32(b, trailer + 12, (uint32)kResources.size() - 1);
				Reseal(b);
			},
			B_BAD_DATA},
		{"sealed data size past the end",
			[&](std::string* b) {
				// Added to the 16 bytes of the header in 32 bits, this size wraps around to 0 and
				// would seem to fit.
				PutUint32(b, dataSize, 0xfffffff0);
				Reseal(b);
			},
			B_BAD_DATA},
		{"sealed name length past the end",
			[&](std::string* b) {
				// One more for the NUL wraps this length to 0 in 32 bits.
				PutUint32(b, nameLength, 0xffffffff);
				Reseal(b);
			},
			B_BAD_DATA},
		{"sealed name without its NUL",
			[&](std::string* b) {
				(*b)[start + kEntryHeaderSize + kResources[0].name.size()] = 'X';
				Reseal(b);
			},
			B_BAD_DATA},
		{"sealed same type and id twice",
			[&](std::string* b) {
				// The third entry ('MIMS' 2) becomes a second 'MIMS' 1.
				size_t third = start + 2 * kEntryHeaderSize + kResources[0].name.size()
					+ kResources[0].data.size() + kResources[1].name.size()
					+ kResources[1].data.size() + 2;
				// Makes sure that the sum above hit the id: 2 * 16 + 15 + 1024 + 12 + 19 bytes and
				// two NULs put the third entry at start + 1104.
				ASSERT_EQ(2u, GetUint32(*b, third + 4));
				PutUint32(b, third + 4, 1);
				Reseal(b);
			},
			B_BAD_DATA},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		std::string bytes = good;
		c.damage(&bytes);
		fSandbox.WriteFile("files/program", bytes);
		BResources resources;
		EXPECT_EQ(c.expected, resources.SetTo(Path().c_str()));
		// A refused file leaves nothing behind, not even the entries in front of the damage.
		EXPECT_FALSE(resources.HasResource('ICON', 101));
		EXPECT_FALSE(resources.GetResourceInfo(0, nullptr, nullptr, nullptr, nullptr));

		// Nor is a damaged container written over, which would lose the
		// place where the image ends; the file stays as it was.
		if (c.expected == B_BAD_DATA) {
			BFile file(Path().c_str(), B_READ_WRITE);
			EXPECT_EQ(B_BAD_DATA, resources.WriteTo(&file));
			EXPECT_EQ(bytes, fSandbox.ReadFile("files/program"));
		}
	}
}

TEST_F(ResourcesTest, TheElfSectionIsReadBeforeTheEndOfTheFile)
{
	const std::vector<Resource> appended
		= {{'APPF', 1, "BEOS:APP_FLAGS", std::string("\5\0\0\0", 4)}};
	// Its section holds a complete container of kResources, so a test can tell by the resources it
	// gets which of the two places was read.
	const ElfFile elf(Container(kResources));

	struct Case {
		const char* what;
		std::function<void(std::string*)> change;
		// Whether a container of `appended` ends the file too.
		bool append;
		const std::vector<Resource>* expected;
	};
	const Case cases[] = {
		{"the section alone", [](std::string*) {}, false, &kResources},
		{"the section and a container at the end", [](std::string*) {}, true, &kResources},
		{"no section headers",
			[](std::string* b) {
				// Clears the number of sections and the index of the names in one write. Such a
				// file has no section to look in, and the end of the file is tried next.
				PutUint32(b, 0x3c, 0);
			},
			true, &appended},
		{"the section under another name",
			[&](std::string* b) {
				// Offset 1 is the name of the string table, so no section carries the name that is
				// looked for.
				PutUint32(b, elf.Field(ElfFile::kResources, 0), 1);
			},
			true, &appended},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		std::string bytes = elf.bytes;
		c.change(&bytes);
		fSandbox.WriteFile("files/program", bytes);
		if (c.append) {
			BResources writer;
			writer.AddResource(appended[0].type, appended[0].id, appended[0].data.data(),
				appended[0].data.size(), appended[0].name.c_str());
			BFile file(Path().c_str(), B_READ_WRITE);
			ASSERT_EQ(B_OK, writer.WriteTo(&file));
		}
		// When both are present the section wins; the container at the end counts only if there is
		// no such section.
		ExpectResources(*c.expected);
	}
}

TEST_F(ResourcesTest, DamagedSectionHeadersAreRefused)
{
	const ElfFile elf(Container(kResources));
	const size_t resources = ElfFile::kResources;
	const size_t names = ElfFile::kNames;

	struct Case {
		const char* what;
		std::function<void(std::string*)> damage;
		status_t expected;
	};
	// Once the file is known as a 64-bit little-endian ELF file, broken headers are an error. They
	// do not count as a missing section, which would send the search on to the end of the file.
	const Case cases[] = {
		{"header cut short",
			[](std::string* b) {
				b->resize(40);
			},
			B_BAD_DATA},
		{"table past the file",
			[&](std::string* b) {
				PutUint64(b, 0x28, b->size() + 1);
			},
			B_BAD_DATA},
		{"table offset wrapping around",
			[&](std::string* b) {
				// With the 256 bytes of the table added, this offset wraps around to 255, so
				// comparing the sum with the file size would not catch it.
				PutUint64(b, 0x28, ~(uint64)0);
			},
			B_BAD_DATA},
		{"table cut by the end of the file",
			[&](std::string* b) {
				// The table ends the file, so one byte less cuts into its fourth header.
				b->resize(b->size() - 1);
			},
			B_BAD_DATA},
		{"more sections than the file holds",
			[&](std::string* b) {
				// The names index keeps its value; only the count grows, to 65535 headers of 64
				// bytes or about 4 MB.
				PutUint32(b, 0x3c, 0xffff | (uint32)ElfFile::kNames << 16);
			},
			B_BAD_DATA},
		{"section headers of another size",
			[&](std::string* b) {
				// 40 is the size of a section header in 32-bit ELF files.
				PutUint32(b, 0x3a, 40 | 4 << 16);
			},
			B_BAD_DATA},
		{"names index past the sections",
			[&](std::string* b) {
				// Four sections have the indexes 0 to 3, so 4 is the first one outside.
				PutUint32(b, 0x3c, 4 | 4 << 16);
			},
			B_BAD_DATA},
		{"names outside the file",
			[&](std::string* b) {
				PutUint64(b, elf.Field(names, 0x18), b->size() - 8);
			},
			B_BAD_DATA},
		{"name past the names",
			[&](std::string* b) {
				// The names are 34 bytes long, so 34 is the first offset outside. The bad name
				// belongs to .bss, not to the section looked for, and still the file is refused.
				PutUint32(b, elf.Field(ElfFile::kBss, 0), 34);
			},
			B_BAD_DATA},
		{"section offset past the file",
			[&](std::string* b) {
				PutUint64(b, elf.Field(resources, 0x18), b->size() + 1);
			},
			B_BAD_DATA},
		{"section size past the file",
			[&](std::string* b) {
				// As long as the whole file but starting 64 bytes into it, the section would end
				// 64 bytes past the file.
				PutUint64(b, elf.Field(resources, 0x20), b->size());
			},
			B_BAD_DATA},
		{"section offset and size wrapping around",
			[&](std::string* b) {
				// The offset is 9 short of 2^64, so 16 bytes more wrap the end around to 7.
				PutUint64(b, elf.Field(resources, 0x18), ~(uint64)0 - 8);
				PutUint64(b, elf.Field(resources, 0x20), 16);
			},
			B_BAD_DATA},
		{"section that takes no bytes of the file",
			[&](std::string* b) {
				PutUint32(b, elf.Field(resources, 4), 8);
			},
			B_BAD_DATA},
		{"section without a container",
			[&](std::string* b) {
				// Cuts the section inside the data of its first entry, where no trailer can be
				// found. At the end of a file that means no resources, but a section of this name
				// must hold a container.
				PutUint64(b, elf.Field(resources, 0x20), 100);
			},
			B_BAD_DATA},
		// Not a 64-bit little-endian file: not looked into, and nothing ends
		// the file.
		{"32-bit class",
			[](std::string* b) {
				(*b)[4] = 1;
			},
			B_ENTRY_NOT_FOUND},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		std::string bytes = elf.bytes;
		c.damage(&bytes);
		fSandbox.WriteFile("files/program", bytes);
		BResources resources;
		EXPECT_EQ(c.expected, resources.SetTo(Path().c_str()));
		EXPECT_FALSE(resources.HasResource('ICON', 101));
	}
}

TEST_F(ResourcesTest, AFailedOrShortReadIsTheReadersError)
{
	// Reads: the ELF header, then for a section the section headers and
	// their names, then the container's trailer and its entries.
	struct Case {
		const char* what;
		std::string bytes;
		int reads;
	};
	// Three reads are the ELF header, the trailer and the entries; the section headers and their
	// names make it five.
	const Case cases[] = {
		{"container at the end", WriteProgram(kResources), 3},
		{"container in the section", ElfFile(Container(kResources)).bytes, 5},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		// A first pass without a failure counts the reads, so that the loop below can fail each of
		// them in turn.
		FailingReads whole(c.bytes, 0, B_OK);
		BResources resources;
		ASSERT_EQ(B_OK, resources.SetTo(&whole));
		ASSERT_EQ(c.reads, whole.reads);
		for (int failing = 1; failing <= c.reads; failing++) {
			SCOPED_TRACE("read " + std::to_string(failing));
			FailingReads failed(c.bytes, failing, B_PERMISSION_DENIED);
			// The reader's own error has to come through, not be turned into B_BAD_DATA or
			// B_ENTRY_NOT_FOUND.
			EXPECT_EQ(B_PERMISSION_DENIED, resources.SetTo(&failed));
			// The same object had been set successfully just before, so this also shows that a
			// failed SetTo() drops the earlier resources.
			EXPECT_FALSE(resources.HasResource('ICON', 101));
			// A short ELF header is a damaged one, or no ELF file at all.
			if (failing == 1)
				continue;
			FailingReads shortened(c.bytes, failing, B_OK);
			// GetSize() had promised the missing byte, so a short read is an I/O error and not a
			// damaged container.
			EXPECT_EQ(B_IO_ERROR, resources.SetTo(&shortened));
		}
	}
}

TEST_F(ResourcesTest, WriteToNeedsAFileOpenForReadingAndWriting)
{
	fSandbox.WriteFile("files/program", kImage);
	BResources writer;
	writer.AddResource('APPF', 1, "\5\0\0\0", 4, "BEOS:APP_FLAGS");
	BFile readOnly(Path().c_str(), B_READ_ONLY);
	EXPECT_NE(B_OK, writer.WriteTo(&readOnly));
	BFile unset;
	EXPECT_NE(B_OK, writer.WriteTo(&unset));
	EXPECT_EQ(B_BAD_VALUE, writer.WriteTo(nullptr));
	// None of the refused writes may have changed the image.
	EXPECT_EQ(kImage, fSandbox.ReadFile("files/program"));
}

} // namespace
