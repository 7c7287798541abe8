#include "X11Keyboard.h"

#include <cstdlib>

#include "XkbProtocol.h"
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>

#include "KeyCodes.h"

namespace {

struct SpecialKey {
	uint32 keysym;
	int32 code;
};

// With Num Lock off the keypad's keys give their cursor keysyms, which
// are here too.
const SpecialKey kSpecialKeys[] = {
	{XKB_KEY_BackSpace, B_BACKSPACE},
	{XKB_KEY_Tab, B_TAB},
	{XKB_KEY_ISO_Left_Tab, B_TAB},
	{XKB_KEY_KP_Tab, B_TAB},
	{XKB_KEY_Return, B_ENTER},
	{XKB_KEY_KP_Enter, B_ENTER},
	{XKB_KEY_Escape, B_ESCAPE},
	{XKB_KEY_Left, B_LEFT_ARROW},
	{XKB_KEY_Right, B_RIGHT_ARROW},
	{XKB_KEY_Up, B_UP_ARROW},
	{XKB_KEY_Down, B_DOWN_ARROW},
	{XKB_KEY_Delete, B_DELETE},
	{XKB_KEY_Insert, B_INSERT},
	{XKB_KEY_Home, B_HOME},
	{XKB_KEY_End, B_END},
	{XKB_KEY_Prior, B_PAGE_UP},
	{XKB_KEY_Next, B_PAGE_DOWN},
	{XKB_KEY_KP_Left, B_LEFT_ARROW},
	{XKB_KEY_KP_Right, B_RIGHT_ARROW},
	{XKB_KEY_KP_Up, B_UP_ARROW},
	{XKB_KEY_KP_Down, B_DOWN_ARROW},
	{XKB_KEY_KP_Delete, B_DELETE},
	{XKB_KEY_KP_Insert, B_INSERT},
	{XKB_KEY_KP_Home, B_HOME},
	{XKB_KEY_KP_End, B_END},
	{XKB_KEY_KP_Prior, B_PAGE_UP},
	{XKB_KEY_KP_Next, B_PAGE_DOWN},
};

const SpecialKey kSideKeys[] = {
	{XKB_KEY_Shift_L, B_LEFT_SHIFT_KEY},
	{XKB_KEY_Shift_R, B_RIGHT_SHIFT_KEY},
	{XKB_KEY_Control_L, B_LEFT_COMMAND_KEY},
	{XKB_KEY_Control_R, B_RIGHT_COMMAND_KEY},
	{XKB_KEY_Alt_L, B_LEFT_OPTION_KEY},
	{XKB_KEY_Alt_R, B_RIGHT_OPTION_KEY},
};

int32 SpecialKeyCode(uint32 keysym)
{
	for (const SpecialKey& key : kSpecialKeys) {
		if (key.keysym == keysym)
			return key.code;
	}
	if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
		return B_FUNCTION_KEY;
	return 0;
}

// The locale whose Compose table applies, as the C library would pick it.
const char* ComposeLocale()
{
	for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
		const char* value = getenv(name);
		if (value != nullptr && value[0] != '\0')
			return value;
	}
	return "C";
}

} // namespace

X11Keyboard::~X11Keyboard()
{
	xkb_compose_state_unref(fCompose);
	xkb_compose_table_unref(fComposeTable);
	xkb_state_unref(fState);
	xkb_keymap_unref(fKeymap);
	xkb_context_unref(fContext);
}

status_t X11Keyboard::Load(xcb_connection_t* connection)
{
	// Set up once: after a keymap that could not be read, only the keymap
	// is asked for again.
	if (fContext == nullptr) {
		fConnection = connection;
		if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
				XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr,
				nullptr, &fEventBase, nullptr))
			return B_ERROR;
		fDevice = xkb_x11_get_core_keyboard_device_id(connection);
		if (fDevice < 0)
			return B_ERROR;
		fContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
		if (fContext == nullptr)
			return B_ERROR;
		// The library's own error lines are not for the user: a keymap
		// that cannot be read is asked for again at the next key, and a
		// server that went away is said, once, by the display.
		xkb_context_set_log_level(fContext, XKB_LOG_LEVEL_CRITICAL);
		// A new layout (setxkbmap) and a changed mapping (a program binding
		// a spare key) both come as one of these.
		const uint16 events
			= XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
		const uint16 maps = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS
			| XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS
			| XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS
			| XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
		xcb_xkb_select_events(
			connection, xcb_xkb_id_t(fDevice), events, 0, events, maps, maps, nullptr);
	}
	ReadKeymap();
	return fKeymap != nullptr ? B_OK : B_ERROR;
}

void X11Keyboard::ReadKeymap()
{
	xkb_keymap* keymap = xkb_x11_keymap_new_from_device(
		fContext, fConnection, fDevice, XKB_KEYMAP_COMPILE_NO_FLAGS);
	if (keymap == nullptr)
		return;
	xkb_state* state = xkb_state_new(keymap);
	if (state == nullptr) {
		xkb_keymap_unref(keymap);
		return;
	}
	xkb_state_unref(fState);
	xkb_keymap_unref(fKeymap);
	fKeymap = keymap;
	fState = state;
}

void X11Keyboard::LoadCompose()
{
	if (fContext == nullptr || fComposeTable != nullptr)
		return;
	fComposeTable = xkb_compose_table_new_from_locale(
		fContext, ComposeLocale(), XKB_COMPOSE_COMPILE_NO_FLAGS);
	if (fComposeTable != nullptr)
		fCompose = xkb_compose_state_new(fComposeTable, XKB_COMPOSE_STATE_NO_FLAGS);
}

