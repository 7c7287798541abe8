/*
 * Checks an index of file attributes that is kept in one file: that it survives saving and
 * loading, that damage is noticed, that writers exclude each other, and that loading stays within
 * bounds of memory. Data goes in by two ways, as a whole Contents handed to Save, or as an
 * attribute written through BNode, which leaves a record behind. It comes out through Load,
 * RecordedPaths or the raw bytes of the file. The tests share the sandbox of the fixture, where
 * the index lies at FilePath() with a lock file beside it. Tests that alter the raw bytes do so
 * under the path relative to the sandbox root.
 */
#include "AttributeIndex.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "AllocationMeter.h"
#include "Node.h"
#include "AttributeSandbox.h"
#include "StoppedLockHolder.h"
#include "TypeConstants.h"

namespace {

const char kExecutable[] = "application/x-vnd.Be-elfexecutable";

class AttributeIndexTest : public AttributeSandbox {
protected:
	// Makes a record the indirect way, by writing the type attribute through a BNode and leaving
	// the index to follow. A failed ASSERT returns from this helper alone, so the calling test
	// goes on, and its cleanup still runs.
	void MarkThroughNode(const std::string& path)
	{
		BNode node(path.c_str());
		ASSERT_EQ(node.InitCheck(), B_OK) << path;
		// sizeof counts the terminating zero, so 35 bytes are written for a type of 34 characters,
		// and the result must be 35 too.
		ASSERT_EQ(node.WriteAttr(AttributeIndex::kTypeAttribute, B_MIME_STRING_TYPE, 0, kExecutable,
					  sizeof(kExecutable)),
			(ssize_t)sizeof(kExecutable));
	}

	// Contents chosen to break a careless file format: separators and a newline inside a path, a
	// zero byte inside a value, negative times, empty strings and an empty list.
	static AttributeIndex::Contents Sample()
	{
		AttributeIndex::Contents contents;
		AttributeIndex::Record record;
		record.path = "/boot/a b\nc:3";
		record.changed = -1;
		record.checked = 1700000000123456789;
		record.hasSignature = true;
		// The length 13 is needed: built from the literal alone, the string would end at the zero
		// and hold just "sig".
		record.signature = std::string("sig\0with zero", 13);
		contents.records.push_back(record);
		// The same record is used again, so the second one keeps the times of the first. Its type
		// is present but empty, which must not come back as absent.
		record.path = "/boot/z";
		record.hasType = true;
		record.type = "";
		record.hasSignature = false;
		record.signature.clear();
		contents.records.push_back(record);
		DesktopEntries::Directory directory;
		directory.path = "/apps";
		directory.modified = 42;
		directory.checked = 43;
		directory.entries = {{"ed", "ed"}, {"hidden", ""}};
		contents.applications.push_back(directory);
		contents.applications.push_back({"/missing", -1, 7, {}});
		return contents;
	}
};

TEST_F(AttributeIndexTest, SavesAndLoadsAnyBytes)
{
	AttributeIndex::Contents loaded;
	// Has to come before the first Save: a missing file gives another status than a damaged one.
	EXPECT_EQ(AttributeIndex::Load(&loaded), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(AttributeIndex::Load(nullptr), B_BAD_VALUE);

	AttributeIndex::Contents saved = Sample();
	ASSERT_EQ(AttributeIndex::Save(saved), B_OK);
	ASSERT_EQ(AttributeIndex::Load(&loaded), B_OK);
	// ASSERT, not EXPECT, because the loop indexes both lists by the size of the saved one.
	ASSERT_EQ(loaded.records.size(), saved.records.size());
	for (size_t i = 0; i < saved.records.size(); i++) {
		SCOPED_TRACE(i);
		const AttributeIndex::Record& a = saved.records[i];
		const AttributeIndex::Record& b = loaded.records[i];
		EXPECT_EQ(a.path, b.path);
		EXPECT_EQ(a.changed, b.changed);
		EXPECT_EQ(a.checked, b.checked);
		EXPECT_EQ(a.hasSignature, b.hasSignature);
		EXPECT_EQ(a.signature, b.signature);
		EXPECT_EQ(a.hasType, b.hasType);
		EXPECT_EQ(a.type, b.type);
	}
	ASSERT_EQ(loaded.applications.size(), 2u);
	EXPECT_EQ(loaded.applications[0].path, "/apps");
	EXPECT_EQ(loaded.applications[0].modified, 42);
	EXPECT_EQ(loaded.applications[0].checked, 43);
	ASSERT_EQ(loaded.applications[0].entries.size(), 2u);
	EXPECT_EQ(loaded.applications[0].entries[1].id, "hidden");
	EXPECT_EQ(loaded.applications[0].entries[1].program, "");
	EXPECT_EQ(loaded.applications[1].modified, -1);
	EXPECT_TRUE(loaded.applications[1].entries.empty());

	// Written whole: nothing is left beside the index but its lock.
	std::vector<std::string> names;
	for (const auto& entry : std::filesystem::directory_iterator(
			 std::filesystem::path(AttributeIndex::FilePath()).parent_path())) {
		names.push_back(entry.path().filename().string());
	}
	// A directory is listed in no particular order, so the names are sorted before they are
	// compared.
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"attribute-index", "attribute-index.lock"}));
}

