/*
 * Resolves the sd-bus functions by name at run time into one static table.
 */
#include "SdBus.h"

#include <dlfcn.h>

namespace {

SdBus* Load()
{
	// Never closed: sd-bus keeps per-thread state that lives with the
	// process.
	void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
	if (library == nullptr)
		return nullptr;
	static SdBus sTable;
	bool complete = true;
// decltype only takes the declared type, so this adds no link dependency on libsystemd.
#define SD_BUS_FIND(name)                                                                          \
	sTable.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                      \
	complete = complete && sTable.name != nullptr;
	SD_BUS_FUNCTIONS(SD_BUS_FIND)
#undef SD_BUS_FIND
	return complete ? &sTable : nullptr;
}

} // namespace

const SdBus* SdBus::Get()
{
	// Initialized once even if threads race here; a failed load stays null and is not retried.
	static const SdBus* const sLoaded = Load();
	return sLoaded;
}
