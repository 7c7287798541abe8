#pragma once

// QueryGate: a query step for sNextQueryResult that holds the index thread
// back until the test opens the gate, so that a test can look at the index
// as start-up left it. Shut it before the thread starts; any thread may
// open it.

#include <condition_variable>
#include <mutex>

#include <Entry.h>
#include <Query.h>

struct QueryGate {
	static status_t Next(BQuery* query, entry_ref* ref)
	{
		std::unique_lock<std::mutex> hold(lock);
		opened.wait(hold, [] {
			return open;
		});
		return query->GetNextRef(ref);
	}

	static void Set(bool value)
	{
		std::lock_guard<std::mutex> hold(lock);
		open = value;
		opened.notify_all();
	}

	static inline std::mutex lock;
	static inline std::condition_variable opened;
	static inline bool open = false;
};