void X11Keyboard::HandleXkbEvent(const xcb_generic_event_t* event)
{
	// Every XKB event has its kind in the second byte and the device after
	// the time.
	const auto* any = reinterpret_cast<const xcb_xkb_map_notify_event_t*>(event);
	if (any->deviceID != fDevice)
		return;
	if (any->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || any->xkbType == XCB_XKB_MAP_NOTIFY)
		ReadKeymap();
}

void X11Keyboard::UpdateState(uint16 state)
{
	// The event's own state says which modifiers and layout were in force
	// when the key went down; the layout is in bits 13 and 14.
	xkb_state_update_mask(fState, state & 0xFF, 0, 0, 0, 0, (state >> 13) & 0x3);
}

void X11Keyboard::NoteSide(uint32 keysym, bool pressed)
{
	for (const SpecialKey& key : kSideKeys) {
		if (key.keysym != keysym)
			continue;
		if (pressed)
			fSides |= uint32(key.code);
		else
			fSides &= ~uint32(key.code);
	}
}

uint32 X11Keyboard::Modifiers(uint16 state)
{
	// Core bits until the keymap is there, which only a mouse event
	// before the first key can meet.
	if (fState == nullptr) {
		struct Bit {
			uint16 core;
			uint32 ours;
		};
		static const Bit kBits[] = {
			{XCB_MOD_MASK_SHIFT, B_SHIFT_KEY},
			{XCB_MOD_MASK_CONTROL, B_COMMAND_KEY},
			{XCB_MOD_MASK_1, B_OPTION_KEY},
			{XCB_MOD_MASK_LOCK, B_CAPS_LOCK},
		};
		uint32 modifiers = 0;
		for (const Bit& bit : kBits) {
			if ((state & bit.core) != 0)
				modifiers |= bit.ours;
		}
		return modifiers;
	}
	UpdateState(state);
	struct Modifier {
		const char* name;
		uint32 bits;
	};
	static const Modifier kModifiers[] = {
		{XKB_MOD_NAME_SHIFT, B_SHIFT_KEY},
		{XKB_MOD_NAME_CTRL, B_COMMAND_KEY},
		{XKB_MOD_NAME_ALT, B_OPTION_KEY},
		{XKB_MOD_NAME_CAPS, B_CAPS_LOCK},
		{XKB_MOD_NAME_NUM, B_NUM_LOCK},
	};
	uint32 modifiers = fSides;
	for (const Modifier& modifier : kModifiers) {
		if (xkb_state_mod_name_is_active(fState, modifier.name, XKB_STATE_MODS_EFFECTIVE) > 0)
			modifiers |= modifier.bits;
	}
	if (xkb_state_led_name_is_active(fState, XKB_LED_NAME_SCROLL) > 0)
		modifiers |= B_SCROLL_LOCK;
	return modifiers;
}

uint32 X11Keyboard::Keysym(const xcb_key_press_event_t& event)
{
	if (fState == nullptr)
		return 0;
	UpdateState(event.state);
	return xkb_state_key_get_one_sym(fState, event.detail);
}

bool X11Keyboard::Translate(const xcb_key_press_event_t& event, Key* key)
{
	if (fState == nullptr)
		return false;
	const bool pressed = (event.response_type & 0x7F) == XCB_KEY_PRESS;
	UpdateState(event.state);
	const xkb_keysym_t keysym = xkb_state_key_get_one_sym(fState, event.detail);
	NoteSide(keysym, pressed);
	if (!pressed || keysym == XKB_KEY_NoSymbol)
		return false;
	key->modifiers = Modifiers(event.state);

	if (fCompose != nullptr
		&& xkb_compose_state_feed(fCompose, keysym) == XKB_COMPOSE_FEED_ACCEPTED) {
		switch (xkb_compose_state_get_status(fCompose)) {
			case XKB_COMPOSE_COMPOSING:
				return false;
			case XKB_COMPOSE_CANCELLED:
				xkb_compose_state_reset(fCompose);
				return false;
			case XKB_COMPOSE_COMPOSED: {
				char text[64];
				const int length = xkb_compose_state_get_utf8(fCompose, text, sizeof(text));
				xkb_compose_state_reset(fCompose);
				if (length <= 0 || size_t(length) >= sizeof(text))
					return false;
				key->bytes.assign(text, size_t(length));
				return true;
			}
			case XKB_COMPOSE_NOTHING:
				break;
		}
	}

	const int32 code = SpecialKeyCode(keysym);
	if (code != 0) {
		key->bytes.assign(1, char(code));
		return true;
	}
	// With Ctrl held the keymap types a control character, so the letter
	// comes from the keysym, which has Shift and Caps Lock applied: that
	// is what makes Ctrl+A, C, V and X work.
	if ((key->modifiers & B_COMMAND_KEY) != 0
		&& ((keysym >= XKB_KEY_a && keysym <= XKB_KEY_z)
			|| (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z))) {
		key->bytes.assign(1, char(keysym));
		return true;
	}
	char text[64];
	const int length = xkb_state_key_get_utf8(fState, event.detail, text, sizeof(text));
	if (length <= 0 || size_t(length) >= sizeof(text))
		return false;
	const auto lead = uint8(text[0]);
	if (lead < 0x20 || lead == 0x7F)
		return false;
	key->bytes.assign(text, size_t(length));
	return true;
}
