#include "AttributeIndex.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include "DirectoryTable.h"
#include "File.h"
#include "FileDescriptor.h"
#include "PlatformPaths.h"
#include "TypeConstants.h"
#include "Volume.h"

namespace {

const char kHeader[] = "ombrel-attribute-index 1\n";
const char kFooter[] = "end ";
// Far beyond any real index; a larger file is taken as damaged rather
// than read into memory.
const off_t kMaxFileSize = 256 << 20;
// The longest string a record holds, with room to spare: a path the kernel
// takes (PATH_MAX) or an attribute's value (Linux keeps at most 64 KiB). A
// longer one is damage, not something to make room for.
const int64 kMaxString = 128 * 1024;
// How often a walk tells its progress, in files.
const uint64 kProgressEvery = 4096;

int64 Nanoseconds(const struct timespec& time)
{
	return (int64)time.tv_sec * 1000000000 + time.tv_nsec;
}

// FNV-1a steps over 8-byte words in four lanes, so that the
// multiplications overlap: the index is read on every query. Each step is a
// bijection, so any one damaged word changes the result; a damaged file,
// not a forged one, is what it has to catch. Fed in pieces of any size, it
// gives what one piece of all the bytes would.
class Checksum {
public:
	void Add(const char* data, size_t size)
	{
		if (size == 0)
			return;
		fSize += size;
		if (fPendingSize > 0) {
			size_t taken = std::min(size, sizeof(fPending) - fPendingSize);
			memcpy(fPending + fPendingSize, data, taken);
			fPendingSize += taken;
			data += taken;
			size -= taken;
			if (fPendingSize < sizeof(fPending))
				return;
			Step(fPending);
			fPendingSize = 0;
		}
		for (; size >= sizeof(fPending); data += sizeof(fPending), size -= sizeof(fPending))
			Step(data);
		memcpy(fPending, data, size);
		fPendingSize = size;
	}

	uint64 Value() const
	{
		uint64 hash = fSize;
		for (size_t at = 0; at < fPendingSize; at++)
			hash = (hash ^ (unsigned char)fPending[at]) * kPrime;
		for (uint64 lane : fLanes)
			hash = (hash ^ lane) * kPrime;
		return hash;
	}

private:
	static constexpr uint64 kPrime = 1099511628211ull;

	void Step(const char* block)
	{
		for (int lane = 0; lane < 4; lane++) {
			uint64 word;
			memcpy(&word, block + 8 * lane, sizeof(word));
			fLanes[lane] = (fLanes[lane] ^ word) * kPrime;
		}
	}

	uint64 fLanes[4] = {14695981039346656037ull, 1, 2, 3};
	uint64 fSize = 0;
	char fPending[32];
	size_t fPendingSize = 0;
};

bool PathLess(const AttributeIndex::Record& record, const std::string& path)
{
	return record.path < path;
}

// The writing side of the file's format. Strings are "length:bytes", so
// any byte, a newline included, may stand in a path or a value; an absent
// value is "-".
void AppendString(std::string* out, const std::string& text)
{
	*out += std::to_string(text.size());
	*out += ':';
	*out += text;
}

void AppendValue(std::string* out, bool present, const std::string& text)
{
	if (present)
		AppendString(out, text);
	else
		*out += '-';
}

std::string Format(const AttributeIndex::Contents& contents)
{
	std::string out = kHeader;
	for (const AttributeIndex::Record& record : contents.records) {
		out += "R " + std::to_string(record.changed) + ' ' + std::to_string(record.checked) + ' '
			+ std::to_string(record.node) + ' ' + std::to_string(record.directoryDevice) + ' '
			+ std::to_string(record.directoryNode) + ' ';
		AppendString(&out, record.path);
		out += ' ';
		AppendValue(&out, record.hasSignature, record.signature);
		out += ' ';
		AppendValue(&out, record.hasType, record.type);
		out += '\n';
	}
	for (const DesktopEntries::Directory& directory : contents.applications) {
		out += "A " + std::to_string(directory.modified) + ' ' + std::to_string(directory.checked)
			+ ' ';
		AppendString(&out, directory.path);
		out += ' ' + std::to_string(directory.entries.size()) + '\n';
		for (const DesktopEntries::Entry& entry : directory.entries) {
			out += "E ";
			AppendString(&out, entry.id);
			out += ' ';
			AppendString(&out, entry.program);
			out += '\n';
		}
	}
	Checksum checksum;
	checksum.Add(out.data(), out.size());
	char footer[32];
	snprintf(footer, sizeof(footer), "%s%016llx\n", kFooter, (unsigned long long)checksum.Value());
	return out + footer;
}

// The reading side: every step checks what it reads, and the file is read
// in pieces as the steps need them, so what the load holds besides the
// contents it makes is one piece and the longest string.
class Reader {
public:
	explicit Reader(const FileDescriptor& fd) : fFd(fd) {}

