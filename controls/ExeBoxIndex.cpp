#include "ExeBoxIndex.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <CommandPath.h>
#include <Entry.h>
#include <File.h>
#include <Message.h>
#include <Node.h>
#include <Path.h>
#include <String.h>

BObjectList<entry_ref>* sPathData = nullptr;
BLocker sPathDataLock;
thread_id sThreadID = -1;

const char* const kIndexSettingsPath = "/boot/home/config/settings/Ombrel";

static inline char FoldAscii(char c)
{
	return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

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
	sPathDataLock.Lock();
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
	sPathDataLock.Unlock();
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
	sPathDataLock.Lock();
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
	sPathDataLock.Unlock();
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
	sPathDataLock.Lock();
	int32 count = sPathData != nullptr ? sPathData->CountItems() : 0;
	printf("Count: %i\nsPathData (%s) :\n", (int)count, label != nullptr ? label : "");
	for (int32 i = 0; i < count; i += 3) {
		for (int32 j = i; j < i + 3 && j < count; j++) {
			const char* name = sPathData->ItemAt(j)->name;
			printf("%i: %-13.13s\t", (int)j, name != nullptr ? name : "<no name>");
		}
		printf("\n");
	}
	sPathDataLock.Unlock();
}

bool LoadIndexSettings()
{
	BEntry entry(kIndexSettingsPath, false);
	if (!entry.Exists())
		return false;

	BFile file(kIndexSettingsPath, B_READ_ONLY);
	BMessage settings;
	if (settings.Unflatten(&file) != B_OK)
		return false;

	// Each item is read straight into the entry that the index keeps.
	for (int32 i = 0;; i++) {
		std::unique_ptr<entry_ref> entry(new entry_ref);
		if (settings.FindRef("refs", i, entry.get()) != B_OK)
			break;
		sPathData->AddItem(entry.release());
	}
	return true;
}

// The file that the settings path names: the path itself, or the target of
// a link standing there, so that a settings file kept as a link stays one.
// Only a regular file (or nothing) may be replaced.
static status_t SettingsTarget(BPath* target)
{
	BEntry entry(kIndexSettingsPath, true);
	status_t status = entry.InitCheck() == B_OK ? entry.GetPath(target) : entry.InitCheck();
	if (status != B_OK)
		return status;
	struct stat st;
	BNode node(target->Path());
	if (node.InitCheck() == B_OK && node.GetStat(&st) == B_OK && !S_ISREG(st.st_mode))
		return B_BAD_TYPE;
	return B_OK;
}

status_t SaveIndexSettings()
{
	BMessage settings;
	sPathDataLock.Lock();
	for (int32 i = 0; i < sPathData->CountItems(); i++)
		settings.AddRef("refs", sPathData->ItemAt(i));
	sPathDataLock.Unlock();

	BPath target;
	status_t status = SettingsTarget(&target);
	if (status != B_OK)
		return status;

	// One save at a time runs in a process, so the process id keeps
	// instances that save at once apart.
	char suffix[32];
	snprintf(suffix, sizeof(suffix), ".%d.tmp", (int)getpid());
	BString temporary(target.Path());
	temporary.Append(suffix);
	BFile file(temporary.String(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
	status = file.InitCheck();
	if (status != B_OK)
		return status;
	status = settings.Flatten(&file);
	if (status == B_OK)
		status = file.Sync();
	file.Unset();
	BEntry written(temporary.String(), false);
	if (status == B_OK)
		status = written.Rename(target.Path(), true);
	if (status != B_OK)
		written.Remove();
	return status;
}
