#include "IndexList.h"

#include <algorithm>
#include <iterator>

// Blocks double from the first size to the largest, so that a short list
// costs little and a long one few allocations.
static const size_t kFirstBlock = 64;
static const size_t kLargestBlock = 4096;

void IndexList::AddBlock()
{
	const size_t size = fBlocks.empty()
		? kFirstBlock
		: std::min(std::max(fBlocks.back().capacity() * 2, kFirstBlock), kLargestBlock);
	fBlocks.emplace_back();
	fBlocks.back().reserve(size);
}

entry_ref* IndexList::AddItem(const entry_ref& ref)
{
	std::vector<entry_ref>& block = Room();
	block.push_back(ref);
	fItems.push_back(&block.back());
	return fItems.back();
}

void IndexList::AddItems(IndexList&& other)
{
	if (fItems.empty())
		fItems.swap(other.fItems);
	else
		fItems.insert(fItems.end(), other.fItems.begin(), other.fItems.end());
	fBlocks.insert(fBlocks.end(), std::make_move_iterator(other.fBlocks.begin()),
		std::make_move_iterator(other.fBlocks.end()));
	other.fItems.clear();
	other.fBlocks.clear();
}

void IndexList::Reserve(size_t count)
{
	fItems.reserve(fItems.size() + count);
	if (fBlocks.empty() || fBlocks.back().capacity() - fBlocks.back().size() < count) {
		fBlocks.emplace_back();
		fBlocks.back().reserve(count);
	}
}

entry_ref* IndexList::ItemAt(int32 index) const
{
	if (index < 0 || index >= CountItems())
		return nullptr;
	return fItems[(size_t)index];
}

int32 IndexList::IndexOf(const entry_ref* entry) const
{
	auto found = std::find(fItems.begin(), fItems.end(), entry);
	return found == fItems.end() ? -1 : (int32)(found - fItems.begin());
}

entry_ref* IndexList::RemoveItemAt(int32 index)
{
	if (index < 0 || index >= CountItems())
		return nullptr;
	entry_ref* entry = fItems[(size_t)index];
	fItems.erase(fItems.begin() + index);
	return entry;
}

void IndexList::RemoveItems(const std::vector<bool>& remove)
{
	size_t kept = 0;
	for (size_t i = 0; i < fItems.size(); i++) {
		if (i >= remove.size() || !remove[i])
			fItems[kept++] = fItems[i];
	}
	fItems.resize(kept);
}

void IndexList::SortItems(CompareFunction compare)
{
	std::stable_sort(fItems.begin(), fItems.end(), [compare](entry_ref* a, entry_ref* b) {
		return compare(a, b) < 0;
	});
}

void IndexList::MakeEmpty()
{
	fItems.clear();
	fBlocks.clear();
}