	bool AtEnd() { return !Have(1); }
	bool Peek(char c) { return Have(1) && fBuffer[fAt] == c; }

	bool Literal(const char* text)
	{
		size_t length = strlen(text);
		if (!Have(length) || memcmp(fBuffer.data() + fAt, text, length) != 0)
			return false;
		fAt += length;
		return true;
	}

	bool Number(int64* number) { return Parse(number, 10); }
	bool Hex(uint64* number) { return Parse(number, 16); }

	bool String(std::string* text)
	{
		int64 length;
		if (!Number(&length) || length < 0 || length > kMaxString || !Literal(":")
			|| !Have((size_t)length)) {
			return false;
		}
		text->assign(fBuffer.data() + fAt, (size_t)length);
		fAt += (size_t)length;
		return true;
	}

	bool Value(bool* present, std::string* text)
	{
		*present = !Literal("-");
		return !*present || String(text);
	}

	// The checksum of every byte before the position.
	uint64 Sum()
	{
		fChecksum.Add(fBuffer.data() + fSummed, fAt - fSummed);
		fSummed = fAt;
		return fChecksum.Value();
	}

private:
	// No number the index writes is longer: a sign and 19 digits.
	static constexpr size_t kNumberText = 24;
	static constexpr size_t kPiece = 64 * 1024;

	template <typename T>
	bool Parse(T* number, int base)
	{
		Have(kNumberText);
		const char* start = fBuffer.data() + fAt;
		auto [stop, error] = std::from_chars(start, fBuffer.data() + fEnd, *number, base);
		if (error != std::errc() || stop == start)
			return false;
		fAt += (size_t)(stop - start);
		return true;
	}

	// Whether size bytes stand ready, reading more while the file has them.
	bool Have(size_t size)
	{
		while (fEnd - fAt < size && !fEnded) {
			fChecksum.Add(fBuffer.data() + fSummed, fAt - fSummed);
			if (fEnd > fAt)
				memmove(fBuffer.data(), fBuffer.data() + fAt, fEnd - fAt);
			fEnd -= fAt;
			fAt = fSummed = 0;
			fBuffer.resize(std::max(fBuffer.size(), size + kPiece));
			ssize_t read = fFd.ReadAll(fBuffer.data() + fEnd, fBuffer.size() - fEnd);
			fEnded = read < (ssize_t)(fBuffer.size() - fEnd);
			fEnd += read > 0 ? (size_t)read : 0;
		}
		return fEnd - fAt >= size;
	}

