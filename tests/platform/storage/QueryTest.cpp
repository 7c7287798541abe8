/*
 * Runs BQuery against the attribute index of a sandboxed boot volume. Files get their attributes
 * either through BNode, which tells the index, or by raw system calls, which do not; Run() then
 * fetches a query and returns the matches as paths below the root. A record in the index stands
 * for its file as long as the file's change time agrees and the record was read long enough after
 * that change. Tests of this rule therefore age the records and wait for the file system's clock
 * before they change a file.
 */
#include "Query.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "AttributeIndex.h"
#include "Entry.h"
#include "Node.h"
#include "Path.h"
#include "AttributeSandbox.h"
#include "TypeConstants.h"
#include "Volume.h"
#include "VolumeRoster.h"
#include "WaitFor.h"

namespace {

// Both halves must hold, so a file that lacks one of the attributes is no match.
const char kProgramPredicate[]
	= "((BEOS:APP_SIG==\"application*\")&&(BEOS:TYPE==\"application/x-vnd.Be-elfexecutable\"))";
const char kExecutable[] = "application/x-vnd.Be-elfexecutable";

// The stored form BNode gives a string attribute: the type code, then the
// string with its terminating zero.
std::string StoredString(const std::string& text)
{
	// The type code 'MIMS' lies in memory with its low byte first, hence the reversed letters. The
	// text "x" is stored as six bytes: the four of the code, the x and the zero.
	std::string value = "SMIM" + text;
	value.push_back('\0');
	return value;
}

// Behind the index's back, as setfattr would.
void SetRawAttribute(const std::string& path, const char* name, const std::string& text)
{
	// Linux keeps attributes that ordinary users may set under the "user." prefix, so a raw call
	// has to add it to the name. Flags of 0 let the call create the attribute or replace it.
	std::string value = StoredString(text);
	ASSERT_EQ(setxattr(path.c_str(), (std::string("user.") + name).c_str(), value.data(),
				  value.size(), 0),
		0);
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
	// The stream is a temporary and closes at the end of the statement, so the bytes are in the
	// file before the caller goes on.
	std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The fixture for the query tests. fSandbox and fRoot come from AttributeSandbox; the helpers here
// mark files, shift the times the index relies on, and run a query from start to end.
class QueryTest : public AttributeSandbox {
protected:
	// Through BNode, so the index hears of it.
	void Mark(const std::string& relative, const char* signature, const char* type)
	{
		// The file has to exist before a BNode can be opened on it.
		fSandbox.WriteFile(relative, "program", 0755);
		BNode node(Path(relative).c_str());
		ASSERT_EQ(node.InitCheck(), B_OK) << relative;
		// A null signature or type leaves that attribute off, which makes files that have just one
		// of the two.
		if (signature != nullptr) {
			// The length includes the terminating zero. WriteAttr returns the number of bytes
			// written or a negative error, hence the comparison with 0.
			ASSERT_GT(node.WriteAttr(AttributeIndex::kSignatureAttribute, B_MIME_STRING_TYPE, 0,
						  signature, strlen(signature) + 1),
				0);
		}
		if (type != nullptr) {
			ASSERT_GT(node.WriteAttr(AttributeIndex::kTypeAttribute, B_MIME_STRING_TYPE, 0, type,
						  strlen(type) + 1),
				0);
		}
	}

	// Makes every record look as if it had been read long after its file's
	// last change, as for files installed a while ago.
	void AgeRecords()
	{
		AttributeIndex::Contents contents;
		ASSERT_EQ(AttributeIndex::Load(&contents), B_OK);
		// A distance of exactly kSettleTime already counts as settled, as the first case of
		// RecordsAreTrustedOnlyWhileTheirChangeTimeHoldsAndHasSettled shows.
		for (AttributeIndex::Record& record : contents.records)
			record.checked = record.changed + AttributeIndex::kSettleTime;
		ASSERT_EQ(AttributeIndex::Save(contents), B_OK);
	}

	// The change time in nanoseconds: 2 s and 5 ns give 2000000005. It is st_ctim and not the
	// modification time, because setting or removing an attribute moves only the former.
	int64 ChangeTime(const std::string& relative)
	{
		struct stat st;
		// A method that returns a value cannot use ASSERT, which returns without one.
		EXPECT_EQ(stat(Path(relative).c_str(), &st), 0);
		return (int64)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec;
	}

	// Until the file system's clock has ticked past the marking of a file,
	// so that a change made now gets another change time. A real change
	// comes long after the marking; a test's comes at once.
	void WaitForLaterTick(const std::string& marked)
	{
		const int64 markedAt = ChangeTime(marked);
		ASSERT_TRUE(WaitFor(
			[&] {
				// Each try writes the file anew to get a current time stamp from the same file
				// system. An equal stamp is not enough, since a change made within that tick could
				// not be told from the marking.
				fSandbox.WriteFile("boot/tick", "");
				return ChangeTime("boot/tick") > markedAt;
			},
			std::chrono::seconds(2), std::chrono::milliseconds(1)));
	}

	// The matches' paths below the root, in the order they came.
	std::vector<std::string> Run(const char* predicate = kProgramPredicate)
	{
		BVolume volume;
		EXPECT_EQ(BVolumeRoster().GetBootVolume(&volume), B_OK);
		BQuery query;
		EXPECT_EQ(query.SetVolume(&volume), B_OK);
		EXPECT_EQ(query.SetPredicate(predicate), B_OK);
		EXPECT_EQ(query.Fetch(), B_OK) << predicate;
		std::vector<std::string> found;
		entry_ref ref;
		// Any status but B_OK ends the loop, so an error midway shows up as a shorter list.
		while (query.GetNextRef(&ref) == B_OK) {
			BPath path(&ref);
			EXPECT_EQ(path.InitCheck(), B_OK);
			// Cuts off the root and its slash: with the root "/tmp/s", "/tmp/s/boot/apps/App" is
			// taken from its eighth character on. The "?" stands in for a path that could not be
			// made, so that the comparison fails instead of reading through null.
			found.push_back(path.InitCheck() == B_OK ? path.Path() + fRoot.size() + 1 : "?");
		}
		return found;
	}
};

TEST_F(QueryTest, FindsProgramsMarkedThroughNodesInPathOrder)
{
	// Three files match; each of the others misses one half of the predicate by a different value
	// or by having none. They are marked out of path order, Zed before Alpha.
	const struct {
		const char* path;
		const char* signature;
		const char* type;
		bool found;
	} files[] = {
		{"boot/apps/Zed/Zed", "application/x-vnd.zed", kExecutable, true},
		{"boot/apps/Alpha", "application/x-vnd.alpha", kExecutable, true},
		{"boot/home/config/bin/tool", "application/x-vnd.tool", kExecutable, true},
		{"boot/apps/library.so", "application/x-vnd.lib", "application/x-vnd.Be-elfsharedlib",
			false},
		{"boot/apps/document", "text/plain", kExecutable, false},
		{"boot/apps/typeonly", nullptr, kExecutable, false},
		{"boot/apps/signatureonly", "application/x-vnd.sig", nullptr, false},
	};
	std::vector<std::string> expected;
	for (const auto& file : files) {
		Mark(file.path, file.signature, file.type);
		if (file.found)
			expected.push_back(file.path);
	}
	// Only the expectation is sorted. Run() keeps the order of the query, so the comparison also
	// checks that order.
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(Run(), expected);

	// Every file with an indexed attribute is recorded, whatever the query.
	EXPECT_EQ(RecordedPaths().size(), sizeof(files) / sizeof(files[0]));
}

TEST_F(QueryTest, AttributesRemovedThroughNodesAreForgotten)
{
	Mark("boot/apps/Keep", "application/x-vnd.keep", kExecutable);
	Mark("boot/apps/Drop", "application/x-vnd.drop", kExecutable);
	BNode node(Path("boot/apps/Drop").c_str());
	ASSERT_EQ(node.RemoveAttr(AttributeIndex::kTypeAttribute), B_OK);
	// Without its type the file fails the second half of the predicate, though its signature still
	// matches.
	EXPECT_EQ(Run(), std::vector<std::string>{"boot/apps/Keep"});
	// The signature still stands, so the file stays recorded until it too goes.
	EXPECT_EQ(RecordedPaths().size(), 2u);
	ASSERT_EQ(node.RemoveAttr(AttributeIndex::kSignatureAttribute), B_OK);
	EXPECT_EQ(RecordedPaths(), std::vector<std::string>{"boot/apps/Keep"});
}

TEST_F(QueryTest, ChangesBehindTheIndexBackAreNeverYielded)
{
	// Each change happens by system calls the index does not hear of. The query has to notice it
	// from the file itself, drop the match, and forget the file if no indexed attribute is left.
	const struct {
		const char* what;
		std::function<void(const std::string& path)> change;
		// Whether the index still records the file after the query.
		bool recorded;
	} changes[] = {
		{"signature changed",
			[](const std::string& path) {
				SetRawAttribute(path, AttributeIndex::kSignatureAttribute, "text/plain");
			},
			true},
		{"type changed",
			[](const std::string& path) {
				SetRawAttribute(path, AttributeIndex::kTypeAttribute, "text/plain");
			},
			true},
		{"both removed",
			[](const std::string& path) {
				ASSERT_EQ(removexattr(path.c_str(), "user.BEOS:APP_SIG"), 0);
				ASSERT_EQ(removexattr(path.c_str(), "user.BEOS:TYPE"), 0);
			},
			false},
		{"deleted",
			[](const std::string& path) {
				ASSERT_EQ(unlink(path.c_str()), 0);
			},
			false},
		{"replaced by an unmarked file",
			[](const std::string& path) {
				// The new file takes over the path but has its own inode and none of the
				// attributes.
				std::ofstream(path + ".new") << "other";
				ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
			},
			false},
	};
	for (const auto& test : changes) {
		SCOPED_TRACE(test.what);
		std::string victim = std::string("boot/apps/") + test.what;
		Mark("boot/apps/Stays", "application/x-vnd.stays", kExecutable);
		Mark(victim, "application/x-vnd.victim", kExecutable);
		// A fresh record would be read again for its age alone. Aged, it would be believed, so
		// that only the moved change time can give the change away.
		AgeRecords();
		int64 before = ChangeTime(victim);
		// The helper's ASSERT leaves only the helper; this wrapper stops the test as well if the
		// clock did not tick.
		ASSERT_NO_FATAL_FAILURE(WaitForLaterTick(victim));
		test.change(Path(victim));
		struct stat st;
		// The deleted victim has no change time to compare. For the others, an equal time would
		// mean that the case tests nothing.
		if (stat(Path(victim).c_str(), &st) == 0) {
			ASSERT_NE(ChangeTime(victim), before);
		}

		EXPECT_EQ(Run(), std::vector<std::string>{"boot/apps/Stays"});
		// Read after Run(), because it is the query that drops the records of files that are gone
		// or unmarked.
		std::vector<std::string> recorded = RecordedPaths();
		EXPECT_EQ(
			std::find(recorded.begin(), recorded.end(), victim) != recorded.end(), test.recorded);
		// Also behind the index's back: where the victim was still recorded, the next round's
		// query meets a record without a file. The result is ignored, as the file may be gone
		// already.
		unlink(Path(victim).c_str());
	}
}

TEST_F(QueryTest, RecordsAreTrustedOnlyWhileTheirChangeTimeHoldsAndHasSettled)
{
	const struct {
		const char* what;
		// When the record was read, after the file's last change.
		int64 checkedAfter;
		// False sets the recorded change time one back from the file's real one.
		bool changeTimeHolds;
		bool found;
	} cases[] = {
		// One stat and the recorded values stand: here a recorded match
		// whose file has lost its attributes since, unseen.
		{"settled and unchanged", AttributeIndex::kSettleTime, true, true},
		// Read within the change's clock tick: read again, so not found.
		{"read right after the change", AttributeIndex::kSettleTime / 2, true, false},
		{"change time moved", AttributeIndex::kSettleTime, false, false},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.what);
		// The file on disk has no attributes. A match can therefore come only from the record made
		// up below, and finding it proves that the record was believed without reading the file
		// again.
		fSandbox.WriteFile("boot/apps/Old", "program", 0755);
		AttributeIndex::Contents contents;
		AttributeIndex::Record record;
		// Takes the true change time from the file; the signature and type are then overwritten
		// with values the file does not have.
		ASSERT_EQ(AttributeIndex::ReadRecord(Path("boot/apps/Old"), 0, &record), B_OK);
		record.hasSignature = record.hasType = true;
		record.signature = "application/x-vnd.old";
		record.type = kExecutable;
		if (!test.changeTimeHolds)
			record.changed -= 1;
		// Computed after the shift above, so the third case keeps the full settling distance and
		// differs from the first in the change time alone.
		record.checked = record.changed + test.checkedAfter;
		contents.records.push_back(record);
		// The saved index holds this one record and replaces that of the round before.
		ASSERT_EQ(AttributeIndex::Save(contents), B_OK);

		EXPECT_EQ(Run(),
			test.found ? std::vector<std::string>{"boot/apps/Old"} : std::vector<std::string>{});
	}
}

TEST_F(QueryTest, MatchesNameTheDirectoryTheyAreInNow)
{
	typedef std::function<void(const std::string& folder)> Step;
	Step nothing = [](const std::string&) {};
	// Three steps by way of t, because a rename onto a folder that is not empty fails: x becomes
	// t, y becomes x, t becomes y.
	Step swapFolders = [](const std::string& folder) {
		ASSERT_EQ(rename((folder + "/x").c_str(), (folder + "/t").c_str()), 0);
		ASSERT_EQ(rename((folder + "/y").c_str(), (folder + "/x").c_str()), 0);
		ASSERT_EQ(rename((folder + "/t").c_str(), (folder + "/y").c_str()), 0);
	};
	const struct {
		const char* what;
		// Before the marking, and after it once the record is old.
		Step prepare;
		// Works on the folders by plain renames, so the index is not told.
		Step change;
	} cases[] = {
		{"moved into a new folder of the old name", nothing,
			[](const std::string& folder) {
				// Afterwards App has its old path and its old inode, but the folder named x is
				// another one.
				ASSERT_EQ(rename((folder + "/x").c_str(), (folder + "/old").c_str()), 0);
				ASSERT_EQ(mkdir((folder + "/x").c_str(), 0755), 0);
				ASSERT_EQ(rename((folder + "/old/App").c_str(), (folder + "/x/App").c_str()), 0);
			}},
		// Renaming folders leaves the file's change time alone: only its
		// second link tells that the folder at its path may be another.
		{"linked from a second folder, the folders swapped",
			[](const std::string& folder) {
				// Linked before the marking, so the file already has both links when its record is
				// read.
				ASSERT_EQ(link((folder + "/x/App").c_str(), (folder + "/y/App").c_str()), 0);
			},
			swapFolders},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.what);
		std::string folder = Path("boot/shuffle");
		fSandbox.MakeDir("boot/shuffle/y");
		fSandbox.WriteFile("boot/shuffle/x/App", "program", 0755);
		test.prepare(folder);
		Mark("boot/shuffle/x/App", "application/x-vnd.app", kExecutable);
		AgeRecords();
		ASSERT_NO_FATAL_FAILURE(WaitForLaterTick("boot/shuffle/x/App"));
		test.change(folder);

		// An entry_ref names its folder by inode number, not by path. One built from the folder of
		// the marking would lead to "old" in the first case and to y in the second.
		EXPECT_EQ(Run(), std::vector<std::string>{"boot/shuffle/x/App"});
		// The next case makes x and y anew; leftovers would get in the way of its links and
		// renames.
		std::filesystem::remove_all(folder);
	}
}

