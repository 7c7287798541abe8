#pragma once

// IndexRefresh: one refresh of a loaded index, in three steps run in order.
// The newcomers are the programs present now; an index entry found again
// drops one equal newcomer, one whose file is gone (or that the scan now
// passes over) leaves the index, and the newcomers left are appended.
// Lives on the index thread's stack in ExeBox::UpdateThread; its own state
// needs no lock, and it takes sPathDataLock for each step on the index.

#include <memory>
#include <unordered_set>
#include <vector>

#include <StorageDefs.h>

class IndexRefresh {
public:
	// Scans the bin directories and runs the volume's query, without the
	// lock.
	void GatherNewcomers();
	// Checks each index entry once, holding the lock for one at a time.
	void CheckIndexEntries();
	// Holding the lock for the whole step: the gone entries leave the index
	// and the newcomers left are appended.
	void MoveNewcomers();

private:
	struct RefHash {
		size_t operator()(const entry_ref& ref) const;
	};

	const entry_ref* TakeIndexed(const entry_ref& ref);
	void GatherApplications();
	static bool RefBefore(const entry_ref& a, const entry_ref& b);
	void SortNewcomers();
	int32 TakeNewcomer(const entry_ref& ref);

	std::vector<std::unique_ptr<entry_ref>> fNewcomers;
	// The index entries the scan found on disk, each standing for the
	// newcomer it would have made, by their position before the move.
	std::vector<bool> fScanned;
	// What the scan passed over leaves the index even while it exists: a
	// dangling link, or a name the shell now finds first elsewhere.
	std::unordered_set<entry_ref, RefHash> fPassedOver;
	// The newcomers' positions in RefBefore order, equal ones by position,
	// and at the front of each group of equal ones the count dropped from
	// it: a search finds the group, and its count the first left. Plain
	// positions cost a fraction of what a hash map of a hundred thousand
	// references does.
	std::vector<int32> fOrder;
	std::vector<int32> fTaken;
	std::vector<bool> fDropped;
	// The index entries found gone, by their position before the move.
	std::vector<bool> fGone;
};
