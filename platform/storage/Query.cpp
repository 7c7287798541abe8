#include "Query.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#include "DirectoryTable.h"
#include "Entry.h"

namespace {

const char kExecutableType[] = "application/x-vnd.Be-elfexecutable";

int64 ChangeTime(const struct stat& st)
{
	return (int64)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec;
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
	if (std::none_of(names.begin(), names.end(),
			[](const std::string& name) { return AttributeIndex::IsIndexed(name.c_str()); })) {
		return fStatus = B_BAD_VALUE;
	}
	return fStatus = _Gather();
}

status_t BQuery::GetNextRef(entry_ref* ref)
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	while (fNext < fCandidates.size()) {
		const Candidate& candidate = fCandidates[fNext++];
		if (_Matches(candidate) && _MakeRef(candidate.path, ref) == B_OK)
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
	fCandidates.clear();
	fNext = 0;
	fStale.clear();
	fDirectoryPath.clear();
	fDirectoryDevice = -1;
	fDirectoryNode = -1;
	return B_OK;
}

status_t BQuery::_Gather()
{
	status_t status = AttributeIndex::Load(&fContents);
	if (status != B_OK && status != B_ENTRY_NOT_FOUND) {
		// Never trusted: what the damage lost is found again on the volume.
		status = AttributeIndex::Rebuild(nullptr, nullptr);
		if (status == B_OK)
			status = AttributeIndex::Load(&fContents);
		if (status != B_OK)
			return status;
	}
	if (DesktopEntries::Update(&fContents.applications, AttributeIndex::Now()))
		AttributeIndex::SetApplications(fContents.applications);

	for (const AttributeIndex::Record& record : fContents.records)
		fCandidates.push_back({record.path, &record, std::string()});
	size_t recorded = fCandidates.size();
	for (DesktopEntries::Program& program : DesktopEntries::Programs(fContents.applications)) {
		auto found = std::lower_bound(fCandidates.begin(), fCandidates.begin() + recorded,
			program.path,
			[](const Candidate& candidate, const std::string& path) {
				return candidate.path < path;
			});
		if (found != fCandidates.begin() + recorded && found->path == program.path)
			found->derivedSignature = std::move(program.signature);
		else
			fCandidates.push_back({std::move(program.path), nullptr, std::move(program.signature)});
	}
	// Two entries naming one program: the first, by id, gives its signature.
	std::stable_sort(fCandidates.begin(), fCandidates.end(),
		[](const Candidate& a, const Candidate& b) { return a.path < b.path; });
	fCandidates.erase(std::unique(fCandidates.begin(), fCandidates.end(),
						  [](const Candidate& a, const Candidate& b) { return a.path == b.path; }),
		fCandidates.end());
	return B_OK;
}

bool BQuery::_Matches(const Candidate& candidate)
{
	const std::string& path = candidate.path;
	int64 now = AttributeIndex::Now();
	struct stat st;
	if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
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
		&& (ChangeTime(st) != values->changed
			|| values->checked - values->changed < AttributeIndex::kSettleTime)) {
		values = nullptr;
		if (AttributeIndex::ReadRecord(path, now, &fresh) == B_OK) {
			values = &fresh;
			if (!fresh.Indexed() || now - fresh.changed >= AttributeIndex::kSettleTime)
				fStale.push_back(path);
		}
	}

	// A real attribute wins over the one derived from an application entry.
	bool derived = !candidate.derivedSignature.empty();
	auto lookup = [&](const std::string& name, std::string* value) {
		if (name == AttributeIndex::kSignatureAttribute) {
			if (values != nullptr && values->hasSignature)
				*value = values->signature;
			else if (derived)
				*value = candidate.derivedSignature;
			else
				return false;
			return true;
		}
		if (name == AttributeIndex::kTypeAttribute) {
			if (values != nullptr && values->hasType)
				*value = values->type;
			else if (derived && DesktopEntries::IsElf(path))
				*value = kExecutableType;
			else
				return false;
			return true;
		}
		return AttributeIndex::ReadAttribute(path, name.c_str(), value);
	};
	return fPredicate->Matches(lookup);
}

status_t BQuery::_MakeRef(const std::string& path, entry_ref* ref)
{
	size_t slash = path.rfind('/');
	std::string directory = slash == 0 ? "/" : path.substr(0, slash);
	if (directory != fDirectoryPath) {
		struct stat st;
		int32 device;
		if (stat(directory.c_str(), &st) != 0)
			return status_from_errno(errno);
		if (!DirectoryTable::DeviceOf(st.st_dev, &device))
			return B_RESULT_NOT_REPRESENTABLE;
		DirectoryTable::Enter(device, (int64)st.st_ino, directory);
		fDirectoryPath = directory;
		fDirectoryDevice = device;
		fDirectoryNode = (int64)st.st_ino;
	}
	status_t status = ref->set_name(path.c_str() + slash + 1);
	if (status != B_OK)
		return status;
	ref->device = fDirectoryDevice;
	ref->directory = fDirectoryNode;
	return B_OK;
}
