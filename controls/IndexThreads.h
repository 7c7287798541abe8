#pragma once

// The executable index's one background thread and the work it shares with
// start-up, in the steps that ExeBox's start-up and thread functions call:
// starting the thread and waiting for it, the scan of the bin directories,
// the volume's query for applications, the sort, and the save that ends the
// thread (the refresh's own steps are IndexRefresh's). Start-up runs on the
// thread that builds the first ExeBox, before any index thread exists, and
// takes no lock; the index thread holds sPathDataLock only for short steps;
// WaitForIndexThread runs on whichever thread destroys an ExeBox.

#include <functional>

#include <OS.h>
#include <StorageDefs.h>

class BQuery;

// Stores the new thread's id, or the error that kept it from being made,
// in sThreadID before it runs, so that its own reset always comes after.
void StartIndexThread(thread_func function, const char* name);
// Lets the program's start-up go first, for a bounded time.
void WaitForStartUp();
// Waits up to timeout (by default for ever) for a running index thread to
// finish its save: false when it still runs. The lock is held only to read
// sThreadID, since the thread takes it as its last step.
bool WaitForIndexThread(bigtime_t timeout = B_INFINITE_TIMEOUT);
// The index thread's last step: saves the index, then resets sThreadID.
void FinishIndexThread();

// A first run's start: appends the bin directories' programs, each under
// its own name, from the directory the shell searches first.
void AppendBinDirectories();
// A first run's query: appends every application the volume's query finds
// except those lying directly in an add-ons directory, each under the lock.
// B_BAD_VALUE, said on standard error, at a result without a directory:
// the index is then left unsaved, so that the next start-up builds afresh.
status_t AppendApplications();

// Sorts the index in CompareRefs order, under the lock.
void SortIndex();

// Hands found every entry of the bin directories, in the shell's search
// order and directory order, each under its own name: a link stands for
// itself, as the shell knows commands by their links' names (vi, python3).
// Handed to passOver instead are a link whose target does not exist, which
// names nothing to run, and a name an earlier directory gave already,
// which the shell would never run. found returns the name of an entry equal
// to the one handed, which it keeps alive at least until the scan returns.
void ScanBinDirectories(const std::function<const char*(const entry_ref&)>& found,
	const std::function<void(const entry_ref&)>& passOver);
// Starts the one-shot query of the boot volume for its applications.
void FetchApplications(BQuery* query);

// Hands out the query's results one by one; tests put a double in its
// place to reach the query thread's fatal path.
extern status_t (*sNextQueryResult)(BQuery* query, entry_ref* ref);
