#pragma once

// BDirectory: an open directory that hands out its entries in the order
// the file system keeps them (readdir order), without "." and "..".
// Opening it records it in the directory table, and since its own device
// and node are known from then on, listing costs no system call per entry
// beyond the directory read itself. Owns its descriptor (close-on-exec);
// not thread-safe.

#include <dirent.h>
#include <string>

#include "StorageDefs.h"

class BEntry;

class BDirectory {
public:
	BDirectory() = default;
	explicit BDirectory(const char* path);
	explicit BDirectory(const entry_ref* ref);
	~BDirectory();
	BDirectory(const BDirectory&) = delete;
	BDirectory& operator=(const BDirectory&) = delete;

	status_t SetTo(const char* path);
	status_t SetTo(const entry_ref* ref);
	void Unset();
	status_t InitCheck() const { return fStatus; }

	// The directory's own entry.
	status_t GetEntry(BEntry* entry) const;
	// B_ENTRY_NOT_FOUND once the entries are exhausted; the directory's
	// error at once when it could not be opened.
	status_t GetNextRef(entry_ref* ref);
	// With traverse a link stands for its final target; a link that cannot
	// be resolved is handed out as the link itself, so that one broken link
	// does not end a listing.
	status_t GetNextEntry(BEntry* entry, bool traverse = false);
	status_t Rewind();
	// The number of entries; the reading position is kept.
	int32 CountEntries();
	// Whether an entry stands at path (relative to this directory, or an
	// absolute path below it); links are not followed.
	bool Contains(const char* path) const;

private:
	friend class BEntry;
	friend class BVolume;

	status_t SetToReal(const std::string& path);
	// The next entry other than "." and "..", or null with *status set.
	struct dirent* NextEntry(status_t* status);

	DIR* fDir = nullptr;
	std::string fPath;
	int32 fDevice = -1;
	int64 fNode = -1;
	status_t fStatus = B_NO_INIT;
};

// Makes the directory at path (a path of the old OS, translated), with the
// directories missing above it, which get the kit's own mode. A directory
// already there is B_OK; something else there is B_NOT_A_DIRECTORY.
status_t create_directory(const char* path, mode_t mode);
