#pragma once

// FreshIndex: gives a test the executable index as a new process has it
// (not started, no index thread, the real query) and, when it goes, waits
// for a running index thread and puts it back so. Declare it after the
// fixture's Sandbox, so that the thread ends before the sandbox's files go.
// For the tests that link the index's module.

#include <ExeBoxIndex.h>
#include <IndexThreads.h>

class FreshIndex {
public:
	FreshIndex() : fQueryResults(sNextQueryResult)
	{
		sPathData = nullptr;
		sThreadID = -1;
	}
	~FreshIndex()
	{
		WaitForIndexThread();
		delete sPathData;
		sPathData = nullptr;
		sThreadID = -1;
		sNextQueryResult = fQueryResults;
	}
	FreshIndex(const FreshIndex&) = delete;
	FreshIndex& operator=(const FreshIndex&) = delete;

private:
	status_t (*fQueryResults)(BQuery*, entry_ref*);
};
