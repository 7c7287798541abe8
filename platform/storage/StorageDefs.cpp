/*
 * Manages the name of a file reference, which lies either in the object's own buffer or in a
 * malloc block. Constructors and assignment go through set_name, as copying the pointer would tie
 * one reference to another's storage.
 */
#include "StorageDefs.h"

#include <cstdlib>
#include <cstring>

entry_ref::entry_ref(int32 device, int64 directory, const char* name)
	: directory(directory), device(device)
{
	if (name != nullptr)
		set_name(name);
}

entry_ref::entry_ref(const entry_ref& other) : directory(other.directory), device(other.device)
{
	set_name(other.name);
}

entry_ref& entry_ref::operator=(const entry_ref& other)
{
	if (this == &other)
		return *this;
	device = other.device;
	directory = other.directory;
	set_name(other.name);
	return *this;
}

entry_ref::~entry_ref()
{
	FreeName();
}

// A name of its own allocation; none is made for a short one.
void entry_ref::FreeName()
{
	if (name != nullptr && name != fShortName)
		free(name);
}

status_t entry_ref::set_name(const char* newName)
{
	if (newName == nullptr) {
		FreeName();
		name = nullptr;
		return B_OK;
	}
	return set_name(newName, strlen(newName));
}

status_t entry_ref::set_name(const char* newName, size_t length)
{
	// With the NUL, 11 characters fit the 12-byte buffer; 12 need an allocation. On failure the
	// old name stays. It is freed only after the copy, as newName may point into it.
	char* copy = length < sizeof(fShortName) ? fShortName : static_cast<char*>(malloc(length + 1));
	if (copy == nullptr)
		return B_NO_MEMORY;
	// The new name may be the old one, or lie inside it.
	memmove(copy, newName, length);
	copy[length] = '\0';
	if (name != copy)
		FreeName();
	name = copy;
	return B_OK;
}

bool entry_ref::operator==(const entry_ref& other) const
{
	if (device != other.device || directory != other.directory)
		return false;
	// Two absent names are equal; an absent and an empty one are not.
	if (name == nullptr || other.name == nullptr)
		return name == other.name;
	return strcmp(name, other.name) == 0;
}
