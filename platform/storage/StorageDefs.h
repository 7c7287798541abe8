#pragma once

// entry_ref, the platform's file reference, and the storage kit's shared
// constants.

#include <cstddef>
#include <fcntl.h>

#include "SupportDefs.h"

// A file named by the file system's device, the node number of its
// directory and its leaf name. A value type: a copy owns its own name,
// which may be absent (null). A short name is kept inside the reference,
// so that making one costs no allocation of its own: the executable index
// holds a hundred thousand of them.
struct entry_ref {
	entry_ref() = default;
	entry_ref(int32 device, int64 directory, const char* name);
	entry_ref(const entry_ref& other);
	entry_ref& operator=(const entry_ref& other);
	~entry_ref();

	status_t set_name(const char* name);
	// The first length bytes of name, which hold no NUL.
	status_t set_name(const char* name, size_t length);

	bool operator==(const entry_ref& other) const;
	bool operator!=(const entry_ref& other) const { return !(*this == other); }

	// The device stands last, so that the short name fills what would be
	// its padding: a reference takes 32 bytes, each of which costs the
	// index a fresh page at start-up, and three program names in four fit.
	int64 directory = -1;
	char* name = nullptr;
	int32 device = -1;

private:
	void FreeName();

	char fShortName[12];
};

// Open modes of BFile and BNode.
enum : uint32 {
	B_READ_ONLY = O_RDONLY,
	B_WRITE_ONLY = O_WRONLY,
	B_READ_WRITE = O_RDWR,
	B_CREATE_FILE = O_CREAT,
	B_FAIL_IF_EXISTS = O_EXCL,
	B_ERASE_FILE = O_TRUNC,
	B_OPEN_AT_END = O_APPEND,
};

#define B_FILE_NAME_LENGTH 256
#define B_PATH_NAME_LENGTH 4096