TEST_F(QueryTest, PredicatesSeeStringsWithoutTheirZeroAndIntegersAsNumbers)
{
	Mark("boot/apps/Big", "application/x-vnd.big", kExecutable);
	Mark("boot/apps/Small", "application/x-vnd.small", "application/x-vnd.Be-elfsharedlib");
	int32 sizes[] = {500, 3};
	const char* files[] = {"boot/apps/Big", "boot/apps/Small"};
	for (int i = 0; i < 2; i++) {
		BNode node(Path(files[i]).c_str());
		// WriteAttr returns the bytes written, 4 for an int32.
		ASSERT_EQ(node.WriteAttr("size", B_INT32_TYPE, 0, &sizes[i], sizeof(sizes[i])), 4);
	}
	// The exact comparison with "application/x-vnd.big" fails if the stored zero counts as part of
	// the string. The sizes must compare as numbers: 3 is below 100, while the text "3" sorts
	// after "100". An attribute that no file has yields no match and no error. Size always stands
	// beside an indexed attribute, because a predicate without one is refused.
	const struct {
		const char* predicate;
		std::vector<std::string> found;
	} cases[] = {
		{"BEOS:APP_SIG==\"application/x-vnd.big\"", {"boot/apps/Big"}},
		{"BEOS:TYPE!=\"application/x-vnd.Be-elfexecutable\"", {"boot/apps/Small"}},
		{"(BEOS:APP_SIG==\"*small\")||(BEOS:APP_SIG==\"*big\")",
			{"boot/apps/Big", "boot/apps/Small"}},
		{"(BEOS:APP_SIG==\"application*\")&&(size>=100)", {"boot/apps/Big"}},
		{"(BEOS:APP_SIG==\"application*\")&&(size<100)", {"boot/apps/Small"}},
		{"(BEOS:APP_SIG==\"application*\")&&(missing==\"x\")", {}},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.predicate);
		EXPECT_EQ(Run(test.predicate), test.found);
	}
}

