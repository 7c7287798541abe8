#pragma once

// BEntry: one entry of a directory, named by its directory and leaf name
// whether or not a file stands there. Setting it from a path records the
// directory in the directory table, so the entry's entry_ref can later be
// turned back into a path. With traverse, a chain of symbolic links is
// followed to its final target; a link that cannot be resolved leaves the
// entry uninitialised. A value type; not thread-safe.

#include <string>

#include "StorageDefs.h"

class BDirectory;
class BPath;

class BEntry {
public:
	BEntry() = default;
	explicit BEntry(const char* path, bool traverse = false);
	explicit BEntry(const entry_ref* ref, bool traverse = false);
	// name relative to the directory, or an absolute path.
	BEntry(const BDirectory* directory, const char* name, bool traverse = false);

	status_t SetTo(const char* path, bool traverse = false);
	status_t SetTo(const entry_ref* ref, bool traverse = false);
	status_t SetTo(const BDirectory* directory, const char* name, bool traverse = false);
	void Unset();
	status_t InitCheck() const { return fStatus; }

	// Whether something, a dangling link included, stands at the entry.
	bool Exists() const;
	// Whether the entry is a symbolic link. An entry that a directory read
	// handed out knows it from that read, without asking the file system.
	bool IsSymLink() const;
	// Each leaves its argument unchanged when it fails.
	status_t GetRef(entry_ref* ref) const;
	status_t GetPath(BPath* path) const;
	// buffer holds at least B_FILE_NAME_LENGTH bytes.
	status_t GetName(char* buffer) const;
	// B_ENTRY_NOT_FOUND for "/".
	status_t GetParent(BEntry* parent) const;

	// Moves the entry to path (relative paths are taken from the entry's
	// directory) and follows it there. Without clobber an existing entry at
	// path gives B_FILE_EXISTS; with it the move replaces that entry in one
	// step, which is what makes write-then-rename saving safe.
	status_t Rename(const char* path, bool clobber = false);
	// Removes the file, link or empty directory; the entry stays set.
	status_t Remove();

private:
	friend class BDirectory;

	// What the caller already knows about the entry from a directory read.
	enum class LinkHint { kUnknown, kNotLink, kLink };

	// path is real and absolute.
	status_t SetToReal(const std::string& path, bool traverse);
	// directoryPath is known to be the directory (device, node) right now.
	status_t SetInDirectory(const std::string& directoryPath, int32 device, int64 node,
		const char* name, bool traverse, LinkHint hint);
	std::string FullPath() const;

	std::string fDirectoryPath;
	int32 fDevice = -1;
	int64 fDirectory = -1;
	std::string fName;
	LinkHint fLinkHint = LinkHint::kUnknown;
	status_t fStatus = B_NO_INIT;
};
