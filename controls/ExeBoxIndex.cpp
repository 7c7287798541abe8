#include "ExeBoxIndex.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <utility>

#include <CommandPath.h>
#include <Entry.h>
#include <File.h>
#include <Message.h>
#include <Node.h>
#include <Path.h>
#include <String.h>

IndexList* sPathData = nullptr;
BLocker sPathDataLock;
thread_id sThreadID = -1;

const char* const kIndexSettingsPath = "/boot/home/config/settings/Ombrel";

// The same answer as BString(name).IFindFirst(prefix) == 0, without
// building a string.
bool NameBeginsWith(const char* name, const char* prefix)
{
	for (; *prefix != '\0'; name++, prefix++) {
		if (FoldAscii(*name) != FoldAscii(*prefix))
			return false;
	}
	return true;
}

entry_ref* FindIndexMatch(const char* text)
{
	if (text == nullptr || text[0] == '\0')
		return nullptr;

	// The whole index is walked unless an entry named exactly so comes up:
	// a name in other case, or a longer one, may stand before the name.
	entry_ref* named = nullptr;
	entry_ref* begins = nullptr;
	const size_t length = strlen(text);
	const char first = FoldAscii(text[0]);
	BAutolock lock(sPathDataLock);
	for (int32 i = 0; i < sPathData->CountItems(); i++) {
		entry_ref* entry = sPathData->ItemAt(i);
		if (entry->name == nullptr || FoldAscii(entry->name[0]) != first
			|| !NameBeginsWith(entry->name, text)) {
			continue;
		}
		if (entry->name[length] != '\0') {
			if (begins == nullptr)
				begins = entry;
			continue;
		}
		if (strcmp(entry->name, text) == 0) {
			named = entry;
			break;
		}
		if (named == nullptr)
			named = entry;
	}
	return named != nullptr ? named : begins;
}

entry_ref* FindWholeNameMatch(const char* text)
{
	if (text == nullptr || text[0] == '\0')
		return nullptr;

	entry_ref* match = nullptr;
	size_t matchLength = 0;
	bool matchInCase = false;
	const char first = FoldAscii(text[0]);
	BAutolock lock(sPathDataLock);
	for (int32 i = 0; i < sPathData->CountItems(); i++) {
		entry_ref* entry = sPathData->ItemAt(i);
		if (entry->name == nullptr || FoldAscii(entry->name[0]) != first)
			continue;
		const size_t length = strlen(entry->name);
		if (length < matchLength || !NameBeginsWith(text, entry->name))
			continue;
		if (text[length] != ' ' && text[length] != '\0')
			continue;
		const bool inCase = strncmp(text, entry->name, length) == 0;
		if (length > matchLength || (inCase && !matchInCase)) {
			match = entry;
			matchLength = length;
			matchInCase = inCase;
		}
	}
	return match;
}

entry_ref* FindLaunchMatch(const char* word)
{
	// The match begins with the word, so it is named so when it is no longer.
	entry_ref* match = FindIndexMatch(word);
	if (match == nullptr || strlen(match->name) == strlen(word))
		return match;
	return shell_finds_command(word) ? nullptr : match;
}

int CompareRefs(const entry_ref* a, const entry_ref* b)
{
	if (a == nullptr)
		return -1;
	if (b == nullptr)
		return 1;
	if (a->name == nullptr || b->name == nullptr)
		return (a->name != nullptr) - (b->name != nullptr);
	return strcmp(a->name, b->name);
}

void PrintList(const char* label)
{
	BAutolock lock(sPathDataLock);
	int32 count = sPathData != nullptr ? sPathData->CountItems() : 0;
	printf("Count: %i\nsPathData (%s) :\n", (int)count, label != nullptr ? label : "");
	for (int32 i = 0; i < count; i += 3) {
		for (int32 j = i; j < i + 3 && j < count; j++) {
			const char* name = sPathData->ItemAt(j)->name;
			printf("%i: %-13.13s\t", (int)j, name != nullptr ? name : "<no name>");
		}
		printf("\n");
	}
}

bool LoadIndexSettings()
{
	// Only the references are read, each straight into the entry the index
	// keeps, and any other field is passed over unread: the load costs what
	// the index holds, not what the file claims. They are read aside, so
	// that a file damaged after its first references gives none. A file
	// that is missing or cannot be opened fails the read, as a damaged one
	// does: one open, no look beforehand.
	BFile file(kIndexSettingsPath, B_READ_ONLY);
	IndexList loaded;
	status_t status = BMessage::ReadRefs(
		&file, "refs",
		[&loaded](int32 device, int64 directory, const char* name, size_t nameLength) {
			return loaded.AddItem(device, directory, name, nameLength);
		},
		[&loaded](size_t count) {
			loaded.Reserve(count);
		});
	if (status != B_OK)
		return false;
	sPathData->AddItems(std::move(loaded));
	return true;
}

// The file that the settings path names: the path itself, or the target of
// a link standing there, so that a settings file kept as a link stays one.
// Only a regular file (or nothing) may be replaced. Where nothing stands,
// perhaps not even the settings directory, there is nothing to follow: the
// save makes what is missing.
static status_t SettingsTarget(std::string* target)
{
	BEntry entry(kIndexSettingsPath, true);
	BPath path;
	status_t status = entry.InitCheck() == B_OK ? entry.GetPath(&path) : entry.InitCheck();
	if (status != B_OK) {
		if (BEntry(kIndexSettingsPath, false).Exists())
			return status;
		*target = kIndexSettingsPath;
		return B_OK;
	}
	*target = path.Path();
	struct stat st;
	BNode node(path.Path());
	if (node.InitCheck() == B_OK && node.GetStat(&st) == B_OK && !S_ISREG(st.st_mode))
		return B_BAD_TYPE;
	return B_OK;
}

status_t SaveIndexSettings()
{
	std::string target;
	status_t status = SettingsTarget(&target);
	if (status != B_OK)
		return status;
	// The index is streamed to the file, so that the save costs one block
	// of memory however many programs it holds. It is read without
	// sPathDataLock: the index thread, which saves, is the only one that
	// changes the index while it runs (the first-run build is over before
	// there is one), and the window's thread, which only reads, must not
	// wait out a file write under that lock while the user types. A
	// reference the format cannot hold (a name too long, or with a slash)
	// is left out, so that the rest is still saved.
	return BFile::Replace(target.c_str(), [](BFile* file) {
		return BMessage::WriteRefs(file, "refs", sPathData->CountItems(), [](int32 index) {
			return sPathData->ItemAt(index);
		});
	});
}
