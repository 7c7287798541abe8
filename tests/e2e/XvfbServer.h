#pragma once

// XvfbServer: a private X server for the tests of the real program, on a
// display number that the server itself picks as free, with a connection
// of the test's own to read windows' pixels and to close windows as a
// window manager would. The server goes with the object. Used from one
// thread.

#include <string>
#include <sys/types.h>

#include "PixelBuffer.h"

struct _XDisplay;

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

private:
	pid_t fPid = -1;
	std::string fName;
	_XDisplay* fConnection = nullptr;
};
