/*
 * Runs a private Xvfb process and talks to it over one Xlib connection that all the other calls
 * share, so Start must have succeeded before any of them is used. Start spawns the server, reads
 * its display number from a pipe and connects. The queries then ask the server afresh each time
 * and keep no window state, so a window that vanishes midway shows up as a false, zero or empty
 * result. Destruction undoes Start in reverse.
 */
#include "XvfbServer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "StopProcess.h"

extern char** environ;

// A window may go between two requests (the program quits while a test
// looks at it); the call that meets it fails instead of ending the test
// program, which is Xlib's default.
static int IgnoreError(Display*, XErrorEvent*)
{
	return 0;
}

XvfbServer::~XvfbServer()
{
	// The connection closes while the server still runs: XCloseDisplay exchanges requests with it,
	// and Xlib ends the whole process when a connection breaks.
	if (fConnection != nullptr)
		XCloseDisplay(fConnection);
	StopProcess(fPid);
}

bool XvfbServer::Start(std::string* error)
{
	// -displayfd makes the server choose a free display and write its
	// number once it accepts connections: no guessed numbers, no race with
	// other servers starting beside it.
	int pipeFds[2];
	if (pipe2(pipeFds, O_CLOEXEC) != 0) {
		*error = strerror(errno);
		return false;
	}
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
	// Without -noreset the root window's properties go whenever the last
	// client leaves.
	const char* args[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-noreset",
		"-nolisten", "tcp", nullptr};
	const int result
		= posix_spawnp(&fPid, "Xvfb", &actions, nullptr, const_cast<char* const*>(args), environ);
	posix_spawn_file_actions_destroy(&actions);
	// With the parent's copy of the write end closed, a server that exits early gives end of file
	// below instead of a wait for the timeout.
	close(pipeFds[1]);
	if (result != 0) {
		// A failed spawn leaves the pid unspecified, and the destructor hands fPid to StopProcess.
		fPid = -1;
		close(pipeFds[0]);
		*error = std::string("cannot start Xvfb: ") + strerror(result);
		return false;
	}

	std::string number;
	char c = 0;
	pollfd ready = {pipeFds[0], POLLIN, 0};
	// Reads a byte at a time, waiting up to 10 seconds for each. "3" and a newline give the name
	// ":3"; if the pipe ends before the newline, c still holds the last digit and the partial
	// number is refused.
	while (poll(&ready, 1, 10000) > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n')
		number += c;
	close(pipeFds[0]);
	if (number.empty() || c != '\n') {
		*error = "Xvfb did not report a display";
		return false;
	}
	fName = ":" + number;
	// The handler is process-wide, so it also covers other Xlib connections in the test program.
	XSetErrorHandler(IgnoreError);
	fConnection = XOpenDisplay(fName.c_str());
	if (fConnection == nullptr) {
		*error = "cannot connect to Xvfb on " + fName;
		return false;
	}
	return true;
}

bool XvfbServer::Capture(unsigned long window, PixelBuffer* image)
{
	XWindowAttributes attributes;
	// XGetImage is an error on a window that isn't viewable. The window can still go after this
	// check, hence the null test on the image.
	if (XGetWindowAttributes(fConnection, window, &attributes) == 0
		|| attributes.map_state != IsViewable)
		return false;
	XImage* shot = XGetImage(fConnection, window, 0, 0, unsigned(attributes.width),
		unsigned(attributes.height), AllPlanes, ZPixmap);
	if (shot == nullptr)
		return false;
	image->SetSize(attributes.width, attributes.height);
	for (int32 y = 0; y < attributes.height; y++) {
		for (int32 x = 0; x < attributes.width; x++) {
			// The 24-bit visual keeps red, green and blue in the masks the
			// image names; the platform's pixels are 0xAARRGGBB.
			const unsigned long value = XGetPixel(shot, x, y);
			// Alpha is forced to opaque: 0x336699 becomes 0xFF336699.
			image->SetPixel(x, y, 0xFF000000u | uint32(value & 0xFFFFFFu));
		}
	}
	XDestroyImage(shot);
	return true;
}

bool XvfbServer::RequestClose(unsigned long window)
{
	XEvent event;
	memset(&event, 0, sizeof(event));
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = XInternAtom(fConnection, "WM_PROTOCOLS", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = long(XInternAtom(fConnection, "WM_DELETE_WINDOW", False));
	event.xclient.data.l[1] = CurrentTime;
	// With an empty event mask the event goes to the client that created the window. The sync
	// makes the server process it before this returns.
	const Status sent = XSendEvent(fConnection, window, False, NoEventMask, &event);
	XSync(fConnection, False);
	return sent != 0;
}

unsigned long XvfbServer::Root() const
{
	return DefaultRootWindow(fConnection);
}

// Depth-first search with an explicit stack. XQueryTree lists siblings bottom to top and the last
// is popped first, so the topmost match among siblings wins. A matching but unmapped window
// doesn't end the search.
unsigned long XvfbServer::FindWindow(const std::string& instance)
{
	std::vector<Window> pending = {Root()};
	while (!pending.empty()) {
		const Window window = pending.back();
		pending.pop_back();
		XClassHint hint;
		XWindowAttributes attributes;
		if (XGetClassHint(fConnection, window, &hint) != 0) {
			const bool named = hint.res_name != nullptr && instance == hint.res_name;
			XFree(hint.res_name);
			XFree(hint.res_class);
			if (named && XGetWindowAttributes(fConnection, window, &attributes) != 0
				&& attributes.map_state == IsViewable)
				return window;
		}
		Window root = 0;
		Window parent = 0;
		Window* children = nullptr;
		unsigned count = 0;
		if (XQueryTree(fConnection, window, &root, &parent, &children, &count) == 0)
			continue;
		pending.insert(pending.end(), children, children + count);
		XFree(children);
	}
	return 0;
}

bool XvfbServer::Exists(unsigned long window)
{
	XWindowAttributes attributes;
	return XGetWindowAttributes(fConnection, window, &attributes) != 0;
}

unsigned long XvfbServer::FocusedWindow()
{
	Window focus = 0;
	int revert = 0;
	XGetInputFocus(fConnection, &focus, &revert);
	return focus;
}

// Climbs from window through its parents until it meets outer; reaching the root or a vanished
// window first means false.
bool XvfbServer::Contains(unsigned long outer, unsigned long window)
{
	while (window != outer) {
		Window root = 0;
		Window parent = 0;
		Window* children = nullptr;
		unsigned count = 0;
		if (window == 0 || window == Root()
			|| XQueryTree(fConnection, window, &root, &parent, &children, &count) == 0)
			return false;
		XFree(children);
		window = parent;
	}
	return true;
}

bool XvfbServer::Frame(unsigned long window, ScreenArea* frame)
{
	for (;;) {
		Window root = 0;
		Window parent = 0;
		Window* children = nullptr;
		unsigned count = 0;
		if (XQueryTree(fConnection, window, &root, &parent, &children, &count) == 0)
			return false;
		XFree(children);
		if (parent == root)
			break;
		window = parent;
	}
	// The window is now a child of the root, so its position is already in root coordinates. The
	// border counts on both sides: width 200 with border 2 gives 204.
	Window root = 0;
	int x = 0;
	int y = 0;
	unsigned width = 0;
	unsigned height = 0;
	unsigned border = 0;
	unsigned depth = 0;
	if (XGetGeometry(fConnection, window, &root, &x, &y, &width, &height, &border, &depth) == 0)
		return false;
	*frame = {x, y, long(width + 2 * border), long(height + 2 * border)};
	return true;
}

bool XvfbServer::Text(unsigned long window, const char* name, std::string* bytes, std::string* type)
{
	// A missing property is still Success, but with type None. The length limit counts 32-bit
	// units, so 65536 means 256 KiB.
	Atom actualType = None;
	int format = 0;
	unsigned long count = 0;
	unsigned long after = 0;
	unsigned char* data = nullptr;
	if (XGetWindowProperty(fConnection, window, XInternAtom(fConnection, name, False), 0, 65536,
			False, AnyPropertyType, &actualType, &format, &count, &after, &data)
			!= Success
		|| actualType == None) {
		return false;
	}
	const bool text = format == 8;
	if (text) {
		bytes->assign(reinterpret_cast<const char*>(data), count);
		*type = AtomName(actualType);
	}
	XFree(data);
	return text;
}

std::vector<unsigned long> XvfbServer::Items(unsigned long window, const char* name)
{
	Atom actualType = None;
	int format = 0;
	unsigned long count = 0;
	unsigned long after = 0;
	unsigned char* data = nullptr;
	std::vector<unsigned long> items;
	if (XGetWindowProperty(fConnection, window, XInternAtom(fConnection, name, False), 0, 65536,
			False, AnyPropertyType, &actualType, &format, &count, &after, &data)
		!= Success)
		return items;
	// Xlib hands 32-bit items over as longs.
	if (format == 32) {
		// Where long has 64 bits, an item such as 0xFF000000 may arrive sign-extended; the mask
		// restores its 32-bit value.
		const long* values = reinterpret_cast<const long*>(data);
		for (unsigned long i = 0; i < count; i++)
			items.push_back(static_cast<unsigned long>(values[i]) & 0xFFFFFFFFul);
	}
	XFree(data);
	return items;
}

std::string XvfbServer::AtomName(unsigned long atom)
{
	char* name = XGetAtomName(fConnection, atom);
	const std::string result = name != nullptr ? name : "";
	XFree(name);
	return result;
}
