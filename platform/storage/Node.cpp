/*
 * Opens a file system node and keeps its descriptor, path and status, on which the attribute calls
 * then work. Names pass through AttributeName, which adds the prefix, and stored values come back
 * through ReadValue, type bytes included. The thin wrappers at the end choose between the
 * descriptor and a /proc path, depending on how the node could be opened. Successful writes and
 * removals are reported to a hook shared by all nodes. Listing names works from a snapshot kept in
 * the object until it is rewound or unset.
 */
#include "Node.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/limits.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "AttributeIndex.h"
#include "DirectoryTable.h"
#include "PlatformPaths.h"

namespace {

const char kUserPrefix[] = "user.";
// sizeof counts the ending NUL, hence the one less: 5 for "user.".
const size_t kUserPrefixLength = sizeof(kUserPrefix) - 1;
const size_t kTypeSize = 4;

// A missing attribute is the old OS's B_ENTRY_NOT_FOUND.
status_t AttributeError(int error)
{
	return error == ENODATA ? B_ENTRY_NOT_FOUND : status_from_errno(error);
}

// Needs at least kTypeSize bytes, which ReadValue ensures. The bytes are read as unsigned so that
// one above 0x7f does not spread its sign over the others; 78 56 34 12 in hex gives 0x12345678.
type_code DecodeType(const std::vector<char>& value)
{
	const unsigned char* bytes = (const unsigned char*)value.data();
	return (type_code)bytes[0] | (type_code)bytes[1] << 8 | (type_code)bytes[2] << 16
		| (type_code)bytes[3] << 24;
}

void EncodeType(type_code type, std::vector<char>* value)
{
	for (size_t i = 0; i < kTypeSize; i++)
		(*value)[i] = (char)(type >> (8 * i));
}

} // namespace

std::atomic<BNode::AttrChangedHook> BNode::sAttrChangedHook{AttributeIndex::AttrChanged};

BNode::BNode(const char* path)
{
	SetTo(path);
}

BNode::BNode(const entry_ref* ref)
{
	SetTo(ref);
}

BNode::~BNode()
{
	BNode::Unset();
}

status_t BNode::SetTo(const char* path)
{
	// Comes before the check, so a bad path also closes the node held until now. Unset is virtual:
	// on a finished object of a derived class, its override runs here.
	Unset();
	if (path == nullptr || path[0] == '\0')
		return fStatus = B_BAD_VALUE;
	return OpenNode(PlatformPaths::Translate(path));
}

status_t BNode::SetTo(const entry_ref* ref)
{
	Unset();
	std::string path;
	status_t status = PlatformPaths::RefPath(ref, &path);
	if (status != B_OK)
		return fStatus = status;
	return OpenNode(path);
}

// Clears the listing state as well, or a reused object would go on handing out the names of its
// former node.
void BNode::Unset()
{
	fFd.Reset();
	fStatus = B_NO_INIT;
	fPath.clear();
	fPathOnly = false;
	fAttrNames.clear();
	fNextAttr = 0;
	fAttrsListed = false;
}

status_t BNode::Lock()
{
	if (fStatus != B_OK)
		return fStatus;
	// flock refuses an O_PATH descriptor, so a node opened only as a path gets an error here
	// although its status is B_OK.
	return fFd.Lock();
}

status_t BNode::Unlock()
{
	if (fStatus != B_OK)
		return fStatus;
	return fFd.Unlock();
}

status_t BNode::GetStat(struct stat* st) const
{
	if (st == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	return fstat(fFd.Get(), st) == 0 ? B_OK : status_from_errno(errno);
}

status_t BNode::GetNodeRef(node_ref* ref) const
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	struct stat st;
	status_t status = GetStat(&st);
	if (status != B_OK)
		return status;
	if (!DirectoryTable::DeviceOf(st.st_dev, &ref->device))
		return B_RESULT_NOT_REPRESENTABLE;
	ref->node = (int64)st.st_ino;
	return B_OK;
}

status_t BNode::GetSize(off_t* size) const
{
	if (size == nullptr)
		return B_BAD_VALUE;
	struct stat st;
	const status_t status = GetStat(&st);
	if (status != B_OK)
		return status;
	*size = st.st_size;
	return B_OK;
}

