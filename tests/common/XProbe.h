#pragma once

// XProbe: a second X client for the tests of real windows (the X11 display's
// and the real program's), which looks at them from outside as a window
// manager or another program would: their properties, their pixels on the
// screen, the focus, the close request, a resize by the user, the work area
// and the selections, whose owner and requestor it can play, faithfully or
// not. Owns its own connection to the X server; one thread at a time.
//
// Xlib's names stay inside XProbe.cpp: its type "Display" would clash with
// the platform's.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PixelBuffer.h"

// A rectangle in the root window's coordinates.
struct ScreenArea {
	long x = 0;
	long y = 0;
	long width = 0;
	long height = 0;
};

class XProbe {
public:
	XProbe() = default;
	~XProbe();
	XProbe(const XProbe&) = delete;
	XProbe& operator=(const XProbe&) = delete;

	// Connects to the server named, or to the one DISPLAY names. A window
	// may go between two requests (its program quits while a test looks at
	// it): the call that meets it fails instead of ending the test program,
	// which is Xlib's default.
	bool Open(const char* display = nullptr);
	void Close();

	unsigned long Root() const;
	// The window's content as it is on the screen now. False when the
	// window is gone or unmapped.
	bool Capture(unsigned long window, PixelBuffer* image);
	// A viewable window whose WM_CLASS instance name is `instance`,
	// searched through the whole tree, since window managers put clients
	// into frames of their own; 0 when there is none.
	unsigned long FindWindow(const std::string& instance);
	bool Exists(unsigned long window);
	// The window that has the keyboard focus.
	unsigned long FocusedWindow();
	// True when window is `outer` or lies inside it.
	bool Contains(unsigned long outer, unsigned long window);
	// The top-level window that holds the window (its manager's frame, or
	// the window itself when it has none), border included.
	bool Frame(unsigned long window, ScreenArea* frame);
	// The bytes of an 8-bit property, as they are, and the name of its
	// type. False when the window has no such property.
	bool Text(unsigned long window, const char* name, std::string* bytes, std::string* type);
	// The items of a 32-bit property (CARDINAL, WINDOW, ATOM, WM_HINTS);
	// empty when the window has no such property.
	std::vector<unsigned long> Items(unsigned long window, const char* name);
	std::string AtomName(unsigned long atom);

	// The names of the atoms in a window's _NET_WM_STATE.
	std::vector<std::string> WindowStates(unsigned long window);
	// _NET_WM_ICON as stored: width, height, then ARGB pixels.
	std::vector<uint32_t> Icon(unsigned long window);
	// The minimum and maximum size from WM_NORMAL_HINTS; false without them.
	bool SizeLimits(
		unsigned long window, int* minWidth, int* minHeight, int* maxWidth, int* maxHeight);
	// The window's size as the server has it.
	bool Size(unsigned long window, int* width, int* height);
	// What the screen shows at a point of the window, as 0xRRGGBB.
	bool PixelAt(unsigned long window, int x, int y, uint32_t* pixel);

	// What a window manager does for the close button (WM_DELETE_WINDOW
	// through WM_PROTOCOLS) and for a drag of the window's border.
	bool RequestClose(unsigned long window);
	// Asks the window manager to make the window full-screen (EWMH's
	// _NET_WM_STATE message from an ordinary source), as a pager or a key
	// binding does.
	bool AskFullScreen(unsigned long window);
	// A window manager's check that the window's program still answers,
	// with `time` as its time stamp.
	bool Ping(unsigned long window, unsigned long time);

	// Starts noting what other clients send to the root window, as a
	// window manager and a launcher see it.
	bool WatchRoot();
	// What reached the root since, in order: "map WINDOW" when a window is
	// mapped, "TYPE WINDOW D0 D1 D2" for a 32-bit client message (its type
	// by name, numbers in decimal) and "startup TEXT" for each message of
	// the startup notification, its pieces joined.
	std::vector<std::string> RootEvents();
	unsigned long AtomNamed(const char* name) { return Intern(name); }
	bool Resize(unsigned long window, int width, int height);

	// Asks the server to report each ring of the keyboard's bell; then
	// TakeBells gives how many rings were reported since the last call.
	bool WatchBells();
	int TakeBells();

	// Sets the root window's _NET_WORKAREA, as a desktop with a panel has it.
	bool SetWorkArea(int x, int y, int width, int height);

	// The window that owns a selection ("CLIPBOARD", "PRIMARY") now, 0 for
	// none.
	unsigned long SelectionOwner(const char* selection);

	// How this probe, as a selection's owner, answers requests for its text.
	struct OwnerScript {
		// The targets answered with the text; the others are refused.
		std::vector<std::string> targets = {"UTF8_STRING"};
		// The type that the text is given as; empty for the target asked.
		std::string type;
		std::string text;
		// Nonzero: the text goes in INCR pieces of this many bytes.
		size_t piece = 0;
		// The pieces never end, each sent `delay` milliseconds after the
		// requestor asked for it.
		bool endless = false;
		int delay = 0;
	};
	// Takes the selection, as a program whose text the user copied; false
	// when the server does not give it.
	bool Own(const char* selection);
	// Answers requests as the script says until `stop` is set. An owner
	// that Owns and never plays is one that never answers.
	void PlayOwner(const OwnerScript& script, const std::atomic<bool>& stop);
	// Asks the selection's owner for its UTF8_STRING text from `count`
	// windows of its own and goes no further than the owner's first answer:
	// a requestor that starts transfers and abandons them. With `destroy`
	// the windows are destroyed then. Gives how many answers began an INCR
	// transfer, or -1 when not every answer came within five seconds.
	int AbandonTransfers(const char* selection, int count, bool destroy);

	// What a hostile or a busy client sends: Expose events sent with
	// SendEvent for `milliseconds`, as fast as the server takes them, or
	// real ones, from a window of the probe's mapped and unmapped over the
	// window that long; each gives how many it caused.
	int FloodSentExposes(unsigned long window, int milliseconds);
	int FloodRealExposes(unsigned long window, int milliseconds);
	// A move to (x, y) and a press and release of the button there, sent
	// to the window with SendEvent.
	bool SendClick(unsigned long window, unsigned int button, int x, int y);
	// A ConfigureNotify of that size and place sent to the window with
	// SendEvent, as a window manager does to say where a window is.
	bool SendConfigure(unsigned long window, int width, int height, int x = 0, int y = 0);
	// A press and release of the key sent to the window with SendEvent, as
	// another program that tries to type in it does.
	bool SendKey(unsigned long window, const char* keysym);
	// A grab of the keyboard, as a window manager's binding or a menu takes
	// it for a moment, and its end.
	bool GrabKeyboard();
	void UngrabKeyboard();
	// Gives the keyboard focus to the probe's own window.
	bool TakeFocus();
	// What a window manager writes: the root's work area and a window's
	// frame extents (left, right, top, bottom), any 32-bit values.
	bool SetRootCardinals(const char* name, const std::vector<unsigned long>& values);
	bool SetCardinals(
		unsigned long window, const char* name, const std::vector<unsigned long>& values);
	// The window's left-top corner on the screen.
	bool Position(unsigned long window, int* x, int* y);

private:
	unsigned long Intern(const char* name);
	// A 32-bit client message about `window`, of the type, sent to `to`
	// with the event mask.
	bool SendClientMessage(unsigned long to, unsigned long window, const char* type,
		const std::vector<long>& data, long mask);
	unsigned long OwnWindow();

	void* fConnection = nullptr;
	unsigned long fOwner = 0;
	unsigned long fWindow = 0;
	int fXkbEvent = -1;
};
