#include "IndexRefresh.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <Entry.h>
#include <Locker.h>
#include <Path.h>
#include <Query.h>

#include "ExeBoxIndex.h"
#include "IndexThreads.h"

namespace {

const int32 kNone = -1;

} // namespace

size_t IndexRefresh::RefHash::operator()(const entry_ref& ref) const
{
	size_t hash = std::hash<int64>()(ref.directory) ^ ((size_t)ref.device << 40);
	return hash ^ (std::hash<std::string_view>()(ref.name != nullptr ? ref.name : "") * 31);
}

// The index is sorted by name after every load and refresh, so a scanned
// program already indexed is found there, and costs no newcomer. An index
// out of order only misses, and then the newcomer does the work.
const entry_ref* IndexRefresh::TakeIndexed(const entry_ref& ref)
{
	BAutolock lock(sPathDataLock);
	const int32 count = sPathData->CountItems();
	if (fScanned.empty())
		fScanned.assign((size_t)count, false);
	int32 low = 0;
	int32 high = count;
	while (low < high) {
		const int32 middle = low + (high - low) / 2;
		if (CompareRefs(sPathData->ItemAt(middle), &ref) < 0)
			low = middle + 1;
		else
			high = middle;
	}
	for (int32 i = low; i < count && CompareRefs(sPathData->ItemAt(i), &ref) == 0; i++) {
		if (!fScanned[(size_t)i] && *sPathData->ItemAt(i) == ref) {
			fScanned[(size_t)i] = true;
			return sPathData->ItemAt(i);
		}
	}
	return nullptr;
}

void IndexRefresh::GatherNewcomers()
{
	ScanBinDirectories(
		[this](const entry_ref& ref) {
			const entry_ref* indexed = TakeIndexed(ref);
			if (indexed != nullptr)
				return indexed->name;
			fNewcomers.push_back(std::make_unique<entry_ref>(ref));
			return fNewcomers.back()->name;
		},
		[this](const entry_ref& ref) {
			fPassedOver.insert(ref);
		});
	GatherApplications();
}

void IndexRefresh::GatherApplications()
{
	BQuery query;
	FetchApplications(&query);
	entry_ref ref;
	BEntry entry;
	BPath path;
	while (sNextQueryResult(&query, &ref) == B_OK) {
		// Taken as the query gives it, a link too, as on a first run; a
		// failure shows in GetPath.
		entry.SetTo(&ref, false);
		// A result without a path cannot be checked against the paths
		// that newcomers must avoid, so it is passed over.
		bool hasPath = entry.GetPath(&path) == B_OK;
		entry.Unset();
		if (!hasPath || strstr(path.Path(), "add-ons") != nullptr
			|| strstr(path.Path(), "beos/servers") != nullptr || ref.name == nullptr) {
			continue;
		}
		fNewcomers.push_back(std::make_unique<entry_ref>(ref));
	}
}

// Any order in which equal references stand together; an absent name
// comes first.
bool IndexRefresh::RefBefore(const entry_ref& a, const entry_ref& b)
{
	if (a.device != b.device)
		return a.device < b.device;
	if (a.directory != b.directory)
		return a.directory < b.directory;
	if (a.name == nullptr || b.name == nullptr)
		return a.name == nullptr && b.name != nullptr;
	return strcmp(a.name, b.name) < 0;
}

// Equal newcomers end up together, from the first to the last, so that
// each group is dropped from its front.
void IndexRefresh::SortNewcomers()
{
	fOrder.resize(fNewcomers.size());
	for (size_t i = 0; i < fOrder.size(); i++)
		fOrder[i] = (int32)i;
	std::sort(fOrder.begin(), fOrder.end(), [this](int32 a, int32 b) {
		const entry_ref& refA = *fNewcomers[(size_t)a];
		const entry_ref& refB = *fNewcomers[(size_t)b];
		if (RefBefore(refA, refB))
			return true;
		return !RefBefore(refB, refA) && a < b;
	});
	fTaken.assign(fOrder.size(), 0);
	fDropped.assign(fNewcomers.size(), false);
}

// The first newcomer not yet dropped that equals ref, or kNone.
int32 IndexRefresh::TakeNewcomer(const entry_ref& ref)
{
	auto first = std::lower_bound(
		fOrder.begin(), fOrder.end(), ref, [this](int32 newcomer, const entry_ref& value) {
			return RefBefore(*fNewcomers[(size_t)newcomer], value);
		});
	const size_t group = (size_t)(first - fOrder.begin());
	if (group == fOrder.size())
		return kNone;
	// Past the group's last, the next stands in another group, or nowhere.
	const size_t next = group + (size_t)fTaken[group];
	if (next >= fOrder.size() || *fNewcomers[(size_t)fOrder[next]] != ref)
		return kNone;
	fTaken[group]++;
	return fOrder[next];
}

// The index thread is the index's only writer, so the count read once
// holds until its own move.
void IndexRefresh::CheckIndexEntries()
{
	SortNewcomers();
	int32 count;
	{
		BAutolock lock(sPathDataLock);
		count = sPathData->CountItems();
	}
	fGone.assign((size_t)count, false);
	fScanned.resize((size_t)count, false);
	for (int32 i = 0; i < count; i++) {
		BAutolock lock(sPathDataLock);
		entry_ref* indexed = sPathData->ItemAt(i);
		if (fScanned[(size_t)i])
			continue; // the scan found it on disk
		const int32 match = TakeNewcomer(*indexed);
		if (match != kNone) {
			// A newcomer equal to it was just found on disk: it exists.
			fDropped[(size_t)match] = true;
		} else if (fPassedOver.count(*indexed) != 0 || !BEntry(indexed, false).Exists()) {
			fGone[(size_t)i] = true;
		}
	}
}

void IndexRefresh::MoveNewcomers()
{
	{
		// The gone entries leave the order but stay allocated with the
		// index: the window's thread may still hold one it matched.
		BAutolock lock(sPathDataLock);
		sPathData->RemoveItems(fGone);
		for (size_t i = 0; i < fNewcomers.size(); i++) {
			if (!fDropped[i] && fNewcomers[i]->directory >= 0)
				sPathData->AddItem(*fNewcomers[i]);
		}
	}
	fOrder.clear();
	fTaken.clear();
	fScanned.clear();
	fNewcomers.clear();
}
