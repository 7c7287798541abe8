#pragma once

// X11Display: the display on an X server, through XCB: native top-level
// windows with their names, class, icon, size hints and close button, the
// keyboard (xkbcommon, the locale's Compose table, an X input method), the
// mouse, the focus, the clipboard and the primary selection, and the
// screen's geometry (the primary monitor, and what the window manager
// leaves of it). A window is a dialog, which tiling managers float, and
// takes whatever size a manager gives it, never asking back. Keys and
// clicks that another client sends are ignored. Without an X server it
// does not open, and says so, and when the server goes the process ends
// with status 1 once the windows have closed; on a Wayland desktop it runs
// through XWayland.
//
// Its parts: what the window manager is told and reports is XWmProtocol's,
// the keyboard X11Keyboard's, the input methods IBusContext's and
// X11InputMethod's, the selections X11Clipboard's, the geometry's rules
// XGeometry's. Each kind of event goes to a handler of its own; an X error
// that a request meets is said once per kind on standard error
// (XErrorLog), and a window whose creation the server refused is said and
// asked to close.
//
// First frame first: opening sends its requests without waiting for any
// answer; a window reaches the server at its first show, with everything
// set on it by then, and is mapped at once; the keyboard's keymap, the
// Compose table and the input method are set up only once a first frame
// is on the screen, and keys that come before are decoded as they come.
//
// Threads. The thread that opens it owns the connection: only that thread
// handles its events, in WaitForEvents (the application's event pump), and
// runs the requests that must take effect at once. A call from another
// thread is queued for the owner, which is woken through an eventfd that
// it polls beside the connection, and waits for its answer; the owner
// never takes a window's lock, so a window that waits for it while locked
// cannot deadlock. Present and Beep return at once: the pixels are copied
// under a small lock and put on the screen at the owner's next turn.
//
// Ownership. A program gets one through its BApplication, which opens it
// with the opener that main() chose (open_desktop_display, which calls
// open_x11_display) and deletes it after Run(); a test may Open one itself
// and pump it on its own thread.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "Display.h"
#include "PixelBuffer.h"
#include "XAtoms.h"
#include "XErrorLog.h"
#include "XHandles.h"

class X11Clipboard;
class IBusContext;
class X11InputMethod;
class X11Keyboard;
class XWmProtocol;
struct XSizeHints;

class X11Display : public Display {
public:
	// Connects to the X server that DISPLAY names, on the calling thread,
	// which becomes the owner. Without one it gives B_NO_INIT and says why
	// in `problem`, a short phrase such as "cannot open the display :3"
	// or, on a Wayland desktop without X, "needs an X server; on Wayland
	// start it under XWayland"; B_NOT_ALLOWED while another display
	// exists; B_ENTRY_NOT_FOUND without a font to draw text with. The
	// running program's resources give the windows their icon.
	static status_t Open(std::unique_ptr<X11Display>* display, std::string* problem);
	~X11Display() override;

	// Display
	status_t CreateWindow(const char* title, const PixelRect& frame, uint32 flags, BLooper* window,
		display_window_id* id) override;
	void DestroyWindow(display_window_id id) override;
	status_t SetTitle(display_window_id id, const char* title) override;
	status_t ShowWindow(display_window_id id) override;
	status_t HideWindow(display_window_id id) override;
	status_t MoveWindow(display_window_id id, int32 x, int32 y) override;
	status_t ResizeWindow(display_window_id id, int32 width, int32 height) override;
	status_t SetSizeLimits(display_window_id id, int32 minWidth, int32 maxWidth, int32 minHeight,
		int32 maxHeight) override;
	status_t Present(display_window_id id, const PixelBuffer& pixels) override;
	status_t RequestSelectionText(display_selection selection, const BMessenger& target) override;
	status_t SetSelectionText(display_selection selection, const std::string& text) override;
	PixelRect ScreenFrame() override;
	PixelRect UsableFrame() override;
	void Beep() override;
	// Queued for the owner like a call from another thread, but not
	// waited for.
	status_t SetTextCursor(display_window_id id, const PixelRect& caret) override;
	bool IsDesktop() const override { return true; }

	// BAppEventSource: WaitForEvents on the owner thread only (elsewhere it
	// returns at once), Wake from any thread.
	void WaitForEvents(bigtime_t timeout) override;
	void Wake() override;

private:
	struct NativeWindow;

	X11Display();
	status_t Connect(std::string* problem);
	void ReadApplicationIcon();

	// Runs `call` on the owner thread and gives its result.
	status_t RunOnOwner(std::function<status_t()> call);
	// The same with the window's record; B_BAD_VALUE for an unknown window.
	status_t RunOnWindow(display_window_id id, std::function<status_t(NativeWindow*)> call);
	void RunQueuedCalls();

