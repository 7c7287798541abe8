/*
 * Turns an X error into one line of text and prints it the first time its kind is met; the set of
 * kinds already said decides.
 */
#include "XErrorLog.h"

#include <cerrno>

namespace {

// The core protocol's errors, by code; an extension's have codes past them.
const char* const kCoreErrors[] = {nullptr, "BadRequest", "BadValue", "BadWindow", "BadPixmap",
	"BadAtom", "BadCursor", "BadFont", "BadMatch", "BadDrawable", "BadAccess", "BadAlloc",
	"BadColor", "BadGC", "BadIDChoice", "BadName", "BadLength", "BadImplementation"};

} // namespace

std::string XErrorLog::Describe(const xcb_generic_error_t& error)
{
	const size_t count = sizeof(kCoreErrors) / sizeof(kCoreErrors[0]);
	const uint8_t code = error.error_code;
	// Code 0 and codes past the table are given as a bare number, so the table's null entry never
	// reaches std::string.
	const std::string name = code > 0 && code < count
		? std::string(kCoreErrors[code]) + " (" + std::to_string(code) + ")"
		: std::to_string(code);
	char line[160];
	snprintf(line, sizeof(line), "X error %s from request %u.%u on 0x%x", name.c_str(),
		unsigned(error.major_code), unsigned(error.minor_code), unsigned(error.resource_id));
	return line;
}

bool XErrorLog::Report(const xcb_generic_error_t& error)
{
	// The insertion is itself the test: it fails for a kind already in the set.
	if (!fSaid.emplace(error.error_code, error.major_code, error.minor_code).second)
		return false;
	fprintf(fOut, "%s: %s\n", program_invocation_short_name, Describe(error).c_str());
	fflush(fOut);
	return true;
}
