#pragma once

// Ownership of what XCB hands out: replies and events are malloc'd blocks
// that the caller frees, held here in unique_ptrs so that every early
// return frees them.

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

struct XFree {
	void operator()(void* block) const { free(block); }
};

template <typename T>
using XPtr = std::unique_ptr<T, XFree>;

using XEvent = XPtr<xcb_generic_event_t>;