	// One turn of the loop: queued calls, frames, then every event there is.
	void Dispatch();
	// Each kind of event to its handler.
	void HandleEvent(xcb_generic_event_t* event);
	void HandleError(const xcb_generic_error_t& error);
	void HandleExpose(const xcb_expose_event_t& event);
	void HandleReparent(const xcb_reparent_notify_event_t& event);
	void HandleMap(const xcb_map_notify_event_t& event);
	void HandleUnmap(const xcb_unmap_notify_event_t& event);
	void HandleDestroy(const xcb_generic_event_t* event);
	void HandleConfigure(const xcb_configure_notify_event_t& event);
	void HandleFocus(const xcb_focus_in_event_t& event);
	void HandleClientMessage(const xcb_client_message_event_t& event);
	void HandleProperty(const xcb_property_notify_event_t& event);
	// A key from the server, or one that the input method gave back.
	void HandleKey(const xcb_key_press_event_t& event, bool fromInputMethod);
	void HandleButton(const xcb_button_press_event_t& event);
	void HandleMotion(const xcb_motion_notify_event_t& event);
	void HandleFirstMap(NativeWindow* native);
	void Refocus(NativeWindow* native);
	// One key message per character.
	void SendText(NativeWindow* native, const std::string& text, uint32 modifiers);
	// The keymap, the Compose table and the input method, after the first
	// frame.
	void SetUpInput();
	// What an input method commits, and a key it hands back; the same for
	// either method.
	using TextHook = std::function<void(const std::string& text)>;
	using KeyHook = std::function<void(const xcb_key_press_event_t& event)>;
	std::unique_ptr<IBusContext> StartIBus(xcb_window_t window, TextHook commit, KeyHook decode);
	// The caret's box on the screen, for the input method.
	static PixelRect CursorLocation(const NativeWindow& native);
	// Tells the input method where the caret went, when the window is its.
	void TellTextCursor(NativeWindow* native);
	void ConnectionLost();
	// The monitors asked for at the connection, read at the first use.
	void RequestMonitors();
	PixelRect PrimaryScreen();
	PixelRect RootFrame() const;

	void PresentPending();
	// The windows whose pixels the server lost, each once however many
	// exposures said so; while events flood in, not too often.
	void BlitExposed(bool flooded);
	void Blit(NativeWindow* native);
	// The host window at the state kept so far, announced to the window
	// manager; owner thread.
	void MakeHostWindow(NativeWindow* native);
	// The windows whose creation the server refused are said and asked to
	// close.
	void CheckCreations();
	static XSizeHints SizeHints(const NativeWindow* native);
	// The content's place, kept so that the manager's frame around it
	// lies on the usable part of the screen.
	void PlaceWithinFrame(NativeWindow* native, int32* x, int32* y);
	void ReadFrameExtents(NativeWindow* native);

	// On the owner thread; the rest of the map's users lock fLock.
	NativeWindow* Find(display_window_id id) const;
	NativeWindow* FindByHost(xcb_window_t window) const;

	std::thread::id fOwner;
	xcb_connection_t* fConnection = nullptr;
	int fScreenNumber = 0;
	xcb_screen_t* fScreen = nullptr;
	// Never mapped: owns the clipboard, and learns the server's time.
	xcb_window_t fUtilityWindow = XCB_WINDOW_NONE;
	xcb_gcontext_t fGc = 0;
	int fWakeFd = -1;
	bool fLost = false;
	// The screen of the placement, from RandR's monitors.
	bool fMonitorsAsked = false;
	bool fHasScreen = false;
	PixelRect fScreenFrame;
	xcb_randr_query_version_cookie_t fRandrVersion = {};
	xcb_randr_get_monitors_cookie_t fMonitors = {};
	XAtoms fAtoms;
	std::unique_ptr<XWmProtocol> fWm;
	XErrorLog fErrors;
	std::unique_ptr<X11Keyboard> fKeyboard;
	std::unique_ptr<X11Clipboard> fClipboard;
	// At most one of the two: IBus spoken to over D-Bus where its daemon
	// runs, otherwise the X input method server that XMODIFIERS names.
	std::unique_ptr<IBusContext> fIBus;
	std::unique_ptr<X11InputMethod> fInputMethod;
	// The window of their input context.
	xcb_window_t fInputWindow = XCB_WINDOW_NONE;
	bool fInputSetUpDue = false;
	bigtime_t fLastExposedBlit = 0;
	bool fInputSetUp = false;
	// The last time the server gave, for the requests that want one.
	xcb_timestamp_t fTime = XCB_CURRENT_TIME;
	std::vector<uint32_t> fIcon;
	// The modifiers of the last key, which text the input method commits
	// after it was typed with.
	uint32 fKeyModifiers = 0;
	// The last press, to count double clicks.
	xcb_timestamp_t fLastClickTime = 0;
	uint8 fLastClickButton = 0;
	int32 fLastClickX = 0;
	int32 fLastClickY = 0;
	int32 fClicks = 0;
	int32 fButtons = 0;

	// Guards what other threads touch: the map (changed only by the owner),
	// the frames waiting to be shown and the queued calls.
	mutable std::mutex fLock;
	std::map<display_window_id, std::unique_ptr<NativeWindow>> fWindows;
	display_window_id fNextId = 1;
	std::deque<std::function<void()>> fCalls;
};
