#pragma once

// BPath: an absolute path held as text. A path given in the old OS's layout
// is translated once, when it is set, so Path() is always the real Linux
// path (what the shell and the C library need). The file it names need not
// exist. A value type; not thread-safe.

#include <string>

#include "StorageDefs.h"

class BPath {
public:
	BPath() = default;
	// The path with leaf appended (leaf must be relative). With normalize,
	// or when the path holds "..", links and ".." in the directory part are
	// resolved on the file system, which then has to hold that directory.
	BPath(const char* path, const char* leaf = nullptr, bool normalize = false);
	// The path of the entry the reference names; uninitialised with an
	// error when the reference cannot be resolved.
	explicit BPath(const entry_ref* ref);

	status_t SetTo(const char* path, const char* leaf = nullptr, bool normalize = false);
	status_t SetTo(const entry_ref* ref);
	void Unset();
	status_t InitCheck() const { return fStatus; }

	// Null while uninitialised.
	const char* Path() const;
	// The last component ("" for "/"); null while uninitialised.
	const char* Leaf() const;
	// B_ENTRY_NOT_FOUND for "/", which has no parent.
	status_t GetParent(BPath* parent) const;
	// Appends a relative path below this one.
	status_t Append(const char* path);

private:
	friend class BEntry;

	// Sets an already translated path.
	status_t SetToReal(const std::string& path, bool normalize);

	std::string fPath;
	status_t fStatus = B_NO_INIT;
};
