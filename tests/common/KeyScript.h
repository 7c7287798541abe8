#pragma once

// Key scripts: the keys a test sends to a window on the headless display,
// written as a list of Type("text") and Press(B_KEY, modifiers), and the
// two ways of sending them: all at once, as keys come faster than the
// window handles them, or as a person types, each character handled before
// the next. Used from the test's thread.

#include <string>
#include <vector>

#include "HeadlessDisplay.h"

// One key press as the display sends it: typed text (with modifiers), or a
// special key or shortcut.
struct Key {
	const char* text;
	int32 rawChar;
	uint32 modifiers;
};

constexpr Key Type(const char* text, uint32 modifiers = 0)
{
	return Key{text, 0, modifiers};
}

constexpr Key Press(int32 rawChar, uint32 modifiers = 0)
{
	return Key{nullptr, rawChar, modifiers};
}

inline status_t SendKey(HeadlessDisplay& display, display_window_id id, const Key& key)
{
	if (key.text != nullptr)
		return display.TypeText(id, key.text, key.modifiers);
	return display.PressKey(id, key.rawChar, key.modifiers);
}

// Queues every key, each text whole, then waits until the window has
// handled them all.
inline status_t SendKeys(
	HeadlessDisplay& display, display_window_id id, const std::vector<Key>& keys)
{
	for (const Key& key : keys) {
		if (status_t result = SendKey(display, id, key); result != B_OK)
			return result;
	}
	return display.WaitForIdle(id);
}

// Sends one character or special key at a time, each handled with what it
// brought (an offer, a message) before the next goes.
inline status_t TypeKeys(
	HeadlessDisplay& display, display_window_id id, const std::vector<Key>& keys)
{
	for (const Key& key : keys) {
		if (key.text == nullptr) {
			if (status_t result = SendKey(display, id, key); result != B_OK)
				return result;
			if (status_t result = display.WaitForIdle(id); result != B_OK)
				return result;
			continue;
		}
		for (const char* next = key.text; *next != '\0';) {
			size_t length = 1;
			while ((next[length] & 0xC0) == 0x80)
				length++;
			const std::string character(next, length);
			if (status_t result = display.TypeText(id, character.c_str(), key.modifiers);
				result != B_OK)
				return result;
			if (status_t result = display.WaitForIdle(id); result != B_OK)
				return result;
			next += length;
		}
	}
	return B_OK;
}
