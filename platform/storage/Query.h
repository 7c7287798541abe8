#pragma once

// BQuery: a one-shot (not live) query of a volume's attribute index, as
// the old OS's file system answered one. Fetch takes the index's
// candidates, the recorded files and the programs that the desktop's
// application entries name, in the order of their paths; GetNextRef checks
// each against the file as it is now (its real attributes, or for a
// program of an entry the signature and type derived from it) and hands
// out only those that satisfy the predicate, so a file that lost or
// changed its attributes, or is gone, never comes out, even when that
// happened behind the index's back. What it found out of date it records
// in the index once the matches are exhausted. Not thread-safe.

#include <memory>
#include <string>
#include <vector>

#include "AttributeIndex.h"
#include "FileDescriptor.h"
#include "Predicate.h"
#include "StorageDefs.h"
#include "Volume.h"

class BEntry;

class BQuery {
public:
	BQuery() = default;
	~BQuery();
	BQuery(const BQuery&) = delete;
	BQuery& operator=(const BQuery&) = delete;

	// Each gives B_NOT_ALLOWED once the query was fetched, until Clear.
	status_t SetVolume(const BVolume* volume);
	// The predicate is parsed by Fetch.
	status_t SetPredicate(const char* predicate);
	// B_NO_INIT without a volume or predicate, B_NOT_SUPPORTED for a volume
	// without an attribute index, B_BAD_VALUE for a malformed predicate or
	// one that tests no indexed attribute, B_NOT_ALLOWED the second time.
	status_t Fetch();
	// B_ENTRY_NOT_FOUND after the last match; before a successful Fetch its
	// error (B_NO_INIT without one) at once.
	status_t GetNextRef(entry_ref* ref);
	status_t GetNextEntry(BEntry* entry, bool traverse = false);
	// Back to a query with neither volume nor predicate.
	status_t Clear();

private:
	struct Candidate {
		// Into fContents; null for a program that only an entry names.
		const AttributeIndex::Record* record = nullptr;
		// Into fPrograms; null unless an application entry names the file.
		const DesktopEntries::Program* program = nullptr;

		const std::string& Path() const { return record != nullptr ? record->path : program->path; }
	};

	// Where a match lies: its directory's device and node, -1 while unknown.
	struct Place {
		int32 device = -1;
		int64 directory = -1;
	};

	status_t Gather();
	bool Matches(const Candidate& candidate, Place* place);
	status_t MakeRef(const std::string& path, Place place, entry_ref* ref);

	BVolume fVolume;
	std::string fPredicateText;
	bool fHasPredicate = false;
	bool fFetched = false;
	status_t fStatus = B_NO_INIT;
	std::unique_ptr<Predicate> fPredicate;

	AttributeIndex::Contents fContents;
	int64 fFetchTime = 0;
	std::vector<DesktopEntries::Program> fPrograms;
	std::vector<Candidate> fCandidates;
	size_t fNext = 0;
	// Records that a check found out of date (the file gone, or its
	// attributes read again long enough after their change to be trusted).
	std::vector<std::string> fStale;

	// The volume's root directory, open as a path, from which the
	// candidates below it are looked up: the lookup need not walk the
	// components of the root's own path for each of them.
	FileDescriptor fRootFd;
	std::string fRootPrefix;

	// The directory of the last match, which the next ones often share.
	std::string fDirectoryPath;
	int32 fDirectoryDevice = -1;
	int64 fDirectoryNode = -1;
};
