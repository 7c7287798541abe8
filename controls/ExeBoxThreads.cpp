#include "ExeBox.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <Application.h>
#include <CommandPath.h>
#include <Directory.h>
#include <DirectoryTable.h>
#include <Entry.h>
#include <FindDirectory.h>
#include <Node.h>
#include <Path.h>
#include <Query.h>
#include <Volume.h>
#include <VolumeRoster.h>

#include "ExeBoxIndex.h"

const char* const kApplicationsPredicate
	= "((BEOS:APP_SIG==\"application*\")&&(BEOS:TYPE==\"application/x-vnd.Be-elfexecutable\"))";

static status_t QueryGetNextRef(BQuery* query, entry_ref* ref)
{
	return query->GetNextRef(ref);
}

status_t (*sNextQueryResult)(BQuery*, entry_ref*) = QueryGetNextRef;

// Entries removed by a refresh: out of the index, never destroyed, since
// the window's thread may still hold one it matched. Like the index, the
// list is never destroyed, so the entries stay reachable to the end.
static std::vector<entry_ref*>* sRemovedEntries = new std::vector<entry_ref*>;

namespace {

size_t HashRef(const entry_ref& ref)
{
	size_t hash = std::hash<int64>()(ref.directory) ^ ((size_t)ref.device << 40);
	return hash ^ (std::hash<std::string_view>()(ref.name != nullptr ? ref.name : "") * 31);
}

struct RefHash {
	size_t operator()(const entry_ref& ref) const { return HashRef(ref); }
};

// Newcomers are looked up by what they name, without copying them.
struct RefPointerHash {
	size_t operator()(const entry_ref* ref) const { return HashRef(*ref); }
};

struct RefPointerEqual {
	bool operator()(const entry_ref* a, const entry_ref* b) const { return *a == *b; }
};

// How long an index thread lets the program's start-up go first at most:
// the window is up well within it, and the index already serves
// completion meanwhile. Bounded, since a window may also be deleted before
// its application runs, and its deletion waits for this thread.
const bigtime_t kStartUpHeadway = 250000;

void StartIndexThread(thread_func function, const char* name)
{
	sThreadID = spawn_thread(function, name, B_NORMAL_PRIORITY, nullptr);
	if (sThreadID >= 0)
		resume_thread(sThreadID);
}

// The bin directories in the order the shell searches them for a command:
// of two files of one name the indexed one is the one the shell would run.
// A directory on PATH comes before one that is not; without either on it
// the old OS's order stands.
std::array<directory_which, 2> BinDirectoriesInSearchOrder()
{
	std::array<directory_which, 2> order = {B_BEOS_BIN_DIRECTORY, B_COMMON_BIN_DIRECTORY};
	std::array<int32, 2> positions;
	for (size_t i = 0; i < order.size(); i++) {
		BPath path;
		find_directory(order[i], &path);
		positions[i] = search_path_position(path.Path());
	}
	if (positions[1] >= 0 && (positions[0] < 0 || positions[1] < positions[0]))
		std::swap(order[0], order[1]);
	return order;
}

// Calls add for every entry of the bin directories, in search order and
// directory order, each under its own name: a link stands for itself, as
// the shell knows commands by their links' names (vi, python3). Passed over,
// and handed to passOver, are a link whose target does not exist, which
// names nothing to run, and a name an earlier directory gave already, which
// the shell would never run. The listing tells links from files, so only a
// link costs a call to the file system.
template <class Add, class PassOver>
void ScanBinDirectories(Add add, PassOver passOver)
{
	std::unordered_set<std::string> names;
	for (directory_which which : BinDirectoriesInSearchOrder()) {
		BPath path;
		find_directory(which, &path);
		BDirectory directory(path.Path());
		directory.Rewind();
		BEntry entry;
		entry_ref ref;
		while (directory.GetNextEntry(&entry, false) == B_OK) {
			if (entry.GetRef(&ref) != B_OK)
				continue;
			if ((entry.IsSymLink() && BNode(&ref).InitCheck() != B_OK)
				|| !names.insert(ref.name).second) {
				passOver(ref);
				continue;
			}
			add(ref);
		}
	}
}

// A one-shot query of the boot volume for its applications.
void FetchApplications(BQuery* query)
{
	BVolumeRoster roster;
	BVolume bootVolume;
	roster.GetBootVolume(&bootVolume);
	query->SetVolume(&bootVolume);
	query->SetPredicate(kApplicationsPredicate);
	query->Fetch();
}

void FinishIndexThread()
{
	SaveIndexSettings();
	sPathDataLock.Lock();
	sThreadID = -1;
	sPathDataLock.Unlock();
}

} // namespace

void WaitForIndexThread()
{
	sPathDataLock.Lock();
	thread_id thread = sThreadID;
	sPathDataLock.Unlock();
	if (thread >= 0) {
		status_t exitValue;
		wait_for_thread(thread, &exitValue);
	}
}

entry_ref* ExeBox::FindMatch(const char* text)
{
	return FindIndexMatch(text);
}

void ExeBox::InitializeAutocompletion()
{
	sPathData = new BObjectList<entry_ref>(20, true);
	if (LoadIndexSettings()) {
		StartIndexThread(UpdateThread, "updatethread");
		return;
	}

	// First run: the bin directories at once.
	ScanBinDirectories(
		[](const entry_ref& ref) {
			sPathData->AddItem(new entry_ref(ref));
		},
		[](const entry_ref&) {});
	StartIndexThread(QueryThread, "querythread");
}

