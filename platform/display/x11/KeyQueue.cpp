/*
 * Answers may come in any order: Push appends a key, Answer marks it, and Flush releases only the
 * answered run at the front, until Expire empties the queue and stalls it.
 */
#include "KeyQueue.h"

uint64_t KeyQueue::Push(const xcb_key_press_event_t& event, bigtime_t now)
{
	if (fStalled) {
		fDecode(event);
		return 0;
	}
	const uint64_t serial = fNextSerial++;
	fKeys.push_back({event, serial, now + kPatience, false, false});
	return serial;
}

void KeyQueue::Answer(uint64_t serial, bool taken)
{
	for (Key& key : fKeys) {
		if (key.serial == serial) {
			key.answered = true;
			key.taken = taken;
			break;
		}
	}
	Flush();
}

void KeyQueue::Signal(const std::function<void()>& deliver)
{
	if (!fStalled)
		deliver();
}

bool KeyQueue::Expire(bigtime_t now)
{
	if (fKeys.empty() || fKeys.front().due > now)
		return false;
	// One key unanswered in time says the method is not there: the keys
	// behind it would each wait as long.
	while (!fKeys.empty()) {
		const Key key = fKeys.front();
		fKeys.pop_front();
		// With key 1 unanswered, 2 taken and 3 handed back, 1 and 3 are decoded and 2 is dropped.
		if (!key.answered || !key.taken)
			fDecode(key.event);
	}
	fStalled = true;
	return true;
}

bigtime_t KeyQueue::Due() const
{
	return fKeys.empty() ? B_INFINITE_TIMEOUT : fKeys.front().due;
}

void KeyQueue::Flush()
{
	while (!fKeys.empty() && fKeys.front().answered) {
		const Key key = fKeys.front();
		// Removed before decoding, so a call back into the queue cannot meet this key again.
		fKeys.pop_front();
		if (!key.taken)
			fDecode(key.event);
	}
}
