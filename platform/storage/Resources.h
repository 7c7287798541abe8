#pragma once

// BResources: the resources of an executable (icons, signature, version...),
// read from the resource container in its ELF section .ombrel.resources, or
// else from one appended after its image, and the writer that tools/rescomp
// uses to make a container. Owns the bytes it read or was given; the pointers
// it hands out stay valid until the next SetTo, Unset or AddResource, or its
// destruction. Not thread-safe.
//
// The build puts the container in a section of its own (objcopy
// --add-section), which strip keeps, so a stripped, installed program still
// has its resources. The section is found through the ELF section headers of
// a 64-bit little-endian file; offsets and counts are checked against the
// file's size, and headers that do not fit in it, or a section lying outside
// it, are damage (B_BAD_DATA). A file without that section (not ELF, another
// ELF class, no such section) is read for a container that ends the file,
// the form WriteTo gives.
//
// The container, all numbers little-endian, is the whole section, or else
// follows the image directly and ends the file, so that a reader finds it
// from the end:
//
//   start:     entry 0, entry 1, ... entry count-1, back to back
//     entry:   uint32 type code    ('ICON' as the number 'ICON', not as text)
//              int32  id
//              uint32 name length  (bytes, without the NUL)
//              uint32 data size
//              name bytes, then one NUL
//              data bytes
//   trailer:   8 bytes magic "ORSRC\r\n\x1a"   (the last 28 bytes)
//              uint32 version (1)
//              uint32 entry count
//              uint64 start: the offset of entry 0 from the start of the
//                     file, or of the section
//              uint32 CRC-32 (the common polynomial 0xedb88320) of the bytes
//                     from start up to the trailer, then of the trailer's
//                     first 24 bytes, so a damaged count or start is caught
//
// A file without that magic at its end, and without the section, has no
// resources (B_ENTRY_NOT_FOUND); a section without it is damaged. A container
// whose trailer or entries do not fit together (start or sizes past its end,
// a count too large for the bytes present, a bad checksum, bytes left over,
// a type and id stored twice) is damaged (B_BAD_DATA); nothing is allocated
// for a claimed size before it is checked against the file.

#include <string>
#include <vector>

#include "SupportDefs.h"

class BFile;
class BPositionIO;

class BResources {
public:
	BResources() = default;
	BResources(const BResources&) = delete;
	BResources& operator=(const BResources&) = delete;

	// Reads the container of the file, which stays the caller's; the file
	// needs to be readable only while SetTo runs. SetTo(path) opens the
	// file itself: "/proc/self/exe" gives the running program's resources.
	// Any other positioned stream is read as a file would be, so a
	// container in memory is checked by the same code.
	status_t SetTo(BFile* file);
	status_t SetTo(const char* path);
	status_t SetTo(BPositionIO* data);
	// Drops every resource; InitCheck then gives B_NO_INIT.
	void Unset();
	status_t InitCheck() const { return fStatus; }

	bool HasResource(type_code type, int32 id) const;
	// The data and its size, or null (and *outSize untouched) when there is
	// no such resource. outSize may be null.
	const void* LoadResource(type_code type, int32 id, size_t* outSize) const;
	const void* LoadResource(type_code type, const char* name, size_t* outSize) const;
	// The resource at an index of the stored order; false past the last.
	// Any of the outputs may be null.
	bool GetResourceInfo(int32 byIndex, type_code* typeFound, int32* idFound,
		const char** nameFound, size_t* lengthFound) const;

	// Adds a resource after the others, whether or not a file was read.
	// B_FILE_EXISTS when the type and id are taken; name may be null.
	status_t AddResource(
		type_code type, int32 id, const void* data, size_t length, const char* name = nullptr);
	// Writes these resources as the container that ends the file, in place
	// of the one it has there: the file is cut where that container started,
	// or at its end, and the new container follows (written to an empty
	// file, it is a container for objcopy to put in a section). A damaged
	// container is left as it is (B_BAD_DATA), since where the image ends
	// cannot be told.
	status_t WriteTo(BFile* file) const;

private:
	struct Entry {
		type_code type;
		int32 id;
		std::string name;
		// A string so that even empty data has an address to hand out.
		std::string data;
	};

	const Entry* FindEntry(type_code type, int32 id) const;
	// Where the file's resource section lies; B_ENTRY_NOT_FOUND when it has
	// none.
	static status_t FindSection(BPositionIO* file, off_t fileSize, off_t* offset, off_t* size);
	// The container that ends the bytes [base, base + size) of the file:
	// its entries and where it starts, counted from base.
	static status_t ReadContainer(
		BPositionIO* file, off_t base, off_t size, std::vector<Entry>* entries, off_t* start);
	// The container's entries, count of them, that fill bytes exactly.
	static status_t ParseEntries(
		const std::vector<unsigned char>& bytes, uint32 count, std::vector<Entry>* entries);

	std::vector<Entry> fEntries;
	status_t fStatus = B_NO_INIT;
};
