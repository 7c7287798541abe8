#pragma once

#include "SupportDefs.h"

// BAppEventSource: where the application's main thread gets events from
// outside the kit (the display), as the interface kit plugs it in with
// BApplication::SetEventSource. Owned by whoever made it, and it must
// outlive the application's Run().
//
// WaitForEvents runs on the main thread only: it turns outside events into
// messages posted to loopers, and returns once it has handled some, when
// woken, or at the timeout (microseconds; B_INFINITE_TIMEOUT for none).
// Wake may be called from any thread, also while holding the kit's
// internal locks, so it must not block; a Wake that comes while no
// WaitForEvents runs makes the next one return at once.
class BAppEventSource {
public:
	virtual ~BAppEventSource() = default;

	virtual void WaitForEvents(bigtime_t timeout) = 0;
	virtual void Wake() = 0;
};
