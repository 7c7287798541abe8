#pragma once

// BObjectList<T>: an ordered list of pointers. An owning list deletes the
// items still in it when it is destroyed; RemoveItemAt() hands an item back
// without deleting it. Not thread-safe: callers lock around it.

#include <algorithm>
#include <vector>

#include "SupportDefs.h"

template <class T>
class BObjectList {
public:
	typedef int (*CompareFunction)(const T*, const T*);

	explicit BObjectList(int32 blockSize = 20, bool owning = false) : fOwning(owning)
	{
		fItems.reserve(blockSize > 0 ? (size_t)blockSize : 0);
	}
	~BObjectList()
	{
		if (fOwning) {
			for (T* item : fItems)
				delete item;
		}
	}
	BObjectList(const BObjectList&) = delete;
	BObjectList& operator=(const BObjectList&) = delete;

	bool AddItem(T* item)
	{
		fItems.push_back(item);
		return true;
	}
	bool AddItem(T* item, int32 index)
	{
		if (index < 0 || index > CountItems())
			return false;
		fItems.insert(fItems.begin() + index, item);
		return true;
	}
	int32 CountItems() const { return (int32)fItems.size(); }
	bool IsEmpty() const { return fItems.empty(); }
	T* ItemAt(int32 index) const
	{
		if (index < 0 || index >= CountItems())
			return nullptr;
		return fItems[(size_t)index];
	}
	T* RemoveItemAt(int32 index)
	{
		if (index < 0 || index >= CountItems())
			return nullptr;
		T* item = fItems[(size_t)index];
		fItems.erase(fItems.begin() + index);
		return item;
	}
	bool RemoveItem(T* item)
	{
		auto found = std::find(fItems.begin(), fItems.end(), item);
		if (found == fItems.end())
			return false;
		fItems.erase(found);
		return true;
	}
	int32 IndexOf(const T* item) const
	{
		auto found = std::find(fItems.begin(), fItems.end(), item);
		return found == fItems.end() ? -1 : (int32)(found - fItems.begin());
	}
	// Stable: items that compare equal keep their order.
	void SortItems(CompareFunction compare)
	{
		std::stable_sort(fItems.begin(), fItems.end(), [compare](T* a, T* b) {
			return compare(a, b) < 0;
		});
	}
	// Empties the list, deleting the items if it owns them.
	void MakeEmpty()
	{
		if (fOwning) {
			for (T* item : fItems)
				delete item;
		}
		fItems.clear();
	}
	bool Owning() const { return fOwning; }

private:
	std::vector<T*> fItems;
	bool fOwning;
};
