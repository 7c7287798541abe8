/*
 * Checks how entry_ref owns its name and how references allocated together as a block are
 * released. The first test copies, replaces and clears names of several lengths, including
 * replacements taken from the name being replaced. The second deletes the members of one block
 * singly from two threads.
 */
#include "StorageDefs.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(StorageDefsTest, NamesOfEveryLengthCopyAndReplaceThemselves)
{
	const std::string lengths[]
		= {"", "a", std::string(31, 's'), std::string(32, 'l'), std::string(255, 'x')};
	for (const std::string& name : lengths) {
		SCOPED_TRACE(name.size());
		entry_ref ref(1, 2, name.c_str());
		ASSERT_STREQ(ref.name, name.c_str());
		entry_ref copy(ref);
		// Different pointers with equal text: a copy has its own name, so changing it leaves the
		// original alone.
		EXPECT_NE(copy.name, ref.name);
		EXPECT_TRUE(copy == ref);
		// Its own name, and a part of it, as the new name.
		ASSERT_EQ(copy.set_name(copy.name), B_OK);
		EXPECT_STREQ(copy.name, name.c_str());
		if (!name.empty()) {
			// The source lies inside the string being replaced, so it must be copied before the
			// old storage is overwritten or freed.
			ASSERT_EQ(copy.set_name(copy.name + 1), B_OK);
			EXPECT_STREQ(copy.name, name.c_str() + 1);
		}
		// Takes only the first half, so 255 characters become 127, and "a" becomes an empty name
		// rather than a null one.
		ASSERT_EQ(copy.set_name(name.c_str(), name.size() / 2), B_OK);
		EXPECT_EQ(std::string(copy.name), name.substr(0, name.size() / 2));
		copy = ref;
		EXPECT_STREQ(copy.name, name.c_str());
		ASSERT_EQ(copy.set_name(nullptr), B_OK);
		EXPECT_EQ(copy.name, nullptr);
		EXPECT_FALSE(copy == ref);
	}
}

TEST(StorageDefsTest, ReferencesOfABlockAreDeletedOneByOne)
{
	// In any order, from any thread, beside references made one at a time;
	// the address sanitizer build sees any block freed early or never.
	const size_t kCount = 100;
	entry_ref* block = entry_ref::NewBlock(kCount);
	ASSERT_NE(block, nullptr);
	entry_ref* single = new entry_ref(3, 4, "single");
	for (size_t i = 0; i < kCount; i++) {
		EXPECT_EQ(block[i].name, nullptr);
		block[i].device = (int32)i;
		ASSERT_EQ(block[i].set_name(std::string(i, 'n').c_str()), B_OK);
	}
	std::vector<entry_ref*> even;
	for (size_t i = 0; i < kCount; i += 2)
		even.push_back(&block[i]);
	std::thread other([&] {
		for (entry_ref* ref : even)
			delete ref;
	});
	// Visits the odd indexes from 99 down to 1. The next step wraps to a huge unsigned value, so i
	// < kCount ends the loop.
	for (size_t i = kCount - 1; i < kCount; i -= 2) {
		EXPECT_EQ(block[i].device, (int32)i);
		EXPECT_EQ(strlen(block[i].name), i);
		delete &block[i];
	}
	other.join();
	EXPECT_STREQ(single->name, "single");
	delete single;
	EXPECT_EQ(entry_ref::NewBlock(0), nullptr);
}

} // namespace
