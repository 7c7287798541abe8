/*
 * Pins down who deletes the items of a BObjectList and which positions it accepts. The tests fill
 * lists with Tracked objects that share a counter on the test's stack, and several read it after
 * the list was emptied, sorted or destroyed. The counter has to be declared before the list,
 * because the destructor of an owning list still writes to it through the items.
 */
#include "ObjectList.h"

#include <climits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Counts its own destructions, so that a test sees which items a list
// deleted.
struct Tracked {
	Tracked(int key, int order, int* deaths) : fKey(key), fOrder(order), fDeaths(deaths) {}
	~Tracked() { ++*fDeaths; }

	int fKey;
	int fOrder;
	int* fDeaths;
};

// The plain subtraction is enough for the keys sorted here, 0 to 2; keys far apart with opposite
// signs would overflow int.
int CompareKeys(const Tracked* a, const Tracked* b)
{
	return a->fKey - b->fKey;
}

TEST(ObjectListTest, OwningListDeletesItsItemsWhenDestroyed)
{
	int deaths = 0;
	{
		// With true as the second argument the list deletes its items; lists built without
		// arguments leave them alone.
		BObjectList<Tracked> list(20, true);
		for (int i = 0; i < 3; i++)
			list.AddItem(new Tracked(i, i, &deaths));
		EXPECT_EQ(0, deaths);
	}
	EXPECT_EQ(3, deaths);
}

TEST(ObjectListTest, NonOwningListLeavesItsItems)
{
	int deaths = 0;
	std::vector<std::unique_ptr<Tracked>> items;
	{
		BObjectList<Tracked> list;
		for (int i = 0; i < 3; i++) {
			items.push_back(std::make_unique<Tracked>(i, i, &deaths));
			list.AddItem(items.back().get());
		}
		// Adding one item again afterwards lets the destructor run on a list that is not empty, so
		// both ways of dropping items are checked.
		list.MakeEmpty();
		EXPECT_TRUE(list.IsEmpty());
		list.AddItem(items[0].get());
	}
	EXPECT_EQ(0, deaths);
}

TEST(ObjectListTest, MakeEmptyDeletesWhenOwning)
{
	int deaths = 0;
	BObjectList<Tracked> list(20, true);
	list.AddItem(new Tracked(0, 0, &deaths));
	list.AddItem(new Tracked(1, 1, &deaths));
	list.MakeEmpty();
	EXPECT_EQ(2, deaths);
	EXPECT_EQ(0, list.CountItems());
}

TEST(ObjectListTest, RemoveItemAtHandsTheItemBackAlive)
{
	int deaths = 0;
	std::unique_ptr<Tracked> removed;
	{
		BObjectList<Tracked> list(20, true);
		for (int i = 0; i < 4; i++)
			list.AddItem(new Tracked(i, i, &deaths));

		// The caller owns the returned item. The unique_ptr is declared outside the list's scope
		// so that the item outlives the list.
		removed.reset(list.RemoveItemAt(1));
		ASSERT_NE(nullptr, removed);
		EXPECT_EQ(1, removed->fKey);
		EXPECT_EQ(0, deaths);

		// Later items moved up by one.
		ASSERT_EQ(3, list.CountItems());
		EXPECT_EQ(0, list.ItemAt(0)->fKey);
		EXPECT_EQ(2, list.ItemAt(1)->fKey);
		EXPECT_EQ(3, list.ItemAt(2)->fKey);

		EXPECT_EQ(nullptr, list.RemoveItemAt(3));
		EXPECT_EQ(nullptr, list.RemoveItemAt(-1));
		EXPECT_EQ(3, list.CountItems());
	}
	// The list deleted what it still held, not the removed item.
	EXPECT_EQ(3, deaths);
	EXPECT_EQ(1, removed->fKey);
}

TEST(ObjectListTest, ItemAtOutsideTheListIsNull)
{
	int deaths = 0;
	BObjectList<Tracked> list(20, true);
	for (int i = 0; i < 3; i++)
		list.AddItem(new Tracked(i, i, &deaths));

	for (int32 index : {0, 1, 2})
		EXPECT_EQ(index, list.ItemAt(index)->fKey);
	for (int32 index : {3, 4, INT32_MAX, -1, INT32_MIN}) {
		SCOPED_TRACE(index);
		EXPECT_EQ(nullptr, list.ItemAt(index));
	}
	BObjectList<Tracked> empty;
	EXPECT_EQ(nullptr, empty.ItemAt(0));
}

TEST(ObjectListTest, AddItemAtAPosition)
{
	int deaths = 0;
	BObjectList<Tracked> list(20, true);
	// Adding at an index equal to the count appends: 1 goes in at 0, 0 is put before it, and 2
	// goes in at 2, giving 0, 1, 2.
	EXPECT_TRUE(list.AddItem(new Tracked(1, 0, &deaths), 0));
	EXPECT_TRUE(list.AddItem(new Tracked(0, 0, &deaths), 0));
	EXPECT_TRUE(list.AddItem(new Tracked(2, 0, &deaths), 2));
	// Lives on the stack, so a refused AddItem() must not keep or delete it.
	Tracked outside(9, 0, &deaths);
	EXPECT_FALSE(list.AddItem(&outside, 4));
	EXPECT_FALSE(list.AddItem(&outside, -1));
	ASSERT_EQ(3, list.CountItems());
	for (int32 i = 0; i < 3; i++)
		EXPECT_EQ(i, list.ItemAt(i)->fKey);
	EXPECT_EQ(1, list.IndexOf(list.ItemAt(1)));
	EXPECT_EQ(-1, list.IndexOf(&outside));
}

TEST(ObjectListTest, SortItemsIsStable)
{
	// Enough items that an unstable sort would reorder equal keys.
	const int kCount = 300;
	int deaths = 0;
	BObjectList<Tracked> list(20, true);
	// The keys run 0, 1, 2, 0, 1, 2 and so on, since 7 leaves 1 when divided by 3. Each key gets
	// 100 items, and fOrder records the order in which they were added.
	for (int i = 0; i < kCount; i++)
		list.AddItem(new Tracked((i * 7) % 3, i, &deaths));

	list.SortItems(CompareKeys);

	ASSERT_EQ(kCount, list.CountItems());
	for (int32 i = 1; i < kCount; i++) {
		const Tracked* before = list.ItemAt(i - 1);
		const Tracked* after = list.ItemAt(i);
		ASSERT_LE(before->fKey, after->fKey) << "at " << i;
		if (before->fKey == after->fKey) {
			ASSERT_LT(before->fOrder, after->fOrder) << "at " << i;
		}
	}
	EXPECT_EQ(0, deaths);
}

} // namespace
