#pragma once

// WaitFor: the tests' one way to wait for something that another thread or
// process does. It asks `condition` every `interval` until it holds or
// `timeout` has passed, and gives whether it held, for the test to assert:
// a wait is bounded and its outcome is evidence, never a sleep that hopes
// the work is done. The condition is asked once more after the time is up,
// so a slow machine fails only when the condition really never held.

#include <chrono>
#include <thread>

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10),
	std::chrono::milliseconds interval = std::chrono::milliseconds(10))
{
	const auto deadline = std::chrono::steady_clock::now() + timeout;
	for (;;) {
		if (condition())
			return true;
		if (std::chrono::steady_clock::now() >= deadline)
			return false;
		std::this_thread::sleep_for(interval);
	}
}
