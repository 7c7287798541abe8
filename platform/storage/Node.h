#pragma once

// BNode: an open file system node (file, directory, link target), through
// which its attributes are read and written. Attributes are Linux user
// extended attributes: "user." + name, the value being the type code (four
// bytes, little-endian) followed by the attribute's bytes. A file system
// without user attributes answers B_NOT_SUPPORTED. Owns its descriptor
// (close-on-exec); not thread-safe.

#include <atomic>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "FileDescriptor.h"
#include "StorageDefs.h"

#define B_ATTR_NAME_LENGTH (B_FILE_NAME_LENGTH - 1)

struct attr_info {
	type_code type;
	off_t size;
};

// A node named by its device and node number: a directory's node_ref has
// the device and directory that the entry_refs of its entries carry.
struct node_ref {
	int32 device = -1;
	int64 node = -1;
};

class BNode {
public:
	BNode() = default;
	explicit BNode(const char* path);
	explicit BNode(const entry_ref* ref);
	virtual ~BNode();
	BNode(const BNode&) = delete;
	BNode& operator=(const BNode&) = delete;

	status_t SetTo(const char* path);
	status_t SetTo(const entry_ref* ref);
	virtual void Unset();
	status_t InitCheck() const { return fStatus; }

	status_t GetStat(struct stat* st) const;
	// B_RESULT_NOT_REPRESENTABLE for a device that an entry_ref cannot hold.
	status_t GetNodeRef(node_ref* ref) const;
	// Exclusive use among processes that lock the same node, a directory
	// included: waits up to about a second while another holds it, where
	// the old OS's lock failed at once, since the holders here only ever
	// hold it briefly; B_TIMED_OUT when it is held longer (its holder
	// stopped or hangs). Unlock(), or closing the node, gives it up.
	// Advisory: a process that does not lock is not kept out.
	status_t Lock();
	status_t Unlock();
	status_t GetSize(off_t* size) const;

	// Copies the attribute's bytes from offset on, at most length of them,
	// and gives their count. The type is not checked; GetAttrInfo tells it.
	ssize_t ReadAttr(
		const char* name, type_code type, off_t offset, void* buffer, size_t length) const;
	// Offset 0 replaces the attribute; a larger offset writes into its
	// present value, filling any gap with zeros. Either way the attribute
	// then has the given type. Gives the count of bytes written.
	ssize_t WriteAttr(
		const char* name, type_code type, off_t offset, const void* buffer, size_t length);
	status_t RemoveAttr(const char* name);
	status_t GetAttrInfo(const char* name, attr_info* info) const;
	// The attributes' names one by one into a buffer of B_ATTR_NAME_LENGTH
	// bytes; B_ENTRY_NOT_FOUND after the last.
	status_t GetNextAttrName(char* buffer);
	status_t RewindAttrs();

	// The volume's attribute index learns here of every attribute written
	// or removed through any node: the hook gets the node's real path and
	// the attribute's name, and itself decides whether the attribute is one
	// it indexes. The boot volume's AttributeIndex by default; null for
	// none. Any thread may call it.
	typedef void (*AttrChangedHook)(const char* path, const char* name);
	static void SetAttrChangedHook(AttrChangedHook hook);

protected:
	// Takes over fd, opened on path; for BFile, which opens with its mode.
	void Adopt(FileDescriptor fd, const std::string& path);

	FileDescriptor fFd;
	status_t fStatus = B_NO_INIT;

private:
	status_t OpenNode(const std::string& path);
	// "user." + name; the node's status where it is not open, or an error
	// for a name Linux cannot hold.
	status_t AttributeName(const char* name, std::string* attribute) const;
	status_t ReadValue(const char* name, std::vector<char>* value) const;
	// The extended attribute calls, on the descriptor, or through /proc for
	// a node opened only as a path (which the descriptor calls refuse).
	ssize_t Get(const std::string& name, void* buffer, size_t size) const;
	int Set(const std::string& name, const void* buffer, size_t size) const;
	int Remove(const std::string& name) const;
	ssize_t List(char* buffer, size_t size) const;
	std::string ProcPath() const;

	std::string fPath;
	bool fPathOnly = false;
	std::vector<std::string> fAttrNames;
	size_t fNextAttr = 0;
	bool fAttrsListed = false;

	static std::atomic<AttrChangedHook> sAttrChangedHook;
};
