#include "ExeBox.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include <Locker.h>
#include <Message.h>
#include <TextView.h>

#include "ExeBoxFilter.h"
#include "ExeBoxIndex.h"
#include "IndexRefresh.h"
#include "IndexThreads.h"

namespace {

// Printable keys stop at this many characters of text.
const uint32 kCharacterLimit = 32;
// How long the field's end waits for the index thread's save: ample for a
// disk that works, and short enough that a file system that is frozen or
// hangs, or a lock another process keeps, never keeps the program from
// ending. A save replaces its file whole, so one left unfinished leaves
// the old file.
const bigtime_t kIndexThreadWait = 2000000;

// The index's entries whose names begin with a prefix, each name counted at
// its first entry only: the stops of Tab and Shift+Tab. The caller holds
// sPathDataLock while it asks.
class MatchCycle {
public:
	explicit MatchCycle(const char* prefix) : fPrefix(prefix) {}

	bool Matches(int32 at) const
	{
		const char* name = sPathData->ItemAt(at)->name;
		return name != nullptr && NameBeginsWith(name, fPrefix);
	}

	// Whether the matching entry at `at` is the first of its name. The
	// first question looks back through the index, which is all an index
	// without repeated names needs; once a repeat turns up, every first
	// position is noted in one pass, so that a damaged index full of
	// repeats costs one pass, never one per entry.
	bool IsFirstOfName(int32 at)
	{
		const char* name = sPathData->ItemAt(at)->name;
		if (!fNoted) {
			int32 i = 0;
			for (; i < at; i++) {
				const char* other = sPathData->ItemAt(i)->name;
				if (other != nullptr && strcmp(other, name) == 0)
					break;
			}
			if (i == at)
				return true;
			NoteFirstPositions();
		}
		return fFirstPositions[name] == at;
	}

private:
	void NoteFirstPositions()
	{
		fNoted = true;
		for (int32 i = 0; i < sPathData->CountItems(); i++) {
			if (Matches(i))
				fFirstPositions.emplace(sPathData->ItemAt(i)->name, i);
		}
	}

	const char* fPrefix;
	bool fNoted = false;
	std::unordered_map<std::string_view, int32> fFirstPositions;
};

// Whether shown is name as the field shows it: its first prefixLength
// bytes as typed (letters in either case), then the rest of the name. One
// pass, since it is asked of every entry of the index.
bool Shows(const char* shown, size_t prefixLength, const char* name)
{
	for (size_t i = 0; i < prefixLength; i++) {
		if (FoldAscii(name[i]) != FoldAscii(shown[i]))
			return false;
	}
	return strcmp(name + prefixLength, shown + prefixLength) == 0;
}

// The place of the name shown: the first entry named exactly so, or else
// the first that shows so with the typed letters in either case; the count
// when no entry shows it, so that every stop lies on one side of it. The
// caller holds sPathDataLock.
int32 PlaceOfShown(const char* shown, size_t prefixLength)
{
	const int32 count = sPathData->CountItems();
	int32 folded = count;
	for (int32 i = 0; i < count; i++) {
		const char* name = sPathData->ItemAt(i)->name;
		if (name == nullptr)
			continue;
		if (strcmp(name, shown) == 0)
			return i;
		if (folded == count && Shows(shown, prefixLength, name))
			folded = i;
	}
	return folded;
}

// The stop after (backward: before) the one shown, wrapping; the first
// (last) stop when shown, the prefix followed by the rest of a name, shows
// no name; null when there is none. Takes sPathDataLock for the walk; the
// entry stays allocated after it is released (ExeBoxIndex.h), while the
// index thread may remove it.
entry_ref* FindNextMatch(const char* prefix, const char* shown, bool backward)
{
	if (prefix[0] == '\0')
		return nullptr;

	BAutolock lock(sPathDataLock);
	MatchCycle cycle(prefix);
	const size_t prefixLength = strlen(prefix);
	const int32 count = sPathData->CountItems();
	const int32 at = PlaceOfShown(shown, prefixLength);
	// Round a ring of count + 1 places, the last standing for "none", from
	// the current stop's place onwards (backward: back), once.
	const int32 places = count + 1;
	for (int32 step = 1; step < places; step++) {
		const int32 i = (backward ? at - step + places : at + step) % places;
		if (i < count && cycle.Matches(i) && !Shows(shown, prefixLength, sPathData->ItemAt(i)->name)
			&& cycle.IsFirstOfName(i)) {
			return sPathData->ItemAt(i);
		}
	}
	return nullptr;
}

} // namespace