ssize_t BNode::ReadAttr(
	const char* name, type_code type, off_t offset, void* buffer, size_t length) const
{
	B_UNUSED(type);
	if (fStatus != B_OK)
		return fStatus;
	if (offset < 0 || (buffer == nullptr && length > 0))
		return B_BAD_VALUE;
	std::vector<char> value;
	status_t status = ReadValue(name, &value);
	if (status != B_OK)
		return status;

	// Cannot wrap below zero, since ReadValue answers B_BAD_DATA for anything shorter than the
	// type.
	size_t size = value.size() - kTypeSize;
	if ((uint64)offset >= size)
		return 0;
	// With 14 bytes stored, size is 10; offset 8 and length 5 then copy the last 2 bytes.
	size_t count = std::min(length, size - (size_t)offset);
	memcpy(buffer, value.data() + kTypeSize + offset, count);
	return (ssize_t)count;
}

ssize_t BNode::WriteAttr(
	const char* name, type_code type, off_t offset, const void* buffer, size_t length)
{
	std::string attribute;
	status_t status = AttributeName(name, &attribute);
	if (status != B_OK)
		return status;
	if (offset < 0 || (buffer == nullptr && length > 0))
		return B_BAD_VALUE;
	// Checked before anything is allocated for it.
	if ((uint64)offset + length > XATTR_SIZE_MAX - kTypeSize)
		return status_from_errno(E2BIG);

	// Room for the type alone. At offset 0 the old value is not read, so a shorter new one leaves
	// no tail of it behind.
	std::vector<char> value(kTypeSize);
	if (offset > 0) {
		status = ReadValue(name, &value);
		// The vector is set anew because ReadValue may already have resized it when the attribute
		// vanished between its two calls.
		if (status == B_ENTRY_NOT_FOUND)
			value.assign(kTypeSize, 0);
		else if (status != B_OK)
			return status;
	}
	// Writing 3 bytes at offset 6 over a 4-byte attribute gives end 13: the stored 8 bytes grow to
	// 13, and the two between old and new data are zero. A value already longer than end keeps its
	// tail.
	size_t end = kTypeSize + (size_t)offset + length;
	if (value.size() < end)
		value.resize(end, 0);
	// Must follow ReadValue, which fills the first four bytes with the old type.
	EncodeType(type, &value);
	if (length > 0)
		memcpy(value.data() + kTypeSize + offset, buffer, length);

	if (Set(attribute, value.data(), value.size()) != 0)
		return AttributeError(errno);
	// Loaded once, so the pointer tested is the one called even if another thread changes the hook
	// meanwhile. The hook gets the name without its "user." prefix, and only after the change has
	// succeeded.
	if (AttrChangedHook hook = sAttrChangedHook.load())
		hook(fPath.c_str(), name);
	return (ssize_t)length;
}

status_t BNode::RemoveAttr(const char* name)
{
	std::string attribute;
	status_t status = AttributeName(name, &attribute);
	if (status != B_OK)
		return status;
	if (Remove(attribute) != 0)
		return AttributeError(errno);
	if (AttrChangedHook hook = sAttrChangedHook.load())
		hook(fPath.c_str(), name);
	return B_OK;
}