TEST_F(QueryTest, DamagedIndexIsEmptyUntilReindexWalksTheVolume)
{
	// Each damage gets the path of the index, where nothing lies at that moment, and the bytes of
	// a good index to spoil.
	const struct {
		const char* what;
		std::function<void(const std::string& path, const std::string& good)> damage;
		// A directory cannot be renamed over, so nothing is recorded.
		bool replaced;
	} damages[] = {
		{"empty",
			[](const std::string& path, const std::string&) {
				WriteBytes(path, "");
			},
			true},
		{"garbage",
			[](const std::string& path, const std::string&) {
				WriteBytes(path, std::string("\x01\x02garbage\n", 10));
			},
			true},
		{"truncated",
			[](const std::string& path, const std::string& good) {
				WriteBytes(path, good.substr(0, good.size() / 2));
			},
			true},
		{"one byte changed",
			[](const std::string& path, const std::string& good) {
				std::string bad = good;
				// Flips a single bit in the middle, so the length stays right and only the
				// contents can tell.
				bad[bad.size() / 2] ^= 0x20;
				WriteBytes(path, bad);
			},
			true},
		{"longer",
			[](const std::string& path, const std::string& good) {
				// The good bytes are all there, yet one more line makes the whole file unusable.
				WriteBytes(path, good + "R 1 2 5:/boot - -\n");
			},
			true},
		{"a FIFO",
			[](const std::string& path, const std::string&) {
				// Opening a FIFO for reading normally blocks until a writer comes, so the load has
				// to get past this without hanging.
				ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
			},
			true},
		{"a directory",
			[](const std::string& path, const std::string&) {
				ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
			},
			false},
	};
	Mark("boot/apps/Known", "application/x-vnd.known", kExecutable);
	const std::string indexFile = AttributeIndex::FilePath();
	// ReadFile takes a path below the sandbox root, so the root and its slash are cut off.
	const std::string good = fSandbox.ReadFile(indexFile.substr(fRoot.size() + 1));
	// Were it empty, the truncated, changed and longer cases would have nothing to work on.
	ASSERT_FALSE(good.empty());
	// Marked behind the index's back: only a walk can find it.
	fSandbox.WriteFile("boot/apps/Hidden", "program", 0755);
	SetRawAttribute(
		Path("boot/apps/Hidden"), AttributeIndex::kSignatureAttribute, "application/x-vnd.hidden");
	SetRawAttribute(Path("boot/apps/Hidden"), AttributeIndex::kTypeAttribute, kExecutable);

	for (const auto& test : damages) {
		SCOPED_TRACE(test.what);
		// Whatever the last round left here goes first, be it file, FIFO or directory; a missing
		// path is no error.
		std::filesystem::remove_all(indexFile);
		test.damage(indexFile, good);
		AttributeIndex::Contents contents;
		ASSERT_EQ(AttributeIndex::Load(&contents), B_BAD_DATA);
		// The query walks nothing: what the damage lost stays lost.
		EXPECT_EQ(Run(), std::vector<std::string>{});

		// Marking a file starts a new index over the damaged one, holding just this file. Known
		// stays lost although its attributes are still on disk. Where the path is a directory the
		// new index cannot take its place, and the query stays empty.
		Mark("boot/apps/New", "application/x-vnd.new", kExecutable);
		EXPECT_EQ(Run(),
			test.replaced ? std::vector<std::string>{"boot/apps/New"} : std::vector<std::string>{});

		// Clears the directory case, in which the rebuilt index could not be put in place either.
		std::filesystem::remove_all(indexFile);
		// The walk reads attributes from the files themselves, so it brings back Known and also
		// finds Hidden, which no index had heard of.
		ASSERT_EQ(AttributeIndex::Rebuild(nullptr, nullptr), B_OK);
		EXPECT_EQ(Run(),
			(std::vector<std::string>{"boot/apps/Hidden", "boot/apps/Known", "boot/apps/New"}));
	}
}

