#pragma once

// XErrorLog: the X errors that the display's requests met, each said on
// standard error with the request that caused it (its major and minor
// opcode and the resource it named), once per kind: a request that fails
// on every frame or every key says so once, not in a flood. A kind is the
// error's code with the request's opcodes. Owned by the X11 display, used
// on its owner thread.

#include <cstdio>
#include <set>
#include <string>
#include <tuple>

#include <xcb/xcb.h>

class XErrorLog {
public:
	explicit XErrorLog(FILE* out = stderr) : fOut(out) {}

	// Says it unless an error of its kind was said before; true when said.
	bool Report(const xcb_generic_error_t& error);

	// "X error BadWindow (3) from request 18.0 on 0x400005", as said; an
	// extension's error by its number alone.
	static std::string Describe(const xcb_generic_error_t& error);

private:
	FILE* fOut;
	std::set<std::tuple<uint8_t, uint8_t, uint16_t>> fSaid;
};
