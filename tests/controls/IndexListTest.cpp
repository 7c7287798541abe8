#include "IndexList.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string NameOf(int i)
{
	// Every tenth name too long to stand inside its reference.
	return i % 10 == 0 ? std::string(40, 'l') + std::to_string(i) : "p" + std::to_string(i);
}

std::vector<std::string> Names(const IndexList& list)
{
	std::vector<std::string> names;
	for (int32 i = 0; i < list.CountItems(); i++)
		names.push_back(list.ItemAt(i)->name != nullptr ? list.ItemAt(i)->name : "<none>");
	return names;
}

// Every entry the list made keeps its address and contents through
// growth past many blocks, a reservation, a sort, removals and being
// handed to another list; the address sanitizer build sees any entry
// freed before its list, or never.
TEST(IndexListTest, EntriesStayWhereTheyAreAsLongAsTheList)
{
	const int kCount = 10000;
	IndexList list;
	std::vector<entry_ref*> made;
	for (int i = 0; i < kCount / 2; i++)
		made.push_back(list.AddItem(entry_ref(1, i, NameOf(i).c_str())));
	list.Reserve(kCount / 4);
	for (int i = kCount / 2; i < kCount; i++) {
		const std::string name = NameOf(i);
		ASSERT_EQ(list.AddItem(1, i, name.c_str(), name.size()), B_OK);
		made.push_back(list.ItemAt(list.CountItems() - 1));
	}
	ASSERT_EQ(list.AddItem(2, 3, nullptr, 0), B_OK);
	EXPECT_EQ(list.ItemAt(kCount)->name, nullptr);

	// Down by directory: 9999 first, then on to the two of directory 3 in
	// the order they came, and 0.
	list.SortItems([](const entry_ref* a, const entry_ref* b) {
		return a->directory > b->directory ? -1 : a->directory < b->directory;
	});
	EXPECT_EQ(list.IndexOf(made[kCount - 1]), 0);
	EXPECT_EQ(list.ItemAt(kCount - 4), made[3]);
	EXPECT_EQ(list.ItemAt(kCount - 3)->name, nullptr);

	// The even positions out of the order, and then the first left.
	std::vector<bool> remove(list.CountItems());
	for (size_t i = 0; i < remove.size(); i += 2)
		remove[i] = true;
	list.RemoveItems(remove);
	EXPECT_EQ(list.CountItems(), kCount / 2);
	EXPECT_EQ(list.RemoveItemAt(0), made[kCount - 2]);
	EXPECT_EQ(list.RemoveItemAt(list.CountItems()), nullptr);
	EXPECT_EQ(list.IndexOf(made[kCount - 2]), -1);
	EXPECT_EQ(list.IndexOf(made[kCount - 1]), -1);

	IndexList other;
	other.AddItem(entry_ref(4, 5, "first"));
	other.AddItems(std::move(list));
	EXPECT_TRUE(list.IsEmpty());
	EXPECT_EQ(other.CountItems(), kCount / 2);
	EXPECT_STREQ(other.ItemAt(0)->name, "first");
	EXPECT_EQ(other.ItemAt(1), made[kCount - 4]);
	for (int i = 0; i < kCount; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(made[(size_t)i]->directory, i);
		ASSERT_STREQ(made[(size_t)i]->name, NameOf(i).c_str());
	}
	other.MakeEmpty();
	EXPECT_EQ(other.CountItems(), 0);
	EXPECT_EQ(other.ItemAt(0), nullptr);
}

TEST(IndexListTest, HandingOverKeepsBothOrders)
{
	struct Case {
		std::vector<const char*> into;
		std::vector<const char*> given;
		std::vector<std::string> expected;
	} cases[] = {
		{{}, {"a", "b"}, {"a", "b"}},
		{{"a"}, {}, {"a"}},
		{{"a", "b"}, {"c"}, {"a", "b", "c"}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.expected.size());
		IndexList into, given;
		for (const char* name : c.into)
			into.AddItem(entry_ref(1, 2, name));
		for (const char* name : c.given)
			given.AddItem(entry_ref(1, 2, name));
		into.AddItems(std::move(given));
		EXPECT_EQ(Names(into), c.expected);
		// Both go on growing in their own memory.
		into.AddItem(entry_ref(1, 2, "z"));
		given.AddItem(entry_ref(1, 2, "y"));
		EXPECT_EQ(Names(given), std::vector<std::string>{"y"});
		EXPECT_EQ(Names(into).back(), "z");
	}
}

// A list filled by appends alone, as a load fills it, keeps its first
// block's entries in place; every change of the order then starts from
// the same order as one with a pointer for each entry. Two entries are
// reserved and three appended, so that the order runs on past the first
// block.
TEST(IndexListTest, AListFilledByAppendsChangesOrderAsAnyOther)
{
	struct Case {
		const char* label;
		void (*change)(IndexList* list);
		std::vector<std::string> expected;
	} cases[] = {
		{"none", [](IndexList*) {}, {"c", "a", "b"}},
		{"a removal",
			[](IndexList* list) {
				list->RemoveItemAt(0);
			},
			{"a", "b"}},
		{"removals",
			[](IndexList* list) {
				list->RemoveItems({false, true});
			},
			{"c", "b"}},
		{"a sort",
			[](IndexList* list) {
				list->SortItems([](const entry_ref* a, const entry_ref* b) {
					return strcmp(a->name, b->name);
				});
			},
			{"a", "b", "c"}},
		{"an append",
			[](IndexList* list) {
				list->AddItem(entry_ref(1, 2, "d"));
			},
			{"c", "a", "b", "d"}},
		{"a handing over",
			[](IndexList* list) {
				IndexList into;
				into.AddItem(entry_ref(1, 2, "first"));
				into.AddItems(std::move(*list));
				list->AddItems(std::move(into));
			},
			{"first", "c", "a", "b"}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.label);
		IndexList list;
		list.Reserve(2);
		std::vector<entry_ref*> made;
		for (const char* name : {"c", "a", "b"}) {
			ASSERT_EQ(list.AddItem(1, 2, name, strlen(name)), B_OK);
			made.push_back(list.ItemAt(list.CountItems() - 1));
		}
		for (int32 i = 0; i < 3; i++)
			EXPECT_EQ(list.IndexOf(made[(size_t)i]), i);
		c.change(&list);
		EXPECT_EQ(Names(list), c.expected);
		for (size_t i = 0; i < made.size(); i++)
			EXPECT_STREQ(made[i]->name, std::string(1, "cab"[i]).c_str());
	}
}

} // namespace