ExeBox::ExeBox(const BRect& frame, const char* name, const char* label, const char* text,
	BMessage* message, uint32 resizingMode, uint32 flags)
	: AutoTextControl(frame, name, label, text, message, resizingMode, flags)
{
	// The pointer is set once, by the first field, before any index thread
	// exists, and never changes after: no lock is needed to test it.
	if (sPathData == nullptr)
		InitializeAutocompletion();
	SetFilter(new ExeBoxFilter(this));
	SetCharacterLimit(kCharacterLimit);
}

ExeBox::~ExeBox()
{
	if (!WaitForIndexThread(kIndexThreadWait)) {
		fprintf(stderr,
			"%s: the index of programs is not saved: its file system did not let it "
			"through in time\n",
			program_invocation_short_name);
	}
}

entry_ref* ExeBox::FindMatch(const char* text)
{
	return FindIndexMatch(text);
}

void ExeBox::InitializeAutocompletion()
{
	sPathData = new IndexList;
	if (LoadIndexSettings()) {
		StartIndexThread(UpdateThread, "updatethread");
		return;
	}
	// A first run: the bin directories at once, the applications after,
	// each time in the order a refresh leaves, so that the offers of the
	// first day are those of every later one.
	AppendBinDirectories();
	SortIndex();
	StartIndexThread(QueryThread, "querythread");
}

int32 ExeBox::QueryThread(void*)
{
	WaitForStartUp();
	// The fatal path: nothing is saved, and sThreadID keeps this thread's id.
	if (AppendApplications() != B_OK)
		return -1;
	SortIndex();
	FinishIndexThread();
	return 0;
}

int32 ExeBox::UpdateThread(void*)
{
	WaitForStartUp();
	IndexRefresh refresh;
	refresh.GatherNewcomers();
	refresh.CheckIndexEntries();
	refresh.MoveNewcomers();
	SortIndex();
	FinishIndexThread();
	return 0;
}

void ExeBox::ShowCompletion(const BMessage* offer)
{
	int32 start = -1;
	const char* name = nullptr;
	if (offer->FindInt32("start", &start) != B_OK || offer->FindString("string", &name) != B_OK)
		return;
	if (start != fAwaitedStart || fAwaitedName != name)
		return;
	ShowAwaitedCompletion();
}

// The typed part is the text before a selected tail, which is the offer
// being shown; the offer is shown at once, since no key of the text view's
// comes between.
void ExeBox::StepThroughNames(bool backward)
{
	int32 start = 0;
	int32 end = 0;
	TextView()->GetSelection(&start, &end);
	if (end != TextView()->TextLength())
		return;
	const BString typed(Text(), start);
	const entry_ref* match = FindNextMatch(typed.String(), Text(), backward);
	if (match == nullptr)
		return;
	BString offer(typed);
	offer += match->name + start;
	ShowName(offer.String(), start);
}

void ExeBox::AwaitCompletion(const char* name, int32 start)
{
	fAwaitedName = name;
	fAwaitedStart = start;
}

void ExeBox::ShowAwaitedCompletion()
{
	if (fAwaitedStart < 0)
		return;
	const int32 start = fAwaitedStart;
	fAwaitedStart = -1;
	ShowName(fAwaitedName.String(), start);
}

void ExeBox::ShowName(const char* offer, int32 start)
{
	SetText(offer);
	TextView()->Select(start, TextView()->TextLength());
}
