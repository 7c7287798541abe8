#include "AttributeIndex.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include "DirectoryTable.h"
#include "PlatformPaths.h"
#include "TypeConstants.h"
#include "Volume.h"

namespace {

const char kHeader[] = "ombrel-attribute-index 1\n";
const char kFooter[] = "end ";
// Far beyond any real index; a larger file is taken as damaged rather
// than read into memory.
const off_t kMaxFileSize = 256 << 20;
// How often a walk tells its progress, in files.
const uint64 kProgressEvery = 4096;

int64 Nanoseconds(const struct timespec& time)
{
	return (int64)time.tv_sec * 1000000000 + time.tv_nsec;
}

uint64 Checksum(const char* data, size_t size)
{
	// FNV-1a steps over 8-byte words in four lanes, so that the
	// multiplications overlap: the index is read on every query. Each step
	// is a bijection, so any one damaged word changes the result; a damaged
	// file, not a forged one, is what it has to catch.
	const uint64 kPrime = 1099511628211ull;
	uint64 lanes[4] = {14695981039346656037ull, 1, 2, 3};
	size_t at = 0;
	for (; at + 32 <= size; at += 32) {
		for (int lane = 0; lane < 4; lane++) {
			uint64 word;
			memcpy(&word, data + at + 8 * lane, sizeof(word));
			lanes[lane] = (lanes[lane] ^ word) * kPrime;
		}
	}
	uint64 hash = size;
	for (; at < size; at++)
		hash = (hash ^ (unsigned char)data[at]) * kPrime;
	for (uint64 lane : lanes)
		hash = (hash ^ lane) * kPrime;
	return hash;
}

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
	char footer[32];
	snprintf(footer, sizeof(footer), "%s%016llx\n", kFooter,
		(unsigned long long)Checksum(out.data(), out.size()));
	return out + footer;
}

// The reading side: every step checks what it reads and stays within the
// buffer, so any damage shows as a failed step.
class Reader {
public:
	Reader(const char* start, const char* end) : fAt(start), fEnd(end) {}

	bool AtEnd() const { return fAt == fEnd; }
	bool Peek(char c) const { return fAt < fEnd && *fAt == c; }
	const char* Position() const { return fAt; }

	bool Literal(const char* text)
	{
		size_t length = strlen(text);
		if ((size_t)(fEnd - fAt) < length || memcmp(fAt, text, length) != 0)
			return false;
		fAt += length;
		return true;
	}

	bool Number(int64* number)
	{
		auto [stop, error] = std::from_chars(fAt, fEnd, *number);
		if (error != std::errc() || stop == fAt)
			return false;
		fAt = stop;
		return true;
	}

	bool String(std::string* text)
	{
		int64 length;
		if (!Number(&length) || length < 0 || !Literal(":") || length > fEnd - fAt)
			return false;
		text->assign(fAt, (size_t)length);
		fAt += length;
		return true;
	}

	bool Value(bool* present, std::string* text)
	{
		*present = !Literal("-");
		return !*present || String(text);
	}

	bool Hex(uint64* number)
	{
		auto [stop, error] = std::from_chars(fAt, fEnd, *number, 16);
		if (error != std::errc() || stop == fAt)
			return false;
		fAt = stop;
		return true;
	}

private:
	const char* fAt;
	const char* fEnd;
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

bool Parse(const std::string& data, AttributeIndex::Contents* contents)
{
	Reader reader(data.data(), data.data() + data.size());
	if (!reader.Literal(kHeader))
		return false;
	// One line a record: counting them first spares moving the records
	// while the vector grows, which a query would pay for every time.
	size_t lines = 0;
	for (size_t at = data.find("\nR "); at != std::string::npos; at = data.find("\nR ", at + 1))
		lines++;
	contents->records.reserve(lines);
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
	size_t summed = (size_t)(reader.Position() - data.data());
	uint64 checksum;
	return reader.Literal(kFooter) && reader.Hex(&checksum) && reader.Literal("\n")
		&& reader.AtEnd() && checksum == Checksum(data.data(), summed);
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
		fFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
		if (fFd < 0) {
			fStatus = status_from_errno(errno);
			return;
		}
		while (flock(fFd, LOCK_EX) != 0) {
			if (errno != EINTR) {
				fStatus = status_from_errno(errno);
				return;
			}
		}
		fStatus = B_OK;
	}
	~IndexLock()
	{
		if (fFd >= 0)
			close(fFd);
	}
	IndexLock(const IndexLock&) = delete;
	IndexLock& operator=(const IndexLock&) = delete;

