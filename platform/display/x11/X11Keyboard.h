#pragma once

// X11Keyboard: turns the X server's key events into the platform's key
// messages with xkbcommon: the keymap of the core keyboard (read again when
// the layout changes), each event's own modifiers and layout, and, once
// LoadCompose has run, the locale's Compose table for dead keys and the
// Compose key. Owned by the X11 display and used on its thread only.
//
// Loading the keymap costs round trips and the Compose table a few
// milliseconds of parsing, so neither happens before the first frame: the
// keymap loads when the display asks for it after the first frame, or at
// the first key if one comes sooner; the Compose table only after the
// first frame, keys before it being decoded without it.

#include <string>

#include <xcb/xcb.h>

#include "SupportDefs.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

class X11Keyboard {
public:
	// What one key press gives: the UTF-8 of the character typed, or the
	// one byte of a special key, as Display::KeyDownMessage takes them;
	// "raw_char" is the first of those bytes either way.
	struct Key {
		std::string bytes;
		uint32 modifiers = 0;
	};

	X11Keyboard() = default;
	~X11Keyboard();
	X11Keyboard(const X11Keyboard&) = delete;
	X11Keyboard& operator=(const X11Keyboard&) = delete;

	// Sets up the XKB extension, reads the keymap and asks for the events
	// of layout changes. B_ERROR when the server has no XKB.
	status_t Load(xcb_connection_t* connection);
	bool IsLoaded() const { return fKeymap != nullptr; }
	void LoadCompose();

	// The first event code of the XKB extension, 0 before Load.
	uint8 EventBase() const { return fEventBase; }
	// An XKB event: a new keymap is read when the layout changed.
	void HandleXkbEvent(const xcb_generic_event_t* event);

	// A key press or release. False when it gives nothing to send (a
	// release, a modifier, a dead key waiting for the next).
	bool Translate(const xcb_key_press_event_t& event, Key* key);
	// The keysym a key event gives with its own modifiers and layout, as an
	// input method is told it; 0 before Load.
	uint32 Keysym(const xcb_key_press_event_t& event);

	// The modifiers of a key or mouse event's state, with the sides of
	// the modifier keys held.
	uint32 Modifiers(uint16 state);

private:
	void ReadKeymap();
	void UpdateState(uint16 state);
	void NoteSide(uint32 keysym, bool pressed);

	xcb_connection_t* fConnection = nullptr;
	int32 fDevice = -1;
	uint8 fEventBase = 0;
	xkb_context* fContext = nullptr;
	xkb_keymap* fKeymap = nullptr;
	xkb_state* fState = nullptr;
	xkb_compose_table* fComposeTable = nullptr;
	xkb_compose_state* fCompose = nullptr;
	// The left and right modifier keys held, as B_LEFT_SHIFT_KEY etc.
	uint32 fSides = 0;
};
