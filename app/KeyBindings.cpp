#include "KeyBindings.h"

const KeyBinding* FindKeyBinding(int32 key, uint32 modifiers)
{
	const uint32 held = modifiers & kBindingModifiers;
	for (const KeyBinding& binding : kKeyBindings) {
		if (binding.key == key && binding.modifiers == held)
			return &binding;
	}
	return nullptr;
}