status_t BNode::GetAttrInfo(const char* name, attr_info* info) const
{
	if (info == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	// The type lies inside the value, so the whole value is read even to learn just the type and
	// size.
	std::vector<char> value;
	status_t status = ReadValue(name, &value);
	if (status != B_OK)
		return status;
	info->type = DecodeType(value);
	info->size = (off_t)(value.size() - kTypeSize);
	return B_OK;
}

status_t BNode::GetNextAttrName(char* buffer)
{
	if (buffer == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	// The names are fetched once, on the first call; attributes added or removed later show up
	// only after RewindAttrs.
	if (!fAttrsListed) {
		std::vector<char> list;
		for (;;) {
			ssize_t size = List(nullptr, 0);
			if (size < 0)
				return status_from_errno(errno);
			list.resize((size_t)size);
			size = List(list.data(), list.size());
			if (size >= 0) {
				list.resize((size_t)size);
				break;
			}
			// The list grew between the two calls.
			if (errno != ERANGE)
				return status_from_errno(errno);
		}
		// The list is a run of NUL-ended names. For "user.a" followed by "security.b", the first
		// starts at 0 and the next at 7; "a" is kept and the other is skipped, being outside the
		// user namespace.
		for (size_t at = 0; at < list.size(); at += strlen(&list[at]) + 1) {
			if (strncmp(&list[at], kUserPrefix, kUserPrefixLength) == 0)
				fAttrNames.emplace_back(&list[at] + kUserPrefixLength);
		}
		fAttrsListed = true;
	}
	if (fNextAttr >= fAttrNames.size())
		return B_ENTRY_NOT_FOUND;
	const std::string& name = fAttrNames[fNextAttr++];
	memcpy(buffer, name.c_str(), name.size() + 1);
	return B_OK;
}

status_t BNode::RewindAttrs()
{
	if (fStatus != B_OK)
		return fStatus;
	fAttrNames.clear();
	fNextAttr = 0;
	fAttrsListed = false;
	return B_OK;
}

void BNode::SetAttrChangedHook(AttrChangedHook hook)
{
	sAttrChangedHook.store(hook);
}

// Sets neither fPathOnly nor the listing state, so the node should have been through Unset first.
// Moving fd in closes any descriptor still held.
void BNode::Adopt(FileDescriptor fd, const std::string& path)
{
	fFd = std::move(fd);
	fPath = path;
	fStatus = B_OK;
}

status_t BNode::OpenNode(const std::string& path)
{
	// What cannot be opened for reading (a socket, a file the user may not
	// read) is opened as a bare path: its attributes stay reachable.
	FileDescriptor fd;
	bool pathOnly;
	status_t status = fd.OpenNode(path, &pathOnly);
	if (status != B_OK)
		return fStatus = status;
	Adopt(std::move(fd), path);
	// Decides from here on whether the attribute calls use the descriptor or ProcPath.
	fPathOnly = pathOnly;
	return B_OK;
}

status_t BNode::AttributeName(const char* name, std::string* attribute) const
{
	if (fStatus != B_OK)
		return fStatus;
	if (name == nullptr || name[0] == '\0')
		return B_BAD_VALUE;
	// Linux counts the prefix in its limit of 255 bytes, which leaves 250 for the name itself.
	if (kUserPrefixLength + strlen(name) > XATTR_NAME_MAX)
		return B_NAME_TOO_LONG;
	*attribute = std::string(kUserPrefix) + name;
	return B_OK;
}

status_t BNode::ReadValue(const char* name, std::vector<char>* value) const
{
	std::string attribute;
	status_t status = AttributeName(name, &attribute);
	if (status != B_OK)
		return status;
	// The first call, without a buffer, asks for the size and the second reads. ERANGE starts over
	// with a fresh size, while a value that shrank in between is cut to what was read.
	for (;;) {
		ssize_t size = Get(attribute, nullptr, 0);
		if (size < 0)
			return AttributeError(errno);
		value->resize((size_t)size);
		size = Get(attribute, value->data(), value->size());
		if (size >= 0) {
			value->resize((size_t)size);
			break;
		}
		// The value grew between the two calls.
		if (errno != ERANGE)
			return AttributeError(errno);
	}
	// Too short to hold a type: not an attribute this platform wrote.
	return value->size() < kTypeSize ? B_BAD_DATA : B_OK;
}

// Like the three wrappers below, gives the system call's raw answer: callers must turn errno into
// a status before another call can change it.
ssize_t BNode::Get(const std::string& name, void* buffer, size_t size) const
{
	if (fPathOnly)
		return getxattr(ProcPath().c_str(), name.c_str(), buffer, size);
	return fgetxattr(fFd.Get(), name.c_str(), buffer, size);
}

int BNode::Set(const std::string& name, const void* buffer, size_t size) const
{
	// Flags of 0 create the attribute or replace it, whichever applies.
	if (fPathOnly)
		return setxattr(ProcPath().c_str(), name.c_str(), buffer, size, 0);
	return fsetxattr(fFd.Get(), name.c_str(), buffer, size, 0);
}

int BNode::Remove(const std::string& name) const
{
	if (fPathOnly)
		return removexattr(ProcPath().c_str(), name.c_str());
	return fremovexattr(fFd.Get(), name.c_str());
}

ssize_t BNode::List(char* buffer, size_t size) const
{
	if (fPathOnly)
		return listxattr(ProcPath().c_str(), buffer, size);
	return flistxattr(fFd.Get(), buffer, size);
}

std::string BNode::ProcPath() const
{
	// The kernel resolves this link to the open node itself, so the path calls reach the same node
	// even after it was renamed.
	return "/proc/self/fd/" + std::to_string(fFd.Get());
}
