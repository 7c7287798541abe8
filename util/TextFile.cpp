#include "TextFile.h"

#include <cstring>
#include <new>

namespace {

const int32 kInitialLineBufferSize = 4096;

// Lines are counted in int32, and the longest one, the whole file, needs
// its NUL behind it, so the content must stay below INT32_MAX bytes.
const off_t kMaxContentSize = (off_t)INT32_MAX - 1;

} // namespace

TextFile::TextFile(const char* path, uint32 openMode) : BFile(path, openMode)
{
	InitObject();
}

TextFile::TextFile(const entry_ref& ref, uint32 openMode) : BFile(&ref, openMode)
{
	InitObject();
}

TextFile::~TextFile() = default;

void TextFile::InitObject()
{
	fLineBuffer.reset(new (std::nothrow) char[kInitialLineBufferSize]);
	fLineBufferSize = fLineBuffer != nullptr ? kInitialLineBufferSize : 0;

	off_t size;
	if (InitCheck() != B_OK || GetSize(&size) != B_OK || size < 0 || size > kMaxContentSize)
		return;
	fBuffer.reset(new (std::nothrow) char[size + 1]);
	if (fBuffer == nullptr)
		return;

	// A file may deliver fewer bytes than its size says (files of /sys
	// report a whole page); only what arrived counts as content.
	ssize_t read = Read(fBuffer.get(), (size_t)size);
	fBufferSize = read > 0 ? read : 0;
	fBuffer[fBufferSize] = '\0';
	Seek(0, SEEK_SET);
}

const char* TextFile::ReadLine()
{
	if (fBuffer == nullptr)
		return nullptr;
	off_t position = Position();
	if (position < 0 || position >= fBufferSize)
		return nullptr;

	// The content holds no line longer than kMaxContentSize, so the count
	// and its NUL fit in int32.
	const char* start = fBuffer.get() + position;
	int32 length = (int32)strcspn(start, "\n");
	if (length + 1 > fLineBufferSize) {
		char* larger = new (std::nothrow) char[length + 1];
		if (larger == nullptr)
			return nullptr;
		fLineBuffer.reset(larger);
		fLineBufferSize = length + 1;
	}
	memcpy(fLineBuffer.get(), start, (size_t)length);
	fLineBuffer[length] = '\0';
	Seek(length + 1, SEEK_CUR);
	return fLineBuffer.get();
}
