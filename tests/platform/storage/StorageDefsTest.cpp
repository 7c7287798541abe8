/*
 * Checks that entry_ref copies, assigns and replaces its name correctly for names of several
 * lengths, including when the new name points into the old one.
 */
#include "StorageDefs.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(StorageDefsTest, NamesOfEveryLengthCopyAndReplaceThemselves)
{
	const std::string lengths[] = {"", "a", std::string(11, 's'), std::string(12, 'l'),
		std::string(31, 's'), std::string(32, 'l'), std::string(255, 'x')};
	for (const std::string& name : lengths) {
		SCOPED_TRACE(name.size());
		entry_ref ref(1, 2, name.c_str());
		ASSERT_STREQ(ref.name, name.c_str());
		entry_ref copy(ref);
		EXPECT_NE(copy.name, ref.name);
		EXPECT_TRUE(copy == ref);
		// Its own name, and a part of it, as the new name.
		ASSERT_EQ(copy.set_name(copy.name), B_OK);
		EXPECT_STREQ(copy.name, name.c_str());
		if (!name.empty()) {
			ASSERT_EQ(copy.set_name(copy.name + 1), B_OK);
			EXPECT_STREQ(copy.name, name.c_str() + 1);
		}
		// Integer division: 11 characters keep 5, and lengths 0 and 1 keep none.
		ASSERT_EQ(copy.set_name(name.c_str(), name.size() / 2), B_OK);
		EXPECT_EQ(std::string(copy.name), name.substr(0, name.size() / 2));
		copy = ref;
		EXPECT_STREQ(copy.name, name.c_str());
		ASSERT_EQ(copy.set_name(nullptr), B_OK);
		EXPECT_EQ(copy.name, nullptr);
		// Holds for the empty name too: a null name must not equal "".
		EXPECT_FALSE(copy == ref);
	}
}

} // namespace
