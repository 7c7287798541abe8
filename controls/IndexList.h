#pragma once

// IndexList: the executable index's entries in index order, and the memory
// they live in. The list makes every entry itself, in blocks it owns, and
// frees them all when it is emptied or destroyed. An entry taken out of the
// order (RemoveItemAt, RemoveItems) stays allocated until then, so that a
// pointer a reader found under sPathDataLock stays valid after the lock is
// released, whatever the index thread removes meanwhile; the program's
// index lives to the end of the process. Not thread-safe: sPathDataLock
// guards it.
//
// The order begins with entries of the first block where they lie, as long
// as only appends have made it: a load fills its list so, and then writes
// no pointer for any of its hundred thousand entries before the window
// shows. The first change of the order writes them.

#include <vector>

#include <StorageDefs.h>

class IndexList {
public:
	typedef int (*CompareFunction)(const entry_ref* a, const entry_ref* b);

	IndexList() = default;
	IndexList(const IndexList&) = delete;
	IndexList& operator=(const IndexList&) = delete;

	// Appends a copy of ref and returns it.
	entry_ref* AddItem(const entry_ref& ref);
	// Appends the reference made of its parts: no name when name is null,
	// else its first nameLength bytes, which hold no NUL. B_NO_MEMORY when
	// the name could not be copied; the entry is appended all the same.
	// Inline, as the load calls it for every reference of the file.
	status_t AddItem(int32 device, int64 directory, const char* name, size_t nameLength)
	{
		entry_ref& entry = Room().emplace_back();
		entry.device = device;
		entry.directory = directory;
		Append(&entry);
		return name != nullptr ? entry.set_name(name, nameLength) : B_OK;
	}
	// Appends other's entries in their order, taking their memory, so that
	// they do not move; other is left empty.
	void AddItems(IndexList&& other);
	// Makes room for count more entries at once, so that a long load
	// appends without the order being copied as it grows.
	void Reserve(size_t count);

	int32 CountItems() const { return (int32)(fInPlace + fItems.size()); }
	bool IsEmpty() const { return CountItems() == 0; }
	// Null for a position outside the list. Inline, as a lookup asks it of
	// every entry.
	entry_ref* ItemAt(int32 index) const
	{
		if (index < 0 || index >= CountItems())
			return nullptr;
		// An entry in place is as much the caller's to change as one fItems
		// points to.
		const size_t at = (size_t)index;
		return at < fInPlace ? const_cast<entry_ref*>(&fBlocks.front()[at]) : fItems[at - fInPlace];
	}
	// -1 when the entry is not in the order.
	int32 IndexOf(const entry_ref* entry) const;
	// Takes the entry at index out of the order and returns it, or null;
	// it stays allocated as long as the list.
	entry_ref* RemoveItemAt(int32 index);
	// The same, in one pass, for every position that remove marks.
	void RemoveItems(const std::vector<bool>& remove);
	// Stable: entries that compare equal keep their order.
	void SortItems(CompareFunction compare);
	// Frees every entry, in the order or out of it: only while no reader
	// holds one.
	void MakeEmpty();

private:
	// Room for one more entry in the last block.
	std::vector<entry_ref>& Room()
	{
		if (fBlocks.empty() || fBlocks.back().size() == fBlocks.back().capacity())
			AddBlock();
		std::vector<entry_ref>& block = fBlocks.back();
		if (block.size() % kStretch == 0 && block.capacity() > kLargestBlock)
			FaultIn(block);
		return block;
	}
	void AddBlock();
	// Blocks grow to this many entries; only Reserve makes larger ones.
	static constexpr size_t kLargestBlock = 4096;
	// Fresh pages, a fault each, are a long load's largest cost: a block
	// Reserve made is faulted in kStretch entries (64 KB) at a time, with
	// one call, as its entries reach each stretch, so never more than a
	// stretch past the last of them.
	static constexpr size_t kStretch = 2048;
	static void FaultIn(const std::vector<entry_ref>& block);
	// Puts an entry just made at the end of the order.
	void Append(entry_ref* entry)
	{
		if (fItems.empty() && entry == fBlocks.front().data() + fInPlace)
			fInPlace++;
		else
			fItems.push_back(entry);
	}
	// Writes a pointer for each entry in place, before the order changes.
	void MakeOrder();

	// The order: the first fInPlace entries of the first block, then those
	// fItems points to.
	size_t fInPlace = 0;
	std::vector<entry_ref*> fItems;
	// Each block is reserved whole and never filled past its capacity, so
	// that an entry never moves.
	std::vector<std::vector<entry_ref>> fBlocks;
};
