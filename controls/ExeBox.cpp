#include "ExeBox.h"

#include <cerrno>
#include <cstdio>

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
