#include "KeyBindings.h"

#include <cctype>

const KeyBinding* FindKeyBinding(uint32 what, int32 input, uint32 modifiers)
{
	const int32 key
		= what == B_KEY_DOWN && input >= 0 && input < 0x80 ? std::tolower(input) : input;
	for (const KeyBinding& binding : kKeyBindings) {
		if (binding.what != what || (modifiers & binding.counted) != binding.modifiers)
			continue;
		if (what == B_MOUSE_DOWN ? (input & binding.input) != 0 : key == binding.input)
			return &binding;
	}
	return nullptr;
}
