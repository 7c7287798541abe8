#pragma once

// X11InputMethod: a connection to the X input method server that
// XMODIFIERS names ("@im=ibus", "@im=fcitx"), through libxcb-imdkit, and
// one input context on the program's window. Keys go to the server once
// the context exists; what it composes comes back as committed text, and
// what it does not want comes back as the key, to be decoded as usual.
//
// Owned by the X11 display and used on its thread. Made after the first
// frame is on the screen: finding and opening the server costs round
// trips, and until the context exists the display decodes keys itself,
// so none is lost or overtaken.

#include <functional>
#include <memory>
#include <string>

#include <xcb/xcb.h>

struct _xcb_xim_t;

class X11InputMethod {
public:
	using CommitHook = std::function<void(const std::string& text)>;
	using KeyHook = std::function<void(const xcb_key_press_event_t& event)>;

	// The server that XMODIFIERS names ("@im=NAME"), empty for none.
	static std::string ServerName();
	// Null when XMODIFIERS names no server (nothing to do then); a named
	// server that is not running yet is waited for.
	static std::unique_ptr<X11InputMethod> Start(xcb_connection_t* connection, int screen,
		xcb_window_t window, CommitHook commit, KeyHook key);
	~X11InputMethod();
	X11InputMethod(const X11InputMethod&) = delete;
	X11InputMethod& operator=(const X11InputMethod&) = delete;

	// Every event goes here first; true when it was the server's.
	bool Filter(xcb_generic_event_t* event);
	// Hands a key press or release of the context's window to the server;
	// false when there is no context yet, or the key is another window's,
	// and the caller decodes the key itself.
	bool Forward(const xcb_key_press_event_t& event);
	void SetFocus(bool focused);
	// Where the server's own windows go: the caret's foot, in the
	// window's coordinates (the over-the-spot style's spot location).
	void SetSpot(int32_t x, int32_t y);

private:
	X11InputMethod() = default;
	static void Opened(_xcb_xim_t* im, void* self);
	static void ContextCreated(_xcb_xim_t* im, uint16_t context, void* self);
	static void Committed(_xcb_xim_t* im, uint16_t context, uint32_t flag, char* text,
		uint32_t length, uint32_t* keysyms, size_t keysymCount, void* self);
	static void GaveBack(
		_xcb_xim_t* im, uint16_t context, xcb_key_press_event_t* event, void* self);
	static void Disconnected(_xcb_xim_t* im, void* self);

	_xcb_xim_t* fIM = nullptr;
	xcb_window_t fWindow = XCB_WINDOW_NONE;
	uint16_t fContext = 0;
	bool fHasContext = false;
	bool fFocused = false;
	xcb_point_t fSpot = {};
	CommitHook fCommit;
	KeyHook fKey;
};
