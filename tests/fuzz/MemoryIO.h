#pragma once

// MemoryIO: a fuzz input as a read-only positioned stream, so that a reader
// that takes files gets the bytes as a file of that size would give them.
// Borrows the bytes; one thread.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "DataIO.h"

class MemoryIO : public BPositionIO {
public:
	MemoryIO(const uint8_t* data, size_t size) : fData(data), fSize((off_t)size) {}

	ssize_t ReadAt(off_t position, void* buffer, size_t size) override
	{
		if (position < 0)
			return B_BAD_VALUE;
		if (position >= fSize || size == 0)
			return 0;
		size_t count = std::min(size, (size_t)(fSize - position));
		memcpy(buffer, fData + position, count);
		return (ssize_t)count;
	}
	ssize_t WriteAt(off_t, const void*, size_t) override { return B_NOT_ALLOWED; }
	off_t Seek(off_t position, uint32 seekMode) override
	{
		off_t base = seekMode == SEEK_SET ? 0 : seekMode == SEEK_CUR ? fPosition : fSize;
		if (seekMode > SEEK_END || base + position < 0)
			return B_BAD_VALUE;
		return fPosition = base + position;
	}
	off_t Position() const override { return fPosition; }
	status_t SetSize(off_t) override { return B_NOT_ALLOWED; }
	status_t GetSize(off_t* size) const override
	{
		*size = fSize;
		return B_OK;
	}

private:
	const uint8_t* fData;
	off_t fSize;
	off_t fPosition = 0;
};
