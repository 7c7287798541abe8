#pragma once

#include <thread>

#include "OS.h"

namespace BPrivate {

// Spins for a few microseconds until done() holds, and tells whether it
// did. A looper usually answers faster than the scheduler wakes a thread
// that went to sleep, so a short spin before sleeping halves a message's
// round trip; on a single core it would only steal the other side's time.
template <class Predicate>
bool spin_until(Predicate done)
{
	static const bool kWorthIt = std::thread::hardware_concurrency() > 1;
	const bigtime_t kSpinTime = 20;
	if (!kWorthIt)
		return done();
	bigtime_t end = system_time() + kSpinTime;
	for (int32 round = 1;; round++) {
		if (done())
			return true;
		if (round % 64 == 0 && system_time() >= end)
			return false;
#if defined(__x86_64__) || defined(__i386__)
		__builtin_ia32_pause();
#endif
	}
}

} // namespace BPrivate
