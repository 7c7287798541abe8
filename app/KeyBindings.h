#pragma once

// The keys this program binds in the command field beyond typing and
// editing: one table, the one place where a new binding goes. The run
// window reads it in one place, its DispatchMessage, for each key aimed at
// the field. That comes after the window's common filters, in their fixed
// order (the Escape filter, added when the window is built, then the
// field's completion filter, added when the field is attached), and before
// the window's own keys (Enter for the default button, Tab between views)
// and the text view's editing rules (LineEditor: typing, the arrows, Home,
// End, Backspace, Delete, Shift to select, the clipboard shortcuts), which
// see only the keys the table leaves. A binding is a row here, a case in
// RunWindow::RunKeyCommand and a row in the README's key table; a test
// holds the three together. Constant data, read on the window's thread.

#include <InterfaceDefs.h>

enum class KeyCommand {
	// Up and Down: the history's older or newer line.
	kOlderLine,
	kNewerLine,
	// Tab and Shift+Tab: the next or previous program name that begins
	// with the typed part.
	kNextName,
	kPreviousName,
	// Ctrl+Enter: the line, run in a terminal.
	kRunInTerminal,
};

struct KeyBinding {
	// The key's "raw_char" (a special key's code, or a character's first
	// byte) and exactly the modifiers of kBindingModifiers that are held.
	int32 key;
	uint32 modifiers;
	KeyCommand command;
	// As the README's key table names it.
	const char* name;
};

// The modifiers that tell one binding from another; the lock keys and Menu
// do not count, as for the Escape filter. Host Ctrl is B_COMMAND_KEY.
inline constexpr uint32 kBindingModifiers
	= B_SHIFT_KEY | B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY;

// clang-format off
inline constexpr KeyBinding kKeyBindings[] = {
	{B_UP_ARROW,   0,             KeyCommand::kOlderLine,     "Up"},
	{B_DOWN_ARROW, 0,             KeyCommand::kNewerLine,     "Down"},
	{B_TAB,        0,             KeyCommand::kNextName,      "Tab"},
	{B_TAB,        B_SHIFT_KEY,   KeyCommand::kPreviousName,  "Shift+Tab"},
	{B_ENTER,      B_COMMAND_KEY, KeyCommand::kRunInTerminal, "Ctrl+Enter"},
};
// clang-format on

// The binding of a key with these modifiers held, or null.
const KeyBinding* FindKeyBinding(int32 key, uint32 modifiers);
