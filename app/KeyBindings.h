#pragma once

// The keys and mouse buttons this program binds in the command field
// beyond typing and the text view's editing rules: one table, the one place
// where a new binding goes. The run window reads it in one place, its
// DispatchMessage, for each key aimed at the field and each press on it.
// That comes after the window's common filters, in their fixed order (the
// Escape filter, added when the window is built, then the field's
// completion filter, added when the field is attached), and before the
// window's own handling (Enter for the default button, Tab between views,
// a press sent to the view under the pointer) and the text view's editing
// rules (LineEditor: typing, the arrows, Home, End, Backspace, Delete,
// Shift to select; a click, a drag, a double click), which see only what
// the table leaves. The clipboard and the primary selection are bindings
// here that call the text view's operations. A binding is a row here, a
// case in RunWindow::RunKeyCommand and a row in the README's key table; a
// test holds the three together. Constant data, read on the window's
// thread.

#include <AppDefs.h>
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
	// Ctrl+A: the whole line selected, as the user's primary selection.
	kSelectAll,
	// Ctrl+C, Ctrl+X, and Ctrl+V or Shift+Insert: the clipboard.
	kCopy,
	kCut,
	kPaste,
	// The middle button: the primary selection, pasted where it is pressed.
	kPastePrimary,
};

struct KeyBinding {
	// B_KEY_DOWN for a key, B_MOUSE_DOWN for a mouse button.
	uint32 what;
	// A key's "raw_char" (a special key's code, or a character's first
	// byte; a letter in either case, as Shift or Caps Lock leave it), or
	// a mouse button, which counts as long as it is held ("buttons").
	int32 input;
	// Exactly the modifiers held, of those in `counted`: the others do not
	// tell this binding from another.
	uint32 modifiers;
	uint32 counted;
	KeyCommand command;
	// As the README's key table names it.
	const char* name;
};

// The modifiers that tell most bindings apart; the lock keys and Menu
// never count, as for the Escape filter. Host Ctrl is B_COMMAND_KEY.
inline constexpr uint32 kBindingModifiers
	= B_SHIFT_KEY | B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY;

// The clipboard's letters take Ctrl with any other modifier held (Ctrl+
// Shift+V pastes too), and the middle button pastes whatever is held.
// clang-format off
inline constexpr KeyBinding kKeyBindings[] = {
	{B_KEY_DOWN,   B_UP_ARROW,              0,             kBindingModifiers, KeyCommand::kOlderLine,     "Up"},
	{B_KEY_DOWN,   B_DOWN_ARROW,            0,             kBindingModifiers, KeyCommand::kNewerLine,     "Down"},
	{B_KEY_DOWN,   B_TAB,                   0,             kBindingModifiers, KeyCommand::kNextName,      "Tab"},
	{B_KEY_DOWN,   B_TAB,                   B_SHIFT_KEY,   kBindingModifiers, KeyCommand::kPreviousName,  "Shift+Tab"},
	{B_KEY_DOWN,   B_ENTER,                 B_COMMAND_KEY, kBindingModifiers, KeyCommand::kRunInTerminal, "Ctrl+Enter"},
	{B_KEY_DOWN,   'a',                     B_COMMAND_KEY, B_COMMAND_KEY,     KeyCommand::kSelectAll,     "Ctrl+A"},
	{B_KEY_DOWN,   'c',                     B_COMMAND_KEY, B_COMMAND_KEY,     KeyCommand::kCopy,          "Ctrl+C"},
	{B_KEY_DOWN,   'x',                     B_COMMAND_KEY, B_COMMAND_KEY,     KeyCommand::kCut,           "Ctrl+X"},
	{B_KEY_DOWN,   'v',                     B_COMMAND_KEY, B_COMMAND_KEY,     KeyCommand::kPaste,         "Ctrl+V"},
	{B_KEY_DOWN,   B_INSERT,                B_SHIFT_KEY,   kBindingModifiers, KeyCommand::kPaste,         "Shift+Insert"},
	{B_MOUSE_DOWN, B_TERTIARY_MOUSE_BUTTON, 0,             0,                 KeyCommand::kPastePrimary,  "Middle click"},
};
// clang-format on

// The binding of a message's key ("raw_char", B_KEY_DOWN) or held buttons
// ("buttons", B_MOUSE_DOWN) with these modifiers held, or null.
const KeyBinding* FindKeyBinding(uint32 what, int32 input, uint32 modifiers);