// A holder that stopped with the lock (a suspended or hung process) holds
// up each change for a bounded time only; the change is then given up,
// said once, and the file stays as it was.
TEST_F(AttributeIndexTest, ALockHeldByAStoppedProcessGivesEachChangeUp)
{
	ASSERT_EQ(AttributeIndex::Save(Sample()), B_OK);
	// Cuts off the root and the slash behind it: with the root "/tmp/x", "/tmp/x/a/b" becomes
	// "a/b", the form the sandbox calls take.
	const std::string relative = AttributeIndex::FilePath().substr(fRoot.size() + 1);
	const std::string before = fSandbox.ReadFile(relative);
	fSandbox.WriteFile("boot/marked", "");
	const struct {
		const char* label;
		std::function<status_t()> change;
	} cases[] = {
		{"save",
			[] {
				return AttributeIndex::Save(AttributeIndex::Contents());
			}},
		{"refresh",
			[&] {
				return AttributeIndex::Refresh({Path("boot/marked")});
			}},
		{"applications",
			[] {
				return AttributeIndex::SetApplications({});
			}},
	};
	// Made after the Save and the WriteFile above, as from here on a Save times out.
	StoppedLockHolder holder(AttributeIndex::FilePath() + ".lock");
	testing::internal::CaptureStderr();
	for (const auto& c : cases) {
		SCOPED_TRACE(c.label);
		EXPECT_EQ(c.change(), B_TIMED_OUT);
		EXPECT_EQ(fSandbox.ReadFile(relative), before);
	}
	// The write itself goes through; only its record waits and gives up.
	MarkThroughNode(Path("boot/marked"));
	EXPECT_EQ(fSandbox.ReadFile(relative), before);
	const std::string said = testing::internal::GetCapturedStderr();
	EXPECT_NE(said.find("locked by another process"), std::string::npos) << said;
	// Four changes have given up by now, three from the table and the one behind the node's write,
	// yet one line is expected.
	EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(AttributeIndexTest, AnyTruncationOrChangedByteIsDamage)
{
	ASSERT_EQ(AttributeIndex::Save(Sample()), B_OK);
	std::string relative = AttributeIndex::FilePath().substr(fRoot.size() + 1);
	const std::string good = fSandbox.ReadFile(relative);
	AttributeIndex::Contents contents;
	// Starts at 0, so an empty file counts as damage, not as a missing index, and stops one byte
	// short of the whole.
	for (size_t length = 0; length < good.size(); length++) {
		SCOPED_TRACE("cut at " + std::to_string(length));
		fSandbox.WriteFile(relative, good.substr(0, length));
		ASSERT_EQ(AttributeIndex::Load(&contents), B_BAD_DATA);
	}
	for (size_t at = 0; at < good.size(); at++) {
		SCOPED_TRACE("byte " + std::to_string(at));
		std::string bad = good;
		// Flipping the lowest bit always gives a different byte, often one just as well formed:
		// '4' becomes '5'. Reading the syntax alone would accept such a number, so the damage has
		// to be found some other way.
		bad[at] ^= 0x01;
		fSandbox.WriteFile(relative, bad);
		ASSERT_EQ(AttributeIndex::Load(&contents), B_BAD_DATA);
	}
	fSandbox.WriteFile(relative, good + "\n");
	EXPECT_EQ(AttributeIndex::Load(&contents), B_BAD_DATA);
	// No Load into this object has succeeded, so a record in it would be a leftover of a failed
	// one.
	EXPECT_TRUE(contents.records.empty());

	// A damaged index holds nothing anyone may trust, so the next record
	// replaces it: from then on the platform's records are found again.
	fSandbox.WriteFile(relative, "damaged");
	fSandbox.WriteFile("boot/apps/App", "program");
	MarkThroughNode(Path("boot/apps/App"));
	EXPECT_EQ(RecordedPaths(), std::vector<std::string>{"boot/apps/App"});
}

TEST_F(AttributeIndexTest, RecordsOnlyRegularFilesOfTheBootVolume)
{
	fSandbox.WriteFile("boot/apps/App", "program");
	fSandbox.Symlink(Path("boot/apps/App"), "boot/apps/Link");
	fSandbox.MakeDir("boot/apps/Folder");
	MarkThroughNode(Path("boot/apps/Link"));
	MarkThroughNode(Path("boot/apps/Folder"));

	// Outside the sandbox root is outside its boot volume.
	std::string pattern
		= (std::filesystem::temp_directory_path() / "ombrel-outside-XXXXXX").string();
	// mkdtemp puts the real name in place of the X's inside the string itself, which is why
	// pattern is not const.
	ASSERT_NE(mkdtemp(pattern.data()), nullptr);
	std::string outside = pattern + "/file";
	std::ofstream(outside) << "x";
	MarkThroughNode(outside);
	std::filesystem::remove_all(pattern);

	// A link's attributes are its target's, recorded under the target's path.
	EXPECT_EQ(RecordedPaths(), std::vector<std::string>{"boot/apps/App"});
}

// The paths are all different, so 8 threads with 10 files each must leave 80 records. Fewer would
// mean that one writer had saved over another's change.
TEST_F(AttributeIndexTest, WritersAtTheSameTimeLoseNothing)
{
	const int kThreads = 8;
	const int kFiles = 10;
	for (int t = 0; t < kThreads; t++) {
		for (int f = 0; f < kFiles; f++)
			fSandbox.WriteFile("boot/apps/" + std::to_string(t) + "-" + std::to_string(f), "p");
	}
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++) {
		// t is copied, since the loop changes it while the threads run.
		threads.emplace_back([this, t] {
			for (int f = 0; f < kFiles; f++)
				MarkThroughNode(Path("boot/apps/" + std::to_string(t) + "-" + std::to_string(f)));
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(RecordedPaths().size(), (size_t)(kThreads * kFiles));
}

TEST_F(AttributeIndexTest, ValuesReadAsThePredicateComparesThem)
{
	fSandbox.WriteFile("boot/apps/App", "program");
	std::string path = Path("boot/apps/App");
	BNode node(path.c_str());
	ASSERT_EQ(node.InitCheck(), B_OK);
	int32 negative = -7;
	// Above the largest int64, so a signed reading would show as -446744073709551616.
	uint64 large = 18000000000000000000ull;
	int16 small = 12;
	// Strings lose their trailing zeros but keep inner ones, and numbers turn into decimal text. A
	// value whose size does not fit its number type, such as two bytes for an int32, is given as
	// its plain bytes, and raw data keeps its zeros.
	const struct {
		const char* name;
		type_code type;
		std::string bytes;
		std::string text;
	} cases[] = {
		{"mime", B_MIME_STRING_TYPE, std::string("text/plain\0", 11), "text/plain"},
		{"string", B_STRING_TYPE, std::string("two\0\0", 5), "two"},
		{"inner zero", B_STRING_TYPE, std::string("a\0b", 3), std::string("a\0b", 3)},
		{"int32", B_INT32_TYPE, std::string((const char*)&negative, 4), "-7"},
		{"uint64", B_UINT64_TYPE, std::string((const char*)&large, 8), "18000000000000000000"},
		{"int16", B_INT16_TYPE, std::string((const char*)&small, 2), "12"},
		{"short int32", B_INT32_TYPE, "ab", "ab"},
		{"raw", B_RAW_TYPE, std::string("r\0w\0", 4), std::string("r\0w\0", 4)},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.name);
		ASSERT_EQ(node.WriteAttr(test.name, test.type, 0, test.bytes.data(), test.bytes.size()),
			(ssize_t)test.bytes.size());
		std::string value;
		ASSERT_TRUE(AttributeIndex::ReadAttribute(path, test.name, &value));
		EXPECT_EQ(value, test.text);
	}
	std::string value;
	EXPECT_FALSE(AttributeIndex::ReadAttribute(path, "missing", &value));
	// Set by the system call instead of WriteAttr: the attribute exists, but must be refused like
	// a missing one.
	ASSERT_EQ(setxattr(path.c_str(), "user.foreign", "ab", 2, 0), 0);
	EXPECT_FALSE(AttributeIndex::ReadAttribute(path, "foreign", &value));
}

} // namespace

namespace {

// Bytes at the front of a file whose rest is a hole of holeSize bytes.
void WriteSparse(const std::string& path, const std::string& bytes, off_t holeSize)
{
	// The stream is a temporary, closed at the end of this statement. The bytes are thus in the
	// file before truncate extends it; written later, they would not be covered by its size.
	std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
	ASSERT_EQ(truncate(path.c_str(), (off_t)bytes.size() + holeSize), 0);
}

} // namespace

TEST_F(AttributeIndexTest, LoadHoldsWhatItMakesNotWhatTheFileClaims)
{
	const std::string path = AttributeIndex::FilePath();
	// No Save has run in this test, so the directory may not exist yet.
	std::filesystem::create_directories(std::filesystem::path(path).parent_path());
	// 200 << 20 is 209715200, the very length the second case claims for its path. The hole really
	// holds that many bytes, so comparing the claim with the file size would not refuse it.
	const off_t kHole = 200 << 20;
	const struct {
		const char* label;
		std::string bytes;
	} cases[] = {
		{"a header and a hole", "ombrel-attribute-index 1\n"},
		{"a path claiming 200 MB", "ombrel-attribute-index 1\nR 1 2 3 4 5 209715200:/"},
		{"a value claiming 100 KB past the longest",
			"ombrel-attribute-index 1\nR 1 2 3 4 5 2:/a 1000000:"},
		{"an entry count of 2^62", "ombrel-attribute-index 1\nA 1 2 5:/apps 4611686018427387904\n"},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.label);
		WriteSparse(path, test.bytes, kHole);
		AttributeIndex::Contents contents;
		AllocationMeter meter;
		EXPECT_EQ(AttributeIndex::Load(&contents), B_BAD_DATA);
		// One megabyte against a file of 200: reading it whole, or reserving what a length or
		// count claims, would go over.
		EXPECT_LT(meter.Peak(), 1024u * 1024u);
	}
}

