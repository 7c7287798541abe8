#pragma once

// Byte streams: BDataIO reads and writes in sequence, BPositionIO adds a
// position. Results are byte counts, or negative status codes.

#include <sys/types.h>

#include "SupportDefs.h"

class BDataIO {
public:
	virtual ~BDataIO() = default;
	virtual ssize_t Read(void* buffer, size_t size) = 0;
	virtual ssize_t Write(const void* buffer, size_t size) = 0;
};

class BPositionIO : public BDataIO {
public:
	ssize_t Read(void* buffer, size_t size) override;
	ssize_t Write(const void* buffer, size_t size) override;

	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) = 0;
	virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size) = 0;
	virtual off_t Seek(off_t position, uint32 seekMode) = 0;
	virtual off_t Position() const = 0;
	virtual status_t SetSize(off_t size) = 0;
	virtual status_t GetSize(off_t* size) const = 0;
};
