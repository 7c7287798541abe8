#include "Query.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DirectoryTable.h"
#include "Entry.h"

namespace {

const char kExecutableType[] = "application/x-vnd.Be-elfexecutable";

int64 ChangeTime(const struct stat& st)
{
	return (int64)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec;
}

// What a candidate's attributes are read from.
struct Sources {
	const AttributeIndex::Record* values;
	const DesktopEntries::Program* program;
	const std::string& path;
};

// A real attribute wins over the one derived from an application entry.
bool LookUp(const Sources& sources, const std::string& name, std::string* value)
{
	const AttributeIndex::Record* values = sources.values;
	if (name == AttributeIndex::kSignatureAttribute) {
		if (values != nullptr && values->hasSignature)
			*value = values->signature;
		else if (sources.program != nullptr)
			*value = sources.program->signature;
		else
			return false;
		return true;
	}
	if (name == AttributeIndex::kTypeAttribute) {
		if (values != nullptr && values->hasType)
			*value = values->type;
		else if (sources.program != nullptr && DesktopEntries::IsElf(sources.path))
			*value = kExecutableType;
		else
			return false;
		return true;
	}
	return AttributeIndex::ReadAttribute(sources.path, name.c_str(), value);
}

} // namespace

BQuery::~BQuery()
{
	Clear();
}

status_t BQuery::SetVolume(const BVolume* volume)
{
	if (fFetched)
		return B_NOT_ALLOWED;
	if (volume == nullptr)
		return B_BAD_VALUE;
	fVolume = *volume;
	return B_OK;
}

status_t BQuery::SetPredicate(const char* predicate)
{
	if (fFetched)
		return B_NOT_ALLOWED;
	if (predicate == nullptr)
		return B_BAD_VALUE;
	fPredicateText = predicate;
	fHasPredicate = true;
	return B_OK;
}

status_t BQuery::Fetch()
{
	if (fFetched)
		return B_NOT_ALLOWED;
	fFetched = true;
	if (fVolume.InitCheck() != B_OK || !fHasPredicate)
		return fStatus = B_NO_INIT;
	if (!fVolume.KnowsQuery())
		return fStatus = B_NOT_SUPPORTED;
	if (Predicate::Parse(fPredicateText.c_str(), &fPredicate, nullptr) != B_OK)
		return fStatus = B_BAD_VALUE;
	// Only files the index knows can be candidates, so a predicate that
	// tests no indexed attribute cannot be answered from it.
	std::vector<std::string> names;
	fPredicate->GetAttributeNames(&names);
	if (std::none_of(names.begin(), names.end(), [](const std::string& name) {
			return AttributeIndex::IsIndexed(name.c_str());
		})) {
		return fStatus = B_BAD_VALUE;
	}
	return fStatus = Gather();
}

status_t BQuery::GetNextRef(entry_ref* ref)
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	while (fNext < fCandidates.size()) {
		const Candidate& candidate = fCandidates[fNext++];
		Place place;
		if (Matches(candidate, &place) && MakeRef(candidate.Path(), place, ref) == B_OK)
			return B_OK;
	}
	if (!fStale.empty()) {
		AttributeIndex::Refresh(fStale);
		fStale.clear();
	}
	return B_ENTRY_NOT_FOUND;
}

status_t BQuery::GetNextEntry(BEntry* entry, bool traverse)
{
	if (entry == nullptr)
		return B_BAD_VALUE;
	entry_ref ref;
	status_t status = GetNextRef(&ref);
	if (status != B_OK)
		return status;
	return entry->SetTo(&ref, traverse);
}

status_t BQuery::Clear()
{
	fVolume.Unset();
	fPredicateText.clear();
	fHasPredicate = false;
	fFetched = false;
	fStatus = B_NO_INIT;
	fPredicate.reset();
	fContents = AttributeIndex::Contents();
	fPrograms.clear();
	fCandidates.clear();
	fNext = 0;
	fStale.clear();
	fFetchTime = 0;
	fRootFd.Reset();
	fRootPrefix.clear();
	fDirectoryPath.clear();
	fDirectoryDevice = -1;
	fDirectoryNode = -1;
	return B_OK;
}

