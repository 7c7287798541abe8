/*
 * Writes and checks the "class" field that tells which classes an archive stands for.
 */
#include "Archivable.h"

#include <cstring>

#include "Message.h"

BArchivable::BArchivable(BMessage*) {}

status_t BArchivable::Archive(BMessage* into, bool) const
{
	if (into == nullptr)
		return B_BAD_VALUE;
	return into->AddString("class", "BArchivable");
}

BArchivable* BArchivable::Instantiate(BMessage*)
{
	return nullptr;
}

bool validate_instantiation(BMessage* from, const char* className)
{
	if (from == nullptr || className == nullptr)
		return false;
	const char* name;
	// Every item is tried, since a base's name stands beside those of its subclasses.
	for (int32 i = 0; from->FindString("class", i, &name) == B_OK; i++) {
		if (strcmp(name, className) == 0)
			return true;
	}
	return false;
}
