#include "ExeBoxFilter.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include <InterfaceDefs.h>
#include <Message.h>
#include <Messenger.h>
#include <String.h>
#include <TextView.h>
#include <Window.h>

#include "ExeBox.h"
#include "ExeBoxIndex.h"

namespace {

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

// The stop after (backward: before) the one shown, wrapping; the first
// (last) stop when shown, the prefix followed by the rest of a name, shows
// no name; null when there is none.
entry_ref* FindNextMatch(const char* prefix, const char* shown, bool backward)
{
	if (prefix[0] == '\0')
		return nullptr;

	BAutolock lock(sPathDataLock);
	MatchCycle cycle(prefix);
	const size_t prefixLength = strlen(prefix);
	const int32 count = sPathData->CountItems();
	auto isStop = [&](int32 i) {
		return cycle.Matches(i) && !Shows(shown, prefixLength, sPathData->ItemAt(i)->name)
			&& cycle.IsFirstOfName(i);
	};
	// The shown name's stop: its first entry, found by the text alone
	// when it was typed in the name's own case, as it mostly is, and only
	// else with the typed letters in either case. The count when it has
	// none, so that every stop lies on one side of it.
	auto firstShowing = [&](auto&& showsName) {
		int32 i = 0;
		for (; i < count; i++) {
			const char* name = sPathData->ItemAt(i)->name;
			if (name != nullptr && showsName(name))
				break;
		}
		return i;
	};
	int32 at = firstShowing([&](const char* name) {
		return strcmp(name, shown) == 0;
	});
	if (at == count) {
		at = firstShowing([&](const char* name) {
			return Shows(shown, prefixLength, name);
		});
	}
	// Round a ring of count + 1 places, the last standing for "none", from
	// the current stop's place onwards (backward: back), once.
	const int32 places = count + 1;
	for (int32 step = 1; step < places; step++) {
		const int32 i = (backward ? at - step + places : at + step) % places;
		if (i < count && isStop(i))
			return sPathData->ItemAt(i);
	}
	return nullptr;
}

} // namespace

ExeBoxFilter::ExeBoxFilter(ExeBox* box) : AutoTextControlFilter(box), fBox(box) {}

ExeBoxFilter::~ExeBoxFilter() = default;

filter_result ExeBoxFilter::KeyFilter(const int32& key, const int32& modifiers)
{
	// The last key's offer, if the window has not shown it yet, is shown
	// first: this key comes after the text view took that one.
	fBox->ShowAwaitedCompletion();

	const bool plain = (modifiers & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY)) == 0;
	if (key == B_TAB && plain)
		return StepThroughMatches((modifiers & B_SHIFT_KEY) != 0);
	// Backspace, Enter, Escape, the arrows and the other special keys edit
	// or move; they never ask for an offer.
	if (key < B_SPACE)
		return B_DISPATCH_MESSAGE;
	// A plain Command shortcut is left alone; with Shift, Control or Option
	// as well the key is looked up like a plain one.
	const int32 others = B_SHIFT_KEY | B_CONTROL_KEY | B_OPTION_KEY;
	if ((modifiers & B_COMMAND_KEY) != 0 && (modifiers & others) == 0)
		return B_DISPATCH_MESSAGE;

	BTextView* textView = fBox->TextView();
	int32 start = 0;
	int32 end = 0;
	textView->GetSelection(&start, &end);
	if (end != textView->TextLength())
		return B_DISPATCH_MESSAGE;
	// A selected tail is the last offer (or the user's own selection): the
	// key types over it, so it goes before the lookup, match or not.
	textView->Delete(start, end);

	BString search;
	// A key without bytes is looked up with the field's text alone.
	GetCurrentMessage()->FindString("bytes", &search);
	search.Prepend(fBox->Text());

	// The walk holds the index's lock; the entry stays allocated once
	// found, so its name is read after the lock is released.
	const entry_ref* match = FindIndexMatch(search.String());
	if (match == nullptr)
		return B_DISPATCH_MESSAGE;

	// What was typed stays as typed, in its own case; the offer adds the
	// rest of the name. Letters match byte for byte, whatever their case,
	// so the name is at least as long as the search text.
	BString offer(search);
	offer += match->name + search.Length();
	// Queued on the window's own thread, so the window shows the offer
	// after the text view has taken this key.
	fBox->AwaitCompletion(offer.String(), search.Length());
	BMessage completion(M_SHOW_COMPLETION);
	completion.AddInt32("start", search.Length());
	completion.AddString("string", offer);
	const BMessenger window(fBox->Window());
	// An offer that cannot be delivered leaves the typed text as it is.
	window.SendMessage(&completion, static_cast<BHandler*>(nullptr), B_INFINITE_TIMEOUT);
	return B_DISPATCH_MESSAGE;
}

// The typed part is the text before a selected tail, which is the offer
// being shown; the offer is shown at once, since no key of the text view's
// comes between. The key never moves the focus.
filter_result ExeBoxFilter::StepThroughMatches(bool backward)
{
	BTextView* textView = fBox->TextView();
	int32 start = 0;
	int32 end = 0;
	textView->GetSelection(&start, &end);
	if (end != textView->TextLength())
		return B_SKIP_MESSAGE;
	BString shown(fBox->Text(), start);
	const entry_ref* match = FindNextMatch(shown.String(), fBox->Text(), backward);
	if (match == nullptr)
		return B_SKIP_MESSAGE;
	shown += match->name + start;
	fBox->ShowName(shown.String(), start);
	return B_SKIP_MESSAGE;
}