status_t BQuery::Gather()
{
	// A missing or damaged index holds nothing; the volume is never walked
	// here (that is reindex's work, which may take minutes), so what the
	// platform records from now on is what later queries find.
	AttributeIndex::Load(&fContents);
	fFetchTime = AttributeIndex::Now();
	if (DesktopEntries::Update(&fContents.applications, fFetchTime))
		AttributeIndex::SetApplications(fContents.applications);
	fRootFd.OpenDirectory(fVolume.fRoot, O_PATH);
	fRootPrefix = fVolume.fRoot == "/" ? "/" : fVolume.fRoot + "/";

	fCandidates.reserve(fContents.records.size());
	for (const AttributeIndex::Record& record : fContents.records)
		fCandidates.push_back({&record, nullptr});
	fPrograms = DesktopEntries::Programs(fContents.applications);
	if (fPrograms.empty())
		return B_OK;

	// The records come sorted; each program joins its file's record or
	// comes in beside them, the first entry (by id) of a program winning.
	size_t recorded = fCandidates.size();
	for (const DesktopEntries::Program& program : fPrograms) {
		auto end = fCandidates.begin() + recorded;
		auto found = std::lower_bound(fCandidates.begin(), end, program.path,
			[](const Candidate& candidate, const std::string& path) {
				return candidate.Path() < path;
			});
		if (found == end || found->Path() != program.path)
			fCandidates.push_back({nullptr, &program});
		else if (found->program == nullptr)
			found->program = &program;
	}
	auto byPath = [](const Candidate& a, const Candidate& b) {
		return a.Path() < b.Path();
	};
	std::stable_sort(fCandidates.begin(), fCandidates.end(), byPath);
	fCandidates.erase(std::unique(fCandidates.begin(), fCandidates.end(),
						  [](const Candidate& a, const Candidate& b) {
							  return a.Path() == b.Path();
						  }),
		fCandidates.end());
	return B_OK;
}

bool BQuery::Matches(const Candidate& candidate, Place* place)
{
	const std::string& path = candidate.Path();
	struct stat st;
	bool belowRoot = fRootFd.IsOpen() && path.compare(0, fRootPrefix.size(), fRootPrefix) == 0;
	int result = belowRoot ? fstatat(fRootFd.Get(), path.c_str() + fRootPrefix.size(), &st, 0)
						   : stat(path.c_str(), &st);
	if (result != 0 || !S_ISREG(st.st_mode)) {
		if (candidate.record != nullptr)
			fStale.push_back(path);
		return false;
	}

	// A record is trusted while the file's change time is the one it was
	// read at, unless it was read so soon after that change that a second
	// one could have kept the same time.
	const AttributeIndex::Record* values = candidate.record;
	AttributeIndex::Record fresh;
	if (values != nullptr
		&& (ChangeTime(st) != values->changed || (int64)st.st_ino != values->node
			|| values->checked - values->changed < AttributeIndex::kSettleTime)) {
		values = nullptr;
		// The time of the fetch comes before the reading, as a record's
		// time must.
		if (AttributeIndex::ReadRecord(path, fFetchTime, &fresh) == B_OK) {
			values = &fresh;
			if (!fresh.Indexed() || fFetchTime - fresh.changed >= AttributeIndex::kSettleTime)
				fStale.push_back(path);
		}
	}
	if (values != nullptr && st.st_nlink == 1) {
		place->device = values->directoryDevice;
		place->directory = values->directoryNode;
	}

	// The lookup captures one pointer, which std::function keeps without
	// allocating.
	const Sources sources{values, candidate.program, path};
	auto lookup = [&sources](const std::string& name, std::string* value) {
		return LookUp(sources, name, value);
	};
	return fPredicate->Matches(lookup);
}

status_t BQuery::MakeRef(const std::string& path, Place place, entry_ref* ref)
{
	size_t slash = path.rfind('/');
	size_t length = slash == 0 ? 1 : slash;
	bool sameDirectory = fDirectoryPath.compare(0, std::string::npos, path, 0, length) == 0;
	bool samePlace = place.directory < 0
		|| (place.directory == fDirectoryNode && place.device == fDirectoryDevice);
	if (!sameDirectory || !samePlace) {
		std::string directory = path.substr(0, length);
		if (place.directory < 0) {
			struct stat st;
			if (stat(directory.c_str(), &st) != 0)
				return status_from_errno(errno);
			if (!DirectoryTable::DeviceOf(st.st_dev, &place.device))
				return B_RESULT_NOT_REPRESENTABLE;
			place.directory = (int64)st.st_ino;
		}
		DirectoryTable::Enter(place.device, place.directory, directory);
		fDirectoryPath = std::move(directory);
		fDirectoryDevice = place.device;
		fDirectoryNode = place.directory;
	}
	status_t status = ref->set_name(path.c_str() + slash + 1);
	if (status != B_OK)
		return status;
	ref->device = fDirectoryDevice;
	ref->directory = fDirectoryNode;
	return B_OK;
}