// The (device, node) of a directory, to compare query results' parents with.
static bool DirectoryNode(directory_which which, int32* device, int64* node)
{
	BPath path;
	struct stat st;
	if (find_directory(which, &path) != B_OK || BNode(path.Path()).GetStat(&st) != B_OK)
		return false;
	*node = (int64)st.st_ino;
	return DirectoryTable::DeviceOf(st.st_dev, device);
}

int32 ExeBox::QueryThread(void*)
{
	BApplication::WaitUntilRunning(kStartUpHeadway);
	struct AddOns {
		int32 device;
		int64 node;
	};
	std::vector<AddOns> addOns;
	for (directory_which which :
		{B_USER_ADDONS_DIRECTORY, B_BEOS_ADDONS_DIRECTORY, B_COMMON_ADDONS_DIRECTORY}) {
		AddOns directory;
		if (DirectoryNode(which, &directory.device, &directory.node))
			addOns.push_back(directory);
	}

	BQuery query;
	FetchApplications(&query);

	entry_ref ref;
	while (sNextQueryResult(&query, &ref) == B_OK) {
		bool inAddOns = std::any_of(addOns.begin(), addOns.end(), [&ref](const AddOns& d) {
			return d.device == ref.device && d.node == ref.directory;
		});
		if (inAddOns)
			continue;
		if (ref.directory == -1) {
			fprintf(stderr, "FATAL : Query returned invalid ref!\n");
			return -1;
		}
		sPathDataLock.Lock();
		sPathData->AddItem(new entry_ref(ref));
		sPathDataLock.Unlock();
	}

	FinishIndexThread();
	return 0;
}

int32 ExeBox::UpdateThread(void*)
{
	BApplication::WaitUntilRunning(kStartUpHeadway);
	// 1. Gather the newcomers, without the lock.
	std::vector<std::unique_ptr<entry_ref>> fresh;
	auto gather = [&fresh](const entry_ref& ref) {
		fresh.push_back(std::make_unique<entry_ref>(ref));
	};
	// What the scan passed over leaves the index even while it exists: a
	// dangling link, or a name the shell now finds first elsewhere.
	std::unordered_set<entry_ref, RefHash> passedOver;
	ScanBinDirectories(gather, [&passedOver](const entry_ref& ref) {
		passedOver.insert(ref);
	});

	BQuery query;
	FetchApplications(&query);
	entry_ref ref;
	BEntry entry;
	BPath path;
	while (sNextQueryResult(&query, &ref) == B_OK) {
		// Taken as the query gives it, a link too, as on a first run.
		entry.SetTo(&ref, false);
		// A result without a path cannot be checked against the paths
		// that newcomers must avoid, so it is passed over.
		bool hasPath = entry.GetPath(&path) == B_OK;
		entry.Unset();
		if (!hasPath || strstr(path.Path(), "add-ons") != nullptr
			|| strstr(path.Path(), "beos/servers") != nullptr || ref.name == nullptr) {
			continue;
		}
		gather(ref);
	}

	// 2. Reconcile. Each index entry drops the first equal newcomer not yet
	// dropped; newcomers are found through a hash of their first positions
	// chained to later equal ones, so that the whole step stays linear.
	const int32 kNone = -1;
	std::unordered_map<const entry_ref*, int32, RefPointerHash, RefPointerEqual> firstOf;
	firstOf.reserve(fresh.size());
	std::vector<int32> nextOf(fresh.size(), kNone);
	// Dropped newcomers stay allocated until the moving step: the hash's
	// keys point at them.
	std::vector<bool> dropped(fresh.size(), false);
	for (int32 i = (int32)fresh.size() - 1; i >= 0; i--) {
		auto [slot, added] = firstOf.try_emplace(fresh[(size_t)i].get(), i);
		if (!added) {
			nextOf[(size_t)i] = slot->second;
			slot->second = i;
		}
	}

	sPathDataLock.Lock();
	int32 count = sPathData->CountItems();
	sPathDataLock.Unlock();

	// The index thread is the index's only writer, so it may read the
	// index between its locked steps.
	std::vector<bool> gone((size_t)count, false);
	for (int32 i = 0; i < count; i++) {
		sPathDataLock.Lock();
		entry_ref* indexed = sPathData->ItemAt(i);
		auto match = firstOf.find(indexed);
		if (match != firstOf.end() && match->second != kNone) {
			// A newcomer equal to it was just found on disk: it exists.
			dropped[(size_t)match->second] = true;
			match->second = nextOf[(size_t)match->second];
		} else if (passedOver.count(*indexed) != 0 || !BEntry(indexed, false).Exists()) {
			gone[(size_t)i] = true;
		}
		sPathDataLock.Unlock();
	}

	// 3. Move the newcomers, taking out the gone entries first. Taking
	// every entry off the end and putting the others back keeps this linear
	// however many are gone.
	sPathDataLock.Lock();
	std::vector<entry_ref*> entries((size_t)count);
	for (int32 i = count - 1; i >= 0; i--)
		entries[(size_t)i] = sPathData->RemoveItemAt(i);
	for (int32 i = 0; i < count; i++) {
		if (gone[(size_t)i])
			sRemovedEntries->push_back(entries[(size_t)i]);
		else
			sPathData->AddItem(entries[(size_t)i]);
	}
	for (size_t i = 0; i < fresh.size(); i++) {
		if (!dropped[i] && fresh[i]->directory >= 0)
			sPathData->AddItem(fresh[i].release());
	}
	sPathDataLock.Unlock();
	fresh.clear();

	// 4. Sort, 5. save and 6. finish.
	sPathDataLock.Lock();
	sPathData->SortItems(CompareRefs);
	sPathDataLock.Unlock();
	FinishIndexThread();
	return 0;
}
