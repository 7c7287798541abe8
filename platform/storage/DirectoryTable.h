#pragma once

// DirectoryTable: the process-wide map (device, node) -> path of the
// directories the storage kit has met. Linux cannot turn a node number back
// into a path, so an entry_ref can be resolved only through a directory
// entered here. Thread-safe; any thread may enter and look up.

#include <string>

#include "SupportDefs.h"

class DirectoryTable {
public:
	// Records that the directory (device, node) is at path, replacing any
	// older record (a node number may be reused after a directory is gone).
	static void Enter(int32 device, int64 node, const std::string& path);
	// Enters path only if it still names the directory (device, node), so
	// that a stale hint never makes a reference point at another file.
	static bool EnterIfSame(int32 device, int64 node, const char* path);
	// The recorded path, or false when the directory is unknown.
	static bool Find(int32 device, int64 node, std::string* path);
	// The device of a stat result as an entry_ref device; false when it
	// does not fit in 32 bits.
	static bool DeviceOf(dev_t device, int32* result);
};
