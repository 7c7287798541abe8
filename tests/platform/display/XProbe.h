#pragma once

// XProbe: a second X client for the tests of the X11 display, which looks at
// the display's windows from outside as a window manager or another program
// would: their properties, their pixels on the screen, the close request, a
// resize by the user, the work area and the selections, whose owner and
// requestor it can play, faithfully or not. Owns its own
// connection to the X server; one thread at a time.
//
// Xlib's names stay inside XProbe.cpp: its type "Display" would clash with
// the platform's.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class XProbe {
public:
	XProbe() = default;
	~XProbe();
	XProbe(const XProbe&) = delete;
	XProbe& operator=(const XProbe&) = delete;

	// Connects to the server that DISPLAY names.
	bool Open();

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

	// What a window manager does for the close button and for a drag of
	// the window's border.
	bool RequestClose(unsigned long window);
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
	// A text property as stored, "" without it.
	std::string TextProperty(unsigned long window, const char* name);
	// The first value of a 32-bit property, or -1 without it.
	long CardinalProperty(unsigned long window, const char* name);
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
	unsigned long OwnWindow();

	void* fConnection = nullptr;
	unsigned long fOwner = 0;
	unsigned long fWindow = 0;
	int fXkbEvent = -1;
};
