#include "IndexRefresh.h"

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

// Entries removed by a refresh: out of the index, never destroyed, since
// the window's thread may still hold one it matched. Like the index, the
// list is never destroyed, so the entries stay reachable to the end.
std::vector<entry_ref*>* sRemovedEntries = new std::vector<entry_ref*>;

} // namespace

size_t IndexRefresh::RefHash::operator()(const entry_ref& ref) const
{
	size_t hash = std::hash<int64>()(ref.directory) ^ ((size_t)ref.device << 40);
	return hash ^ (std::hash<std::string_view>()(ref.name != nullptr ? ref.name : "") * 31);
}

// Newcomers are looked up by what they name, without copying them.
size_t IndexRefresh::RefHash::operator()(const entry_ref* ref) const
{
	return (*this)(*ref);
}

void IndexRefresh::GatherNewcomers()
{
	ScanBinDirectories(
		[this](const entry_ref& ref) {
			fNewcomers.push_back(std::make_unique<entry_ref>(ref));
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

// Chains each newcomer to the next equal one, from the last to the first,
// so that fFirstOf ends at the first of each.
void IndexRefresh::ChainEqualNewcomers()
{
	fFirstOf.reserve(fNewcomers.size());
	fNextOf.assign(fNewcomers.size(), kNone);
	fDropped.assign(fNewcomers.size(), false);
	for (int32 i = (int32)fNewcomers.size() - 1; i >= 0; i--) {
		auto [slot, added] = fFirstOf.try_emplace(fNewcomers[(size_t)i].get(), i);
		if (!added) {
			fNextOf[(size_t)i] = slot->second;
			slot->second = i;
		}
	}
}

// The index thread is the index's only writer, so the count read once
// holds until its own move.
void IndexRefresh::CheckIndexEntries()
{
	ChainEqualNewcomers();
	int32 count;
	{
		BAutolock lock(sPathDataLock);
		count = sPathData->CountItems();
	}
	fGone.assign((size_t)count, false);
	for (int32 i = 0; i < count; i++) {
		BAutolock lock(sPathDataLock);
		entry_ref* indexed = sPathData->ItemAt(i);
		auto match = fFirstOf.find(indexed);
		if (match != fFirstOf.end() && match->second != kNone) {
			// A newcomer equal to it was just found on disk: it exists.
			fDropped[(size_t)match->second] = true;
			match->second = fNextOf[(size_t)match->second];
		} else if (fPassedOver.count(*indexed) != 0 || !BEntry(indexed, false).Exists()) {
			fGone[(size_t)i] = true;
		}
	}
}

// Taking every entry off the end and putting the others back keeps this
// linear however many are gone.
void IndexRefresh::MoveNewcomers()
{
	{
		BAutolock lock(sPathDataLock);
		const int32 count = (int32)fGone.size();
		std::vector<entry_ref*> entries((size_t)count);
		for (int32 i = count - 1; i >= 0; i--)
			entries[(size_t)i] = sPathData->RemoveItemAt(i);
		for (int32 i = 0; i < count; i++) {
			if (fGone[(size_t)i])
				sRemovedEntries->push_back(entries[(size_t)i]);
			else
				sPathData->AddItem(entries[(size_t)i]);
		}
		for (size_t i = 0; i < fNewcomers.size(); i++) {
			if (!fDropped[i] && fNewcomers[i]->directory >= 0)
				sPathData->AddItem(fNewcomers[i].release());
		}
	}
	fFirstOf.clear();
	fNewcomers.clear();
}