TEST_F(QueryTest, QueriesThatCannotRunFailAtOnce)
{
	// With a match on the volume, a failing query cannot be mistaken for one that found nothing.
	Mark("boot/apps/App", "application/x-vnd.app", kExecutable);
	BVolume boot;
	ASSERT_EQ(BVolumeRoster().GetBootVolume(&boot), B_OK);
	struct stat st;
	ASSERT_EQ(stat("/proc", &st), 0);
	// A BVolume is made from a device number. /proc has its own, and as a volume it passes
	// InitCheck but has no index to query.
	BVolume proc((int32)st.st_dev);
	ASSERT_EQ(proc.InitCheck(), B_OK);

	const struct {
		const char* what;
		const BVolume* volume;
		const char* predicate;
		status_t status;
	} cases[] = {
		{"no volume", nullptr, kProgramPredicate, B_NO_INIT},
		{"no predicate", &boot, nullptr, B_NO_INIT},
		{"volume without an index", &proc, kProgramPredicate, B_NOT_SUPPORTED},
		{"empty predicate", &boot, "", B_BAD_VALUE},
		{"unbalanced", &boot, "((BEOS:APP_SIG==\"application*\")", B_BAD_VALUE},
		{"no value", &boot, "BEOS:TYPE==", B_BAD_VALUE},
		{"unterminated string", &boot, "BEOS:TYPE==\"application", B_BAD_VALUE},
		{"dangling operator", &boot, "(BEOS:TYPE==\"x\")&&", B_BAD_VALUE},
		{"no indexed attribute", &boot, "name==\"App\"", B_BAD_VALUE},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.what);
		BQuery query;
		if (test.volume != nullptr) {
			ASSERT_EQ(query.SetVolume(test.volume), B_OK);
		}
		if (test.predicate != nullptr) {
			// Even a malformed predicate is accepted here; it is Fetch() that parses it and
			// reports the error.
			ASSERT_EQ(query.SetPredicate(test.predicate), B_OK);
		}
		EXPECT_EQ(query.Fetch(), test.status);
		entry_ref ref;
		// The failure of Fetch() sticks: each later call returns the same status rather than
		// B_ENTRY_NOT_FOUND, which would look like an empty result.
		EXPECT_EQ(query.GetNextRef(&ref), test.status);
		EXPECT_EQ(query.GetNextRef(&ref), test.status);
		BEntry entry;
		EXPECT_EQ(query.GetNextEntry(&entry), test.status);
	}
}

