#pragma once

#include <sys/types.h>

#include "SupportDefs.h"

// BFlattenable: the interface of an object that turns itself into bytes
// and back, so that a message can carry it as a field of its type code.
// Unflatten checks the bytes it is given: damaged data gives B_BAD_DATA and
// leaves the object as it was. Implementations decide their own threading.
class BFlattenable {
public:
	virtual ~BFlattenable() = default;

	virtual bool IsFixedSize() const = 0;
	virtual type_code TypeCode() const = 0;
	virtual ssize_t FlattenedSize() const = 0;
	// B_BAD_VALUE for a null buffer, B_BUFFER_OVERFLOW when size is below
	// FlattenedSize().
	virtual status_t Flatten(void* buffer, ssize_t size) const = 0;
	virtual bool AllowsTypeCode(type_code code) const { return code == TypeCode(); }
	virtual status_t Unflatten(type_code code, const void* buffer, ssize_t size) = 0;
};