	status_t InitCheck() const { return fStatus; }

private:
	int fFd = -1;
	status_t fStatus = B_NO_INIT;
};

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
	int fd = open(FilePath().c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return status_from_errno(errno);
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
		close(fd);
		return B_BAD_DATA;
	}
	std::string data((size_t)st.st_size, '\0');
	size_t done = 0;
	while (done < data.size()) {
		ssize_t count = read(fd, &data[done], data.size() - done);
		if (count < 0 && errno == EINTR)
			continue;
		if (count <= 0)
			break;
		done += (size_t)count;
	}
	close(fd);
	data.resize(done);

	Contents parsed;
	if (!Parse(data, &parsed))
		return B_BAD_DATA;
	*contents = std::move(parsed);
	return B_OK;
}

status_t AttributeIndex::Save(const Contents& contents)
{
	return _Modify([&](Contents* current, status_t) {
		*current = contents;
		return true;
	});
}

status_t AttributeIndex::Refresh(const std::vector<std::string>& paths)
{
	int32 device;
	std::string root;
	status_t status = BVolume::_BootVolume(&device, &root);
	if (status != B_OK)
		return status;
	return _Modify([&](Contents* contents, status_t loaded) {
		if (loaded != B_OK && loaded != B_ENTRY_NOT_FOUND)
			return false;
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
	return _Modify([&](Contents* contents, status_t loaded) {
		if (loaded != B_OK && loaded != B_ENTRY_NOT_FOUND)
			return false;
		contents->applications = applications;
		return true;
	});
}

status_t AttributeIndex::Rebuild(const Progress& progress, WalkCounts* counts)
{
	int32 device;
	std::string root;
	status_t status = BVolume::_BootVolume(&device, &root);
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

	return _Modify([&](Contents* contents, status_t loaded) {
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
		int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		if (fd < 0)
			continue;
		DIR* dir = fdopendir(fd);
		if (dir == nullptr) {
			close(fd);
			continue;
		}
		while (struct dirent* dirent = readdir(dir)) {
			const char* name = dirent->d_name;
			if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
				continue;
			unsigned char type = dirent->d_type;
			if (type == DT_UNKNOWN || type == DT_DIR) {
				if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
					continue;
				type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
			}
			std::string path = PlatformPaths::Join(directory, name);
			if (type == DT_DIR) {
				// A mount point leads to another file system: not this volume.
				if (st.st_dev == device)
					pending.push_back(std::move(path));
				continue;
			}
			if (type != DT_REG)
				continue;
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

status_t AttributeIndex::_Modify(const std::function<bool(Contents*, status_t)>& change)
{
	std::string path = FilePath();
	status_t status = PlatformPaths::MakeDirectories(ParentOf(path));
	if (status != B_OK)
		return status;
	IndexLock lock(path + ".lock");
	if (lock.InitCheck() != B_OK)
		return lock.InitCheck();
	Contents contents;
	status_t loaded = Load(&contents);
	if (!change(&contents, loaded))
		return B_OK;
	return _Write(contents);
}

status_t AttributeIndex::_Write(const Contents& contents)
{
	std::string path = FilePath();
	std::string data = Format(contents);
	std::string temporary = path + ".XXXXXX";
	int fd = mkostemp(&temporary[0], O_CLOEXEC);
	if (fd < 0)
		return status_from_errno(errno);
	status_t status = B_OK;
	size_t done = 0;
	while (done < data.size() && status == B_OK) {
		ssize_t count = write(fd, data.data() + done, data.size() - done);
		if (count < 0 && errno != EINTR)
			status = status_from_errno(errno);
		else if (count > 0)
			done += (size_t)count;
	}
	if (status == B_OK && fsync(fd) != 0)
		status = status_from_errno(errno);
	if (close(fd) != 0 && status == B_OK)
		status = status_from_errno(errno);
	if (status == B_OK && rename(temporary.c_str(), path.c_str()) != 0)
		status = status_from_errno(errno);
	if (status != B_OK)
		unlink(temporary.c_str());
	return status;
}
