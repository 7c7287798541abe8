#pragma once

#include "SupportDefs.h"

class BMessage;

// BArchivable: the base of objects that can be stored in a message and
// built again from one. Each class in the chain adds its own name to the
// archive's "class" field, base first, so that validate_instantiation can
// tell whether an archive is of a class. Holds no state; the archive
// message belongs to the caller.
class BArchivable {
public:
	BArchivable() = default;
	// The base keeps nothing from the archive.
	explicit BArchivable(BMessage* from);
	virtual ~BArchivable() = default;

	// Adds "BArchivable" to "class"; a subclass calls this first, then adds
	// its own fields and class name. deep asks for children to be archived
	// too, for classes that have any.
	virtual status_t Archive(BMessage* into, bool deep = true) const;
	// The base cannot be built from an archive: always null.
	static BArchivable* Instantiate(BMessage* from);
};

// Whether any item of the archive's "class" field is className; false for
// a null archive or name, or an archive without "class".
bool validate_instantiation(BMessage* from, const char* className);