TEST_F(QueryTest, IsOneShotUntilCleared)
{
	Mark("boot/apps/App", "application/x-vnd.app", kExecutable);
	BVolume boot;
	ASSERT_EQ(BVolumeRoster().GetBootVolume(&boot), B_OK);
	BQuery query;
	entry_ref ref;
	EXPECT_EQ(query.GetNextRef(&ref), B_NO_INIT);
	ASSERT_EQ(query.SetVolume(&boot), B_OK);
	ASSERT_EQ(query.SetPredicate(kProgramPredicate), B_OK);
	ASSERT_EQ(query.Fetch(), B_OK);
	// Once fetched, the query refuses another fetch and any new volume or predicate until Clear().
	EXPECT_EQ(query.Fetch(), B_NOT_ALLOWED);
	EXPECT_EQ(query.SetPredicate("BEOS:TYPE==\"x\""), B_NOT_ALLOWED);
	EXPECT_EQ(query.SetVolume(&boot), B_NOT_ALLOWED);

	BEntry entry;
	ASSERT_EQ(query.GetNextEntry(&entry), B_OK);
	BPath path;
	ASSERT_EQ(entry.GetPath(&path), B_OK);
	EXPECT_EQ(std::string(path.Path()), Path("boot/apps/App"));
	// GetNextEntry() and GetNextRef() move through the same results, so the single match is
	// already used up. The end is reported again at each further call.
	EXPECT_EQ(query.GetNextRef(&ref), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(query.GetNextRef(&ref), B_ENTRY_NOT_FOUND);

	ASSERT_EQ(query.Clear(), B_OK);
	// Clear() drops the volume and the predicate too, so both have to be set again before a fetch.
	EXPECT_EQ(query.Fetch(), B_NO_INIT);
	ASSERT_EQ(query.Clear(), B_OK);
	ASSERT_EQ(query.SetVolume(&boot), B_OK);
	ASSERT_EQ(query.SetPredicate(kProgramPredicate), B_OK);
	ASSERT_EQ(query.Fetch(), B_OK);
	EXPECT_EQ(query.GetNextRef(&ref), B_OK);
	// The ref's name is the last component alone, without the folders.
	EXPECT_STREQ(ref.name, "App");
}

} // namespace
