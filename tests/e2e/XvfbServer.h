#pragma once

// XvfbServer: a private X server for the tests of the real program, on a
// display number that the server itself picks as free, with a connection
// of the test's own to read windows' pixels and properties, to find where
// the keyboard focus is and to close windows as a window manager would.
// The server goes with the object. Used from one thread.

#include <string>
#include <sys/types.h>
#include <vector>

#include "PixelBuffer.h"

struct _XDisplay;

// A rectangle in the root window's coordinates.
struct ScreenArea {
	long x = 0;
	long y = 0;
	long width = 0;
	long height = 0;
};

class XvfbServer {
public:
	XvfbServer() = default;
	~XvfbServer();
	XvfbServer(const XvfbServer&) = delete;
	XvfbServer& operator=(const XvfbServer&) = delete;

	// Starts Xvfb (1024 x 768, 24 bits) and connects to it. False, with
	// the reason in *error, when either fails.
	bool Start(std::string* error);

	// The value of DISPLAY for programs on this server, such as ":3".
	const std::string& Name() const { return fName; }

	// The window's content as it is on the screen now. False when the
	// window is gone or unmapped.
	bool Capture(unsigned long window, PixelBuffer* image);

	// Asks the window to close, as a click on a window manager's close
	// button does: WM_DELETE_WINDOW through WM_PROTOCOLS.
	bool RequestClose(unsigned long window);

	unsigned long Root() const;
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

private:
	pid_t fPid = -1;
	std::string fName;
	_XDisplay* fConnection = nullptr;
};