TEST_F(AttributeIndexTest, LargeIndexReadInPiecesLoadsWhole)
{
	// Far beyond one piece of the reading, with strings across the seams.
	AttributeIndex::Contents saved;
	for (int i = 0; i < 5000; i++) {
		AttributeIndex::Record record;
		char name[32];
		snprintf(name, sizeof(name), "/boot/apps/program%05d", i);
		record.path = name;
		record.changed = i;
		record.hasSignature = true;
		// Lengths run from 0 to 96 and start again, so records differ in size and their borders
		// fall at shifting offsets. Paths and signatures together come to more than 350,000 bytes.
		record.signature = std::string((size_t)(i % 97), 's');
		saved.records.push_back(record);
	}
	ASSERT_EQ(AttributeIndex::Save(saved), B_OK);
	AttributeIndex::Contents loaded;
	ASSERT_EQ(AttributeIndex::Load(&loaded), B_OK);
	ASSERT_EQ(loaded.records.size(), saved.records.size());
	for (size_t i = 0; i < saved.records.size(); i += 499) {
		SCOPED_TRACE(i);
		EXPECT_EQ(loaded.records[i].path, saved.records[i].path);
		EXPECT_EQ(loaded.records[i].signature, saved.records[i].signature);
	}
	// Steps of 499 end at record 4990, so the last one, 4999, is checked by itself.
	EXPECT_EQ(loaded.records.back().path, saved.records.back().path);
}
