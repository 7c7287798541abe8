#pragma once

// AttributeIndex: the boot volume's attribute index, as the old OS's file
// system kept one. It records which regular files of the volume carry the
// indexed attributes (BEOS:APP_SIG and BEOS:TYPE) with their values and,
// for each, the change time at which they were read, so that a query costs
// one stat per hit while nothing changed; beside them it keeps the
// desktop's applications directories as they were last read.
//
// All of it lives in one file, $XDG_DATA_HOME/ombrel-platform/attribute-index
// (under PLATFORM_ROOT, ROOT/boot/home/config/data/ombrel-platform/...),
// always replaced whole (a temporary file, fsync, rename) and rewritten only
// under an exclusive flock on the lock file beside it, so processes and
// threads never lose each other's changes; reading needs no lock. A lock
// that another process keeps beyond about a second (it stopped or hangs)
// makes a change give up with B_TIMED_OUT, said once on standard error,
// and leaves the file as it was. A missing
// file means that nothing was recorded yet: every attribute write through
// BNode is recorded from the start. A damaged file (or anything else that
// stands at its path: a directory, a FIFO) is never trusted and counts as
// empty, said once on standard error; the next record replaces it, and
// only tools/reindex walks the volume to find again what it held.
//
// Stateless in memory; any thread of any process may call it.

#include <functional>
#include <string>
#include <vector>

#include "DesktopEntries.h"

class AttributeIndex {
public:
	struct Record {
		// Real and absolute.
		std::string path;
		// The file's change time (ctime) when its attributes were read, and
		// the time just before they were read: nanoseconds of the real-time
		// clock.
		int64 changed = 0;
		int64 checked = 0;
		// The file's node and its directory's, as they were then. Another
		// file put in its place may show the same change time, never the
		// same node. And while the file keeps its node, its change time and
		// its one link, nothing renamed or linked it, so the directory at
		// its path is still that one and a query need not look at it.
		int64 node = -1;
		int32 directoryDevice = -1;
		int64 directoryNode = -1;
		bool hasSignature = false;
		std::string signature;
		bool hasType = false;
		std::string type;

		bool Indexed() const { return hasSignature || hasType; }
	};
	struct Contents {
		// Sorted by path, each path once.
		std::vector<Record> records;
		std::vector<DesktopEntries::Directory> applications;
	};
	struct WalkCounts {
		uint64 files = 0;
		uint64 marked = 0;
	};
	// Told of the counts now and then while a walk goes on.
	typedef std::function<void(const WalkCounts& counts)> Progress;

	static constexpr const char* kSignatureAttribute = "BEOS:APP_SIG";
	static constexpr const char* kTypeAttribute = "BEOS:TYPE";
	// Change times move in clock ticks, so a second change within the tick
	// of the first leaves them alone: what was read within this time of a
	// change is read again rather than trusted.
	static constexpr int64 kSettleTime = 2000000000;

	static bool IsIndexed(const char* name);
	// The real-time clock in nanoseconds.
	static int64 Now();
	// Where the index file is, as the environment says now.
	static std::string FilePath();

	// B_ENTRY_NOT_FOUND for a missing file, B_BAD_DATA for a damaged one;
	// contents is left alone unless B_OK. Never blocks on what stands at
	// the path, and holds no more than the contents it makes and one piece
	// of the file, whatever the file claims.
	static status_t Load(Contents* contents);
	// Replaces the whole index.
	static status_t Save(const Contents& contents);
	// Reads each file's indexed attributes again and records or forgets it;
	// files outside the boot volume are passed over. A damaged index counts
	// as empty and is replaced.
	static status_t Refresh(const std::vector<std::string>& paths);
	// Replaces what the index holds of the applications directories.
	static status_t SetApplications(const std::vector<DesktopEntries::Directory>& applications);
	// Walks the boot volume and replaces the records with what it holds;
	// what was recorded meanwhile by others is kept.
	static status_t Rebuild(const Progress& progress, WalkCounts* counts);

	// Every regular file below root that carries an indexed attribute, by
	// path: the walk stays on root's file system, follows no link and
	// passes over directories it cannot read.
	static status_t Walk(const std::string& root, const Progress& progress,
		std::vector<Record>* records, WalkCounts* counts);
	// The file's indexed attributes as they are now, with its node and its
	// directory's; B_BAD_TYPE for what is not a regular file. now is taken
	// before the call.
	static status_t ReadRecord(const std::string& path, int64 now, Record* record);
	// An attribute's value as text, as a predicate compares it: a string
	// without its terminating zeros, an integer in decimal, anything else
	// as its bytes. False when the file lacks it.
	static bool ReadAttribute(const std::string& path, const char* name, std::string* value);

	// BNode's hook: an indexed attribute written or removed through any
	// node is recorded at once.
	static void AttrChanged(const char* path, const char* name);

private:
	// Under the lock: loads the index (status B_OK, B_ENTRY_NOT_FOUND with
	// empty contents, or an error), lets change edit it and saves it when
	// change answers true.
	static status_t Modify(const std::function<bool(Contents*, status_t)>& change);
	static status_t Write(const Contents& contents);
};
