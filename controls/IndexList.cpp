/*
 * Keeps entries in blocks that never reallocate, and apart from them an order that can change
 * without moving an entry. Appends go to the last block and, while they are contiguous in the
 * first one, only raise fInPlace. Removing, sorting or merging into a list that has blocks first
 * turns that run into pointers through MakeOrder. Only MakeEmpty or destruction frees entries.
 */
#include "IndexList.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <sys/mman.h>
#include <unistd.h>

// Blocks double from the first size to kLargestBlock, so that a short list
// costs little and a long one few allocations.
static const size_t kFirstBlock = 64;

void IndexList::AddBlock()
{
	// Sizes run 64, 128 and so on to 4096; after a larger block made by Reserve the next is again
	// 4096.
	const size_t size = fBlocks.empty()
		? kFirstBlock
		: std::min(std::max(fBlocks.back().capacity() * 2, kFirstBlock), kLargestBlock);
	fBlocks.emplace_back();
	fBlocks.back().reserve(size);
}

void IndexList::FaultIn(const std::vector<entry_ref>& block)
{
	static const uintptr_t kPage = (uintptr_t)sysconf(_SC_PAGESIZE);
	const uintptr_t start = (uintptr_t)(block.data() + block.size());
	const uintptr_t end
		= (uintptr_t)(block.data() + std::min(block.size() + kStretch, block.capacity()));
	// Rounded inward to whole pages: with 4096-byte pages, 5000 to 20000 becomes 8192 to 16384.
	const uintptr_t from = (start + kPage - 1) & ~(kPage - 1);
	const uintptr_t to = end & ~(kPage - 1);
	// Where the system cannot, each page comes in at its first write.
	if (to > from)
		madvise((void*)from, to - from, MADV_POPULATE_WRITE);
}

entry_ref* IndexList::AddItem(const entry_ref& ref)
{
	std::vector<entry_ref>& block = Room();
	block.push_back(ref);
	Append(&block.back());
	return &block.back();
}

void IndexList::AddItems(IndexList&& other)
{
	// Without blocks there is no order either, and other's first block stays first, so its
	// fInPlace holds here too.
	if (fBlocks.empty()) {
		std::swap(fInPlace, other.fInPlace);
		fItems.swap(other.fItems);
		fBlocks.swap(other.fBlocks);
		return;
	}
	// Other's first block is no longer first here.
	other.MakeOrder();
	fItems.insert(fItems.end(), other.fItems.begin(), other.fItems.end());
	// Moving a block hands over its buffer, so the pointers just copied stay valid.
	fBlocks.insert(fBlocks.end(), std::make_move_iterator(other.fBlocks.begin()),
		std::make_move_iterator(other.fBlocks.end()));
	other.MakeEmpty();
}

void IndexList::Reserve(size_t count)
{
	if (fBlocks.empty() || fBlocks.back().capacity() - fBlocks.back().size() < count) {
		fBlocks.emplace_back();
		fBlocks.back().reserve(count);
	}
	// Entries appended in place need no room in fItems.
	if (!fItems.empty() || fBlocks.size() > 1 || fBlocks.front().size() != fInPlace)
		fItems.reserve(fItems.size() + count);
}

int32 IndexList::IndexOf(const entry_ref* entry) const
{
	for (int32 i = 0; i < CountItems(); i++) {
		if (ItemAt(i) == entry)
			return i;
	}
	return -1;
}

void IndexList::MakeOrder()
{
	if (fInPlace == 0)
		return;
	std::vector<entry_ref*> order;
	order.reserve(fInPlace + fItems.size());
	for (size_t i = 0; i < fInPlace; i++)
		order.push_back(&fBlocks.front()[i]);
	order.insert(order.end(), fItems.begin(), fItems.end());
	fItems.swap(order);
	fInPlace = 0;
}

entry_ref* IndexList::RemoveItemAt(int32 index)
{
	if (index < 0 || index >= CountItems())
		return nullptr;
	MakeOrder();
	entry_ref* entry = fItems[(size_t)index];
	fItems.erase(fItems.begin() + index);
	return entry;
}

void IndexList::RemoveItems(const std::vector<bool>& remove)
{
	MakeOrder();
	size_t kept = 0;
	for (size_t i = 0; i < fItems.size(); i++) {
		// Positions past the end of remove are kept: marks {false, true} on three entries leave
		// the first and third.
		if (i >= remove.size() || !remove[i])
			fItems[kept++] = fItems[i];
	}
	fItems.resize(kept);
}

void IndexList::SortItems(CompareFunction compare)
{
	MakeOrder();
	std::stable_sort(fItems.begin(), fItems.end(), [compare](entry_ref* a, entry_ref* b) {
		return compare(a, b) < 0;
	});
}

void IndexList::MakeEmpty()
{
	fInPlace = 0;
	fItems.clear();
	fBlocks.clear();
}