	const FileDescriptor& fFd;
	std::vector<char> fBuffer;
	size_t fAt = 0;
	size_t fEnd = 0;
	size_t fSummed = 0;
	bool fEnded = false;
	Checksum fChecksum;
};

bool ParseRecord(Reader* reader, AttributeIndex::Record* record)
{
	int64 directoryDevice = -1;
	bool parsed = reader->Literal("R ") && reader->Number(&record->changed) && reader->Literal(" ")
		&& reader->Number(&record->checked) && reader->Literal(" ") && reader->Number(&record->node)
		&& reader->Literal(" ") && reader->Number(&directoryDevice) && directoryDevice >= INT32_MIN
		&& directoryDevice <= INT32_MAX && reader->Literal(" ")
		&& reader->Number(&record->directoryNode) && reader->Literal(" ")
		&& reader->String(&record->path) && !record->path.empty() && record->path[0] == '/'
		&& reader->Literal(" ") && reader->Value(&record->hasSignature, &record->signature)
		&& reader->Literal(" ") && reader->Value(&record->hasType, &record->type)
		&& reader->Literal("\n") && record->Indexed();
	record->directoryDevice = (int32)directoryDevice;
	return parsed;
}

bool ParseDirectory(Reader* reader, DesktopEntries::Directory* directory)
{
	int64 count;
	if (!(reader->Literal("A ") && reader->Number(&directory->modified) && reader->Literal(" ")
			&& reader->Number(&directory->checked) && reader->Literal(" ")
			&& reader->String(&directory->path) && reader->Literal(" ") && reader->Number(&count)
			&& count >= 0 && reader->Literal("\n"))) {
		return false;
	}
	for (int64 i = 0; i < count; i++) {
		DesktopEntries::Entry entry;
		if (!(reader->Literal("E ") && reader->String(&entry.id) && reader->Literal(" ")
				&& reader->String(&entry.program) && reader->Literal("\n"))) {
			return false;
		}
		directory->entries.push_back(std::move(entry));
	}
	return true;
}

bool Parse(Reader& reader, AttributeIndex::Contents* contents)
{
	if (!reader.Literal(kHeader))
		return false;
	while (reader.Peek('R')) {
		AttributeIndex::Record record;
		if (!ParseRecord(&reader, &record))
			return false;
		// Kept sorted and unique, which a query relies on.
		if (!contents->records.empty() && !(contents->records.back().path < record.path))
			return false;
		contents->records.push_back(std::move(record));
	}
	while (reader.Peek('A')) {
		DesktopEntries::Directory directory;
		if (!ParseDirectory(&reader, &directory))
			return false;
		contents->applications.push_back(std::move(directory));
	}
	uint64 summed = reader.Sum();
	uint64 checksum;
	return reader.Literal(kFooter) && reader.Hex(&checksum) && reader.Literal("\n")
		&& reader.AtEnd() && checksum == summed;
}

std::string ParentOf(const std::string& path)
{
	size_t slash = path.rfind('/');
	return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsBelow(const std::string& path, const std::string& root)
{
	return root == "/" || path == root
		|| (path.compare(0, root.size(), root) == 0 && path.size() > root.size()
			&& path[root.size()] == '/');
}

// What a directory's entry is, as the entry says or else as a stat into *st
// says, always done for a directory, whose device the walk needs:
// DT_UNKNOWN for "." and ".." and for what is gone.
unsigned char EntryType(int directory, const struct dirent* dirent, struct stat* st)
{
	const char* name = dirent->d_name;
	if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
		return DT_UNKNOWN;
	const unsigned char type = dirent->d_type;
	if (type != DT_UNKNOWN && type != DT_DIR)
		return type;
	if (fstatat(directory, name, st, AT_SYMLINK_NOFOLLOW) != 0)
		return DT_UNKNOWN;
	return S_ISDIR(st->st_mode) ? DT_DIR : S_ISREG(st->st_mode) ? DT_REG : DT_UNKNOWN;
}

// Whether llistxattr names an indexed attribute of the file; no value is
// read for the many files that have none.
bool HasIndexedNames(const std::string& path)
{
	char buffer[1024];
	std::vector<char> large;
	const char* names = buffer;
	ssize_t size = llistxattr(path.c_str(), buffer, sizeof(buffer));
	while (size < 0 && errno == ERANGE) {
		size = llistxattr(path.c_str(), nullptr, 0);
		if (size < 0)
			return false;
		large.resize((size_t)size);
		size = llistxattr(path.c_str(), large.data(), large.size());
		names = large.data();
	}
	for (ssize_t at = 0; at < size; at += (ssize_t)strlen(names + at) + 1) {
		const char* name = names + at;
		if (strncmp(name, "user.", 5) == 0 && AttributeIndex::IsIndexed(name + 5))
			return true;
	}
	return false;
}

template <typename T>
std::string Decimal(const char* bytes)
{
	T number;
	memcpy(&number, bytes, sizeof(number));
	return std::to_string(number);
}

// The text of a value in BNode's stored form (the type code, four bytes
// little-endian, then the bytes).
std::string ValueText(const char* data, size_t size)
{
	const unsigned char* code = (const unsigned char*)data;
	type_code type = (type_code)code[0] | (type_code)code[1] << 8 | (type_code)code[2] << 16
		| (type_code)code[3] << 24;
	const char* bytes = data + 4;
	size_t length = size - 4;
	switch (type) {
		case B_STRING_TYPE:
		case B_MIME_STRING_TYPE:
		case B_MIME_TYPE:
			while (length > 0 && bytes[length - 1] == '\0')
				length--;
			break;
		case B_INT8_TYPE:
			return length == 1 ? Decimal<int8>(bytes) : std::string(bytes, length);
		case B_UINT8_TYPE:
			return length == 1 ? Decimal<uint8>(bytes) : std::string(bytes, length);
		case B_INT16_TYPE:
			return length == 2 ? Decimal<int16>(bytes) : std::string(bytes, length);
		case B_UINT16_TYPE:
			return length == 2 ? Decimal<uint16>(bytes) : std::string(bytes, length);
		case B_INT32_TYPE:
			return length == 4 ? Decimal<int32>(bytes) : std::string(bytes, length);
		case B_UINT32_TYPE:
			return length == 4 ? Decimal<uint32>(bytes) : std::string(bytes, length);
		case B_INT64_TYPE:
			return length == 8 ? Decimal<int64>(bytes) : std::string(bytes, length);
		case B_UINT64_TYPE:
			return length == 8 ? Decimal<uint64>(bytes) : std::string(bytes, length);
	}
	return std::string(bytes, length);
}

// Holds the exclusive lock on the index's lock file while it lives.
class IndexLock {
public:
	explicit IndexLock(const std::string& path)
	{
		fStatus = fFd.OpenFile(path, O_RDWR | O_CREAT, 0600);
		if (fStatus == B_OK)
			fStatus = fFd.Lock();
	}
	IndexLock(const IndexLock&) = delete;
	IndexLock& operator=(const IndexLock&) = delete;

	status_t InitCheck() const { return fStatus; }

private:
	FileDescriptor fFd;
	status_t fStatus = B_NO_INIT;
};

// Whether the process said already that the index is damaged, or that it
// stayed locked.
std::atomic<bool> sDamageNoted{false};
std::atomic<bool> sLockNoted{false};

// Says once in the process, as noted tells, what is wrong with the index at
// path and what then.
void NoteOnce(std::atomic<bool>& noted, const std::string& path, const char* what)
{
	if (!noted.exchange(true))
		fprintf(stderr, "%s: the attribute index %s %s\n", program_invocation_short_name,
			path.c_str(), what);
}

} // namespace

bool AttributeIndex::IsIndexed(const char* name)
{
	return name != nullptr
		&& (strcmp(name, kSignatureAttribute) == 0 || strcmp(name, kTypeAttribute) == 0);
}

int64 AttributeIndex::Now()
{
	struct timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	return Nanoseconds(now);
}

std::string AttributeIndex::FilePath()
{
	std::string root;
	if (PlatformPaths::SandboxRoot(&root))
		return root + "/boot/home/config/data/ombrel-platform/attribute-index";
	return PlatformPaths::Join(PlatformPaths::DataHome(), "ombrel-platform/attribute-index");
}

status_t AttributeIndex::Load(Contents* contents)
{
	if (contents == nullptr)
		return B_BAD_VALUE;
	std::string path = FilePath();
	FileDescriptor fd;
	status_t status = fd.OpenFile(path, O_RDONLY);
	if (status == B_ENTRY_NOT_FOUND)
		return status;
	struct stat st;
	Contents parsed;
	if (status == B_OK && fstat(fd.Get(), &st) == 0 && st.st_size <= kMaxFileSize) {
		Reader reader(fd);
		if (Parse(reader, &parsed)) {
			*contents = std::move(parsed);
			return B_OK;
		}
	}
	// Whatever stands there and cannot be read as an index (a directory, a
	// FIFO, bytes that are no index) is one that was damaged.
	NoteOnce(sDamageNoted, path, "is damaged: it counts as empty until reindex rebuilds it");
	return B_BAD_DATA;
}

status_t AttributeIndex::Save(const Contents& contents)
{
	return Modify([&](Contents* current, status_t) {
		*current = contents;
		return true;
	});
}

status_t AttributeIndex::Refresh(const std::vector<std::string>& paths)
{
	int32 device;
	std::string root;
	status_t status = BVolume::BootVolume(&device, &root);
	if (status != B_OK)
		return status;
	return Modify([&](Contents* contents, status_t) {
		std::vector<Record>& records = contents->records;
		bool changed = false;
		for (const std::string& path : paths) {
			std::string real = PlatformPaths::Clean(path);
			if (char* resolved = realpath(path.c_str(), nullptr)) {
				real = resolved;
				free(resolved);
			}
			if (!IsBelow(real, root))
				continue;
			Record record;
			struct stat st;
			int32 fileDevice;
			bool onVolume = stat(real.c_str(), &st) == 0
				&& DirectoryTable::DeviceOf(st.st_dev, &fileDevice) && fileDevice == device;
			bool indexed = onVolume && ReadRecord(real, Now(), &record) == B_OK && record.Indexed();

			auto found = std::lower_bound(records.begin(), records.end(), real, PathLess);
			bool present = found != records.end() && found->path == real;
			if (indexed && present)
				*found = std::move(record);
			else if (indexed)
				records.insert(found, std::move(record));
			else if (present)
				records.erase(found);
			changed = changed || indexed || present;
		}
		return changed;
	});
}

status_t AttributeIndex::SetApplications(const std::vector<DesktopEntries::Directory>& applications)
{
	return Modify([&](Contents* contents, status_t) {
		contents->applications = applications;
		return true;
	});
}

status_t AttributeIndex::Rebuild(const Progress& progress, WalkCounts* counts)
{
	int32 device;
	std::string root;
	status_t status = BVolume::BootVolume(&device, &root);
	if (status != B_OK)
		return status;
	int64 start = Now();
	std::vector<Record> records;
	WalkCounts walked;
	status = Walk(root, progress, &records, &walked);
	if (status != B_OK)
		return status;
	if (counts != nullptr)
		*counts = walked;

	return Modify([&](Contents* contents, status_t loaded) {
		if (loaded != B_OK) {
			contents->applications.clear();
			contents->records.clear();
		}
		// What others recorded while the walk went on may be newer than
		// what the walk saw.
		for (Record& newer : contents->records) {
			if (newer.checked < start)
				continue;
			auto found = std::lower_bound(records.begin(), records.end(), newer.path, PathLess);
			if (found != records.end() && found->path == newer.path)
				*found = std::move(newer);
			else
				records.insert(found, std::move(newer));
		}
		contents->records = std::move(records);
		return true;
	});
}

status_t AttributeIndex::Walk(const std::string& root, const Progress& progress,
	std::vector<Record>* records, WalkCounts* counts)
{
	if (records == nullptr || counts == nullptr)
		return B_BAD_VALUE;
	struct stat st;
	if (stat(root.c_str(), &st) != 0)
		return status_from_errno(errno);
	if (!S_ISDIR(st.st_mode))
		return B_NOT_A_DIRECTORY;
	dev_t device = st.st_dev;
	records->clear();
	*counts = WalkCounts();
	int64 now = Now();

	std::vector<std::string> pending{root};
	while (!pending.empty()) {
		std::string directory = std::move(pending.back());
		pending.pop_back();
		FileDescriptor directoryFd;
		if (directoryFd.OpenDirectory(directory, O_NOFOLLOW) != B_OK)
			continue;
		DIR* dir = fdopendir(directoryFd.Get());
		if (dir == nullptr)
			continue;
		int fd = directoryFd.Release();
		while (struct dirent* dirent = readdir(dir)) {
			const unsigned char type = EntryType(fd, dirent, &st);
			if (type != DT_DIR && type != DT_REG)
				continue;
			std::string path = PlatformPaths::Join(directory, dirent->d_name);
			if (type == DT_DIR) {
				// A mount point leads to another file system: not this volume.
				if (st.st_dev == device)
					pending.push_back(std::move(path));
				continue;
			}
			counts->files++;
			Record record;
			if (HasIndexedNames(path) && ReadRecord(path, now, &record) == B_OK
				&& record.Indexed()) {
				records->push_back(std::move(record));
				counts->marked++;
			}
			if (progress && counts->files % kProgressEvery == 0)
				progress(*counts);
		}
		closedir(dir);
	}
	std::sort(records->begin(), records->end(), [](const Record& a, const Record& b) {
		return a.path < b.path;
	});
	return B_OK;
}

status_t AttributeIndex::ReadRecord(const std::string& path, int64 now, Record* record)
{
	if (record == nullptr)
		return B_BAD_VALUE;
	// The change time comes first: a change after it moves it, so the
	// values read next can never be trusted beyond what they are.
	struct stat directory;
	struct stat st;
	if (stat(ParentOf(path).c_str(), &directory) != 0 || stat(path.c_str(), &st) != 0)
		return status_from_errno(errno);
	if (!S_ISREG(st.st_mode))
		return B_BAD_TYPE;
	if (!DirectoryTable::DeviceOf(directory.st_dev, &record->directoryDevice))
		return B_RESULT_NOT_REPRESENTABLE;
	record->path = path;
	record->changed = Nanoseconds(st.st_ctim);
	record->checked = now;
	record->node = (int64)st.st_ino;
	record->directoryNode = (int64)directory.st_ino;
	record->hasSignature = ReadAttribute(path, kSignatureAttribute, &record->signature);
	record->hasType = ReadAttribute(path, kTypeAttribute, &record->type);
	return B_OK;
}

bool AttributeIndex::ReadAttribute(const std::string& path, const char* name, std::string* value)
{
	if (name == nullptr || value == nullptr)
		return false;
	std::string attribute = std::string("user.") + name;
	char buffer[512];
	std::vector<char> large;
	const char* data = buffer;
	ssize_t size = getxattr(path.c_str(), attribute.c_str(), buffer, sizeof(buffer));
	while (size < 0 && errno == ERANGE) {
		size = getxattr(path.c_str(), attribute.c_str(), nullptr, 0);
		if (size < 0)
			return false;
		large.resize((size_t)size);
		size = getxattr(path.c_str(), attribute.c_str(), large.data(), large.size());
		data = large.data();
	}
	// Shorter than a type code: not a value the platform wrote.
	if (size < 4)
		return false;
	*value = ValueText(data, (size_t)size);
	return true;
}

void AttributeIndex::AttrChanged(const char* path, const char* name)
{
	if (path != nullptr && IsIndexed(name))
		Refresh({path});
}

status_t AttributeIndex::Modify(const std::function<bool(Contents*, status_t)>& change)
{
	std::string path = FilePath();
	// Made aside, as the index is written: on a frozen file system the
	// making would wait for the thaw.
	status_t status = BFile::Create((path + ".lock").c_str(), 0600);
	if (status != B_OK)
		return status;
	IndexLock lock(path + ".lock");
	if (lock.InitCheck() == B_TIMED_OUT)
		NoteOnce(sLockNoted, path,
			"stays locked by another process: what changed is not recorded in it");
	if (lock.InitCheck() != B_OK)
		return lock.InitCheck();
	Contents contents;
	status_t loaded = Load(&contents);
	if (!change(&contents, loaded))
		return B_OK;
	return Write(contents);
}

status_t AttributeIndex::Write(const Contents& contents)
{
	std::string data = Format(contents);
	return BFile::Replace(FilePath().c_str(), [&](BFile* file) -> status_t {
		ssize_t written = file->Write(data.data(), data.size());
		if (written < 0)
			return (status_t)written;
		return written == (ssize_t)data.size() ? B_OK : B_IO_ERROR;
	});
}
