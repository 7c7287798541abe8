#include "IndexThreads.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <Application.h>
#include <Directory.h>
#include <Entry.h>
#include <FindDirectory.h>
#include <Locker.h>
#include <Node.h>
#include <Path.h>
#include <Query.h>
#include <Volume.h>
#include <VolumeRoster.h>

#include "ExeBoxIndex.h"

namespace {

const char* const kApplicationsPredicate
	= "((BEOS:APP_SIG==\"application*\")&&(BEOS:TYPE==\"application/x-vnd.Be-elfexecutable\"))";

// How long an index thread lets the program's start-up go first at most:
// the window is up well within it, and the index already serves
// completion meanwhile. Bounded, since a window may also be deleted before
// its application runs, and its deletion waits for this thread.
const bigtime_t kStartUpHeadway = 250000;

status_t QueryGetNextRef(BQuery* query, entry_ref* ref)
{
	return query->GetNextRef(ref);
}

// The directories whose own entries a first run leaves out of the index;
// one that cannot be found has none to leave out.
std::vector<node_ref> AddOnsDirectories()
{
	std::vector<node_ref> directories;
	for (directory_which which :
		{B_USER_ADDONS_DIRECTORY, B_BEOS_ADDONS_DIRECTORY, B_COMMON_ADDONS_DIRECTORY}) {
		BPath path;
		node_ref directory;
		if (find_directory(which, &path) == B_OK
			&& BNode(path.Path()).GetNodeRef(&directory) == B_OK) {
			directories.push_back(directory);
		}
	}
	return directories;
}

bool LiesDirectlyIn(const std::vector<node_ref>& directories, const entry_ref& ref)
{
	return std::any_of(directories.begin(), directories.end(), [&ref](const node_ref& d) {
		return d.device == ref.device && d.node == ref.directory;
	});
}

} // namespace

status_t (*sNextQueryResult)(BQuery*, entry_ref*) = QueryGetNextRef;

void StartIndexThread(thread_func function, const char* name)
{
	sThreadID = spawn_thread(function, name, B_NORMAL_PRIORITY, nullptr);
	if (sThreadID >= 0)
		resume_thread(sThreadID); // a thread just made suspended always resumes
}

void WaitForStartUp()
{
	BApplication::WaitUntilRunning(kStartUpHeadway);
}

bool WaitForIndexThread(bigtime_t timeout)
{
	thread_id thread;
	{
		BAutolock lock(sPathDataLock);
		thread = sThreadID;
	}
	// Only the end matters; a thread that has ended already returns at once.
	return thread < 0
		|| wait_for_thread_etc(thread, B_RELATIVE_TIMEOUT, timeout, nullptr) != B_TIMED_OUT;
}

void FinishIndexThread()
{
	// An index that cannot be saved is built or refreshed again by the next
	// start-up, and nothing is reported.
	SaveIndexSettings();
	BAutolock lock(sPathDataLock);
	sThreadID = -1;
}

void AppendBinDirectories()
{
	ScanBinDirectories(
		[](const entry_ref& ref) {
			return sPathData->AddItem(ref)->name;
		},
		[](const entry_ref&) {});
}

status_t AppendApplications()
{
	const std::vector<node_ref> addOns = AddOnsDirectories();
	BQuery query;
	FetchApplications(&query);
	entry_ref ref;
	while (sNextQueryResult(&query, &ref) == B_OK) {
		if (LiesDirectlyIn(addOns, ref))
			continue;
		if (ref.directory == -1) {
			fprintf(stderr, "FATAL : Query returned invalid ref!\n");
			return B_BAD_VALUE;
		}
		BAutolock lock(sPathDataLock);
		sPathData->AddItem(ref);
	}
	return B_OK;
}

void SortIndex()
{
	BAutolock lock(sPathDataLock);
	sPathData->SortItems(CompareRefs);
}

// The listing tells links from files, so only a link costs a call to the
// file system. The names given are looked at where found keeps them, so
// that they are not copied again.
void ScanBinDirectories(const std::function<const char*(const entry_ref&)>& found,
	const std::function<void(const entry_ref&)>& passOver)
{
	std::unordered_set<std::string_view> names;
	for (const std::string& path : find_bin_directories()) {
		BDirectory directory(path.c_str());
		// A directory that could not be opened fails its first read instead.
		directory.Rewind();
		BEntry entry;
		entry_ref ref;
		while (directory.GetNextEntry(&entry, false) == B_OK) {
			if (entry.GetRef(&ref) != B_OK)
				continue;
			if ((entry.IsSymLink() && BNode(&ref).InitCheck() != B_OK)
				|| names.count(ref.name) != 0) {
				passOver(ref);
				continue;
			}
			names.insert(found(ref));
		}
	}
}

void FetchApplications(BQuery* query)
{
	// None of these statuses is tested: a query that cannot run fails its
	// first GetNextRef, and so yields no applications.
	BVolumeRoster roster;
	BVolume bootVolume;
	roster.GetBootVolume(&bootVolume);
	query->SetVolume(&bootVolume);
	query->SetPredicate(kApplicationsPredicate);
	query->Fetch();
}
