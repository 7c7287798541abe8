#pragma once

// KeyQueue: the keys an input method has been handed and not yet answered,
// so that what it gives back reaches the window in the order typed. A key
// the method hands back is decoded as usual, but only once every key typed
// before it has been answered; text the method commits, keys it forwards
// and its composition are delivered as they arrive, which is before the
// result of every key not yet answered, the key that caused them included.
//
// A method that does not answer a key within the patience loses it: that
// key and every one waiting behind it are decoded as if no method ran,
// and so is every new key until the method has caught up (the caller asks
// it to reset and calls Recovered at the answer). Meanwhile whatever it
// sends is dropped, and late answers are ignored: it saw the keys, but the
// window already has them.
//
// Used on the display's thread only; knows nothing of the method's
// protocol.

#include <cstdint>
#include <deque>
#include <functional>

#include <xcb/xcb.h>

#include "OS.h"

class KeyQueue {
public:
	using Decode = std::function<void(const xcb_key_press_event_t& event)>;

	static constexpr bigtime_t kPatience = 100000;

	explicit KeyQueue(Decode decode) : fDecode(std::move(decode)) {}

	// A new key: its serial, to be handed to the method with it, or 0 when
	// the method is stalled and the key was decoded at once.
	uint64_t Push(const xcb_key_press_event_t& event, bigtime_t now);
	// The method's answer for a key: true when it took the key.
	void Answer(uint64_t serial, bool taken);
	// Something the method sent of its own: delivered now, or dropped
	// while the method is stalled.
	void Signal(const std::function<void()>& deliver);
	// Gives up on the keys when the first has waited past the patience;
	// true when the method has just been found stalled.
	bool Expire(bigtime_t now);
	void Recovered() { fStalled = false; }

	bool Stalled() const { return fStalled; }
	bool Empty() const { return fKeys.empty(); }
	// When Expire is next due; B_INFINITE_TIMEOUT with no key waiting.
	bigtime_t Due() const;

private:
	struct Key {
		xcb_key_press_event_t event;
		uint64_t serial;
		bigtime_t due;
		bool answered;
		bool taken;
	};

	void Flush();

	Decode fDecode;
	std::deque<Key> fKeys;
	uint64_t fNextSerial = 1;
	bool fStalled = false;
};
