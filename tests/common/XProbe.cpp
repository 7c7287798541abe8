/*
 * Puts a second X client at a test's service: it reads properties, pixels and the window tree,
 * sends made-up events and plays either side of a selection, all over the one connection that Open
 * makes and the other calls need. Most calls go through a few helpers that turn names into atoms,
 * read 32-bit properties or send client messages. Calls that change something on the server mostly
 * end with XSync, so the server has handled the request before the test goes on. RootEvents,
 * PlayOwner, AbandonTransfers and TakeBells draw on the same event queue, and the first two throw
 * away events of kinds they do not handle.
 */
#include "XProbe.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include "WaitFor.h"

namespace {

::Display* Connection(void* connection)
{
	return static_cast<::Display*>(connection);
}

int IgnoreError(::Display*, XErrorEvent*)
{
	// Xlib ignores this value. Calls with a reply still report the error through their own result,
	// while requests without one, such as XMapWindow, then fail silently.
	return 0;
}

} // namespace

XProbe::~XProbe()
{
	Close();
}

bool XProbe::Open(const char* display)
{
	// The handler belongs to the whole process, not to this connection, so it also covers errors
	// on other X connections of the test program.
	XSetErrorHandler(IgnoreError);
	fConnection = XOpenDisplay(display);
	return fConnection != nullptr;
}

void XProbe::Close()
{
	// Null marks a closed probe, so the destructor may run after an explicit Close. Closing the
	// connection also destroys the windows the probe made, and with them its hold on selections.
	if (fConnection != nullptr)
		XCloseDisplay(Connection(fConnection));
	fConnection = nullptr;
}

unsigned long XProbe::Intern(const char* name)
{
	// False means that an unknown name is created, so asking for an atom that no program has used
	// yet still gives a usable number.
	return XInternAtom(Connection(fConnection), name, False);
}

std::vector<std::string> XProbe::WindowStates(unsigned long window)
{
	std::vector<std::string> names;
	for (const unsigned long atom : Items(window, "_NET_WM_STATE"))
		names.push_back(AtomName(atom));
	return names;
}

std::vector<uint32_t> XProbe::Icon(unsigned long window)
{
	const std::vector<unsigned long> items = Items(window, "_NET_WM_ICON");
	// Items has already cut each value to 32 bits, so the narrowing loses nothing. A 16 by 16 icon
	// gives 258 items: two for the size and 256 pixels.
	return std::vector<uint32_t>(items.begin(), items.end());
}

bool XProbe::SizeLimits(
	unsigned long window, int* minWidth, int* minHeight, int* maxWidth, int* maxHeight)
{
	XSizeHints hints = {};
	long supplied = 0;
	// Both flags must be set. A window that gives just a minimum counts as having no limits, and
	// the caller's variables stay as they were.
	if (XGetWMNormalHints(Connection(fConnection), window, &hints, &supplied) == 0
		|| (hints.flags & (PMinSize | PMaxSize)) != (PMinSize | PMaxSize))
		return false;
	*minWidth = hints.min_width;
	*minHeight = hints.min_height;
	*maxWidth = hints.max_width;
	*maxHeight = hints.max_height;
	return true;
}

bool XProbe::Size(unsigned long window, int* width, int* height)
{
	XWindowAttributes attributes;
	if (XGetWindowAttributes(Connection(fConnection), window, &attributes) == 0)
		return false;
	*width = attributes.width;
	*height = attributes.height;
	return true;
}

bool XProbe::PixelAt(unsigned long window, int x, int y, uint32_t* pixel)
{
	::Display* connection = Connection(fConnection);
	// From the root window, so that it is what the screen shows.
	::Window child = 0;
	int rootX = 0;
	int rootY = 0;
	const ::Window root = DefaultRootWindow(connection);
	// Turns the point into root coordinates: with the window's corner at (100, 50), the point (3,
	// 4) becomes (103, 54). If another window covers that point, its pixel is what comes back.
	if (!XTranslateCoordinates(connection, window, root, x, y, &rootX, &rootY, &child))
		return false;
	// Reads a single pixel. A point outside the root window makes the request fail, which shows as
	// a null image.
	XImage* image = XGetImage(connection, root, rootX, rootY, 1, 1, AllPlanes, ZPixmap);
	if (image == nullptr)
		return false;
	*pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
	XDestroyImage(image);
	return true;
}

bool XProbe::RequestClose(unsigned long window)
{
	// The protocol's atom goes first and the time stamp second, as WM_PROTOCOLS messages have it.
	// With an empty event mask the server delivers the message to the client that created the
	// window, whatever that client selected.
	return SendClientMessage(window, window, "WM_PROTOCOLS",
		{long(Intern("WM_DELETE_WINDOW")), CurrentTime}, NoEventMask);
}

bool XProbe::Ping(unsigned long window, unsigned long time)
{
	// The window's id travels in the message because a client answers by sending the same data to
	// the root window. After WatchRoot, RootEvents can report that answer.
	return SendClientMessage(window, window, "WM_PROTOCOLS",
		{long(Intern("_NET_WM_PING")), long(time), long(window)}, NoEventMask);
}

bool XProbe::SendClientMessage(unsigned long to, unsigned long window, const char* type,
	const std::vector<long>& data, long mask)
{
	// Starts from zeros so that data items the caller leaves out arrive as 0.
	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = Intern(type);
	event.xclient.format = 32;
	// A 32-bit client message has room for five items; further ones are dropped.
	std::copy_n(data.begin(), std::min<size_t>(data.size(), 5), event.xclient.data.l);
	::Display* connection = Connection(fConnection);
	// Nonzero means that Xlib could encode and queue the event, not that a window received it.
	const bool sent = XSendEvent(connection, to, False, mask, &event) != 0;
	XSync(connection, False);
	return sent;
}

bool XProbe::AskFullScreen(unsigned long window)
{
	// The items are: add the state, the state's atom, no second state, and an ordinary application
	// as the source. The message goes to the root, where the window manager listens, but names the
	// client's window. A probe that called WatchRoot sees its own message too.
	return SendClientMessage(Root(), window, "_NET_WM_STATE",
		{1, long(Intern("_NET_WM_STATE_FULLSCREEN")), 0, 1},
		SubstructureNotifyMask | SubstructureRedirectMask);
}

bool XProbe::WatchRoot()
{
	::Display* connection = Connection(fConnection);
	// This replaces the probe's earlier event mask on the root. The substructure mask brings both
	// the MapNotify of top-level windows and the client messages that are sent to the root with
	// that mask.
	XSelectInput(
		connection, DefaultRootWindow(connection), SubstructureNotifyMask | PropertyChangeMask);
	// Puts the selection in force before returning, so that what another client does afterwards is
	// not missed.
	XSync(connection, False);
	return true;
}

std::vector<std::string> XProbe::RootEvents()
{
	::Display* connection = Connection(fConnection);
	// Fetches what the server has already sent for this client, so the loop below can empty the
	// queue without blocking.
	XSync(connection, False);
	std::vector<std::string> events;
	std::string startup;
	while (XPending(connection) > 0) {
		XEvent event;
		XNextEvent(connection, &event);
		if (event.type == MapNotify) {
			events.push_back("map " + std::to_string(event.xmap.window));
			continue;
		}
		if (event.type != ClientMessage)
			continue;
		const XClientMessageEvent& message = event.xclient;
		char* type = XGetAtomName(connection, message.message_type);
		const std::string name = type != nullptr ? type : "";
		XFree(type);
		// Startup notification text comes in 8-bit messages of 20 bytes each, the first of which
		// has the BEGIN type. A piece with a null byte inside is the last: 45 bytes come as 20, 20
		// and 5, and 40 bytes as 20, 20 and an empty piece.
		if (message.format == 8 && name.rfind("_NET_STARTUP_INFO", 0) == 0) {
			if (name == "_NET_STARTUP_INFO_BEGIN")
				startup.clear();
			// A full piece has no terminating null, so the length must be bounded by 20.
			const std::string piece(message.data.b, strnlen(message.data.b, 20));
			startup += piece;
			if (piece.size() < 20)
				events.push_back("startup " + startup);
			continue;
		}
		if (message.format != 32)
			continue;
		events.push_back(name + " " + std::to_string(message.window) + " "
			+ std::to_string(message.data.l[0]) + " " + std::to_string(message.data.l[1]) + " "
			+ std::to_string(message.data.l[2]));
	}
	return events;
}

bool XProbe::Resize(unsigned long window, int width, int height)
{
	::Display* connection = Connection(fConnection);
	// Under a window manager that redirects its children's requests, the server passes this on to
	// the manager instead of carrying it out. The size may therefore change later, or differ from
	// the one asked; Size tells.
	XResizeWindow(connection, window, unsigned(width), unsigned(height));
	XSync(connection, False);
	return true;
}

bool XProbe::SetWorkArea(int x, int y, int width, int height)
{
	using Cardinal = unsigned long;
	// A negative coordinate wraps to a large unsigned value whose low 32 bits are kept, so -1 is
	// stored as 0xFFFFFFFF.
	return SetRootCardinals(
		"_NET_WORKAREA", {Cardinal(x), Cardinal(y), Cardinal(width), Cardinal(height)});
}

unsigned long XProbe::SelectionOwner(const char* selection)
{
	return XGetSelectionOwner(Connection(fConnection), Intern(selection));
}

bool XProbe::Own(const char* selection)
{
	::Display* connection = Connection(fConnection);
	// A selection must belong to a window. This one is never mapped; it just receives the requests
	// that PlayOwner answers.
	fOwner = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 1, 1, 0, 0, 0);
	XSetSelectionOwner(connection, Intern(selection), fOwner, CurrentTime);
	XSync(connection, False);
	// Setting the owner gives no result of its own, so the server is asked who owns the selection
	// now.
	return XGetSelectionOwner(connection, Intern(selection)) == fOwner;
}

void XProbe::PlayOwner(const OwnerScript& script, const std::atomic<bool>& stop)
{
	::Display* connection = Connection(fConnection);
	// The INCR transfers under way: requestor, property, bytes sent.
	struct Transfer {
		::Window requestor;
		::Atom property;
		::Atom type;
		// Counts all bytes sent so far, so with an endless script it grows past the length of the
		// text.
		size_t sent;
	};
	std::vector<Transfer> transfers;
	while (!stop) {
		if (XPending(connection) == 0) {
			pollfd ready = {ConnectionNumber(connection), POLLIN, 0};
			// Wakes up at least every 10 milliseconds, so that a change of `stop` is noticed even
			// when no request comes.
			poll(&ready, 1, 10);
			continue;
		}
		XEvent event;
		XNextEvent(connection, &event);
		// In an INCR transfer the requestor deletes the property to say that it has taken the last
		// piece and wants the next.
		if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
			for (auto transfer = transfers.begin(); transfer != transfers.end(); ++transfer) {
				if (transfer->requestor != event.xproperty.window
					|| transfer->property != event.xproperty.atom)
					continue;
				if (script.delay > 0)
					poll(nullptr, 0, script.delay);
				// With 10 bytes of text and pieces of 4, the offsets are 0, 4 and 8, giving 4, 4
				// and 2 bytes. After that an endless script starts again at 0, while a normal one
				// stays at 10 and yields an empty piece. An endless script needs a text that is
				// not empty, since its size is the divisor.
				const size_t at = script.endless ? transfer->sent % script.text.size()
												 : std::min(transfer->sent, script.text.size());
				const std::string piece = script.text.substr(at, script.piece);
				XChangeProperty(connection, transfer->requestor, transfer->property, transfer->type,
					8, PropModeReplace, reinterpret_cast<const unsigned char*>(piece.data()),
					int(piece.size()));
				transfer->sent += piece.size();
				// The empty piece just written is how INCR marks the end. Erasing invalidates the
				// loop's iterator, which is why the loop is left right after.
				if (piece.empty())
					transfers.erase(transfer);
				break;
			}
			XFlush(connection);
			continue;
		}
		if (event.type != SelectionRequest)
			continue;
		const XSelectionRequestEvent& request = event.xselectionrequest;
		XEvent reply = {};
		reply.xselection.type = SelectionNotify;
		reply.xselection.requestor = request.requestor;
		reply.xselection.selection = request.selection;
		reply.xselection.target = request.target;
		reply.xselection.time = request.time;
		reply.xselection.property = request.property;
		bool offered = false;
		for (const std::string& target : script.targets)
			offered = offered || Intern(target.c_str()) == request.target;
		const ::Atom type = script.type.empty() ? request.target : Intern(script.type.c_str());
		if (!offered) {
			// A reply without a property is the refusal that the selection protocol prescribes.
			reply.xselection.property = None;
		} else if (script.piece == 0) {
			XChangeProperty(connection, request.requestor, request.property, type, 8,
				PropModeReplace, reinterpret_cast<const unsigned char*>(script.text.data()),
				int(script.text.size()));
		} else {
			// Must come before the INCR property is written: the requestor's deletion of that
			// property asks for the first piece, and it would go unseen without this mask.
			XSelectInput(connection, request.requestor, PropertyChangeMask);
			// Xlib takes 32-bit items as longs, so the size has to be a long whatever its width.
			const long size = long(script.text.size());
			XChangeProperty(connection, request.requestor, request.property, Intern("INCR"), 32,
				PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
			transfers.push_back(Transfer{request.requestor, request.property, type, 0});
		}
		// Sent after the property is in place, because the requestor reads it as soon as this
		// event arrives.
		XSendEvent(connection, request.requestor, False, NoEventMask, &reply);
		XFlush(connection);
	}
}

int XProbe::AbandonTransfers(const char* selection, int count, bool destroy)
{
	::Display* connection = Connection(fConnection);
	const ::Atom property = Intern("XPROBE_PASTE");
	const ::Atom incr = Intern("INCR");
	std::vector<::Window> windows;
	for (int i = 0; i < count; i++) {
		// Each request gets a window of its own, so all can use the same property name without
		// overwriting one another.
		const ::Window window
			= XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 1, 1, 0, 0, 0);
		XConvertSelection(
			connection, Intern(selection), Intern("UTF8_STRING"), property, window, CurrentTime);
		windows.push_back(window);
	}
	XFlush(connection);
	int answers = 0;
	int incremental = 0;
	// An answer with its property names the type the owner began with.
	auto take = [&](const XEvent& event) {
		// Refusals count as answers too. Three requests answered by two INCR starts and one
		// refusal end with 3 answers and a result of 2.
		answers++;
		::Atom type = None;
		int format = 0;
		unsigned long items = 0;
		unsigned long after = 0;
		unsigned char* data = nullptr;
		// Reads just one unit, since the type is all that matters, and passes False so that the
		// property is not deleted. An INCR owner waits for that deletion, so the transfer stays
		// begun and goes no further.
		if (event.xselection.property != None
			&& XGetWindowProperty(connection, event.xselection.requestor, property, 0, 1, False,
				   AnyPropertyType, &type, &format, &items, &after, &data)
				== Success) {
			incremental += type == incr ? 1 : 0;
			XFree(data);
		}
	};
	// Between two looks, waits for the server's next data rather than
	// sleeping.
	WaitFor(
		[&] {
			XEvent event;
			// Takes only SelectionNotify from the queue and leaves other events there for the
			// calls that want them.
			while (answers < count && XCheckTypedEvent(connection, SelectionNotify, &event))
				take(event);
			if (answers == count)
				return true;
			pollfd ready = {ConnectionNumber(connection), POLLIN, 0};
			poll(&ready, 1, 10);
			return false;
		},
		std::chrono::seconds(5), std::chrono::milliseconds(0));
	// An owner that still holds these transfers then faces requestors that no longer exist.
	// Otherwise the windows stay until the connection is closed.
	if (destroy) {
		for (const ::Window window : windows)
			XDestroyWindow(connection, window);
	}
	XSync(connection, False);
	return answers == count ? incremental : -1;
}

bool XProbe::WatchBells()
{
	::Display* x = Connection(fConnection);
	int opcode = 0;
	int error = 0;
	int major = XkbMajorVersion;
	int minor = XkbMinorVersion;
	// Xkb uses a single event type for all its events, numbered by the server at run time, so it
	// is kept in fXkbEvent for TakeBells.
	if (!XkbQueryExtension(x, &opcode, &fXkbEvent, &error, &major, &minor))
		return false;
	// The first mask names the bits to change and the second their new values, so other Xkb
	// selections stay as they are.
	return XkbSelectEvents(x, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
}

int XProbe::TakeBells()
{
	::Display* x = Connection(fConnection);
	XSync(x, False);
	int bells = 0;
	XEvent event;
	while (XCheckTypedEvent(x, fXkbEvent, &event)) {
		// The bell is one of several kinds behind the shared event type, so the kind inside the
		// event has to be checked.
		if (reinterpret_cast<XkbEvent*>(&event)->any.xkb_type == XkbBellNotify)
			bells++;
	}
	return bells;
}

namespace {

bool Elapsed(std::chrono::steady_clock::time_point start, int milliseconds)
{
	// The steady clock is not moved by changes to the system time, so a flood lasts as long as
	// asked.
	return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(milliseconds);
}

} // namespace

unsigned long XProbe::OwnWindow()
{
	::Display* connection = Connection(fConnection);
	// Made on first use and then kept, so GrabKeyboard and TakeFocus share one window. It is
	// mapped because the server refuses the focus and a keyboard grab to a window that is not
	// viewable.
	if (fWindow == 0) {
		fWindow = XCreateSimpleWindow(
			connection, DefaultRootWindow(connection), 0, 0, 40, 40, 0, 0, 0xFF00FF);
		XMapWindow(connection, fWindow);
		XSync(connection, False);
	}
	return fWindow;
}

int XProbe::FloodSentExposes(unsigned long window, int milliseconds)
{
	::Display* connection = Connection(fConnection);
	XEvent event = {};
	event.xexpose.type = Expose;
	event.xexpose.window = window;
	event.xexpose.width = 10;
	event.xexpose.height = 10;
	int sent = 0;
	const auto start = std::chrono::steady_clock::now();
	while (!Elapsed(start, milliseconds)) {
		// Looks at the clock once per hundred events, so the result is a multiple of 100 and the
		// flood may run slightly over its time.
		for (int i = 0; i < 100; i++, sent++)
			XSendEvent(connection, window, False, ExposureMask, &event);
		XFlush(connection);
	}
	// Waits until the server has worked through everything sent; the time for that comes on top of
	// `milliseconds`.
	XSync(connection, False);
	return sent;
}

int XProbe::FloodRealExposes(unsigned long window, int milliseconds)
{
	::Display* connection = Connection(fConnection);
	int x = 0;
	int y = 0;
	// The cover is a child of the root, so it needs the window's corner in root coordinates. With
	// the window gone there is nothing to cover and the count is 0.
	if (!Position(window, &x, &y))
		return 0;
	// Left alone by a window manager, so that each map covers the window.
	XSetWindowAttributes attributes = {};
	attributes.override_redirect = True;
	const ::Window cover = XCreateWindow(connection, DefaultRootWindow(connection), x, y, 50, 20, 0,
		CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
	int unmapped = 0;
	const auto start = std::chrono::steady_clock::now();
	while (!Elapsed(start, milliseconds)) {
		// Each unmapping uncovers up to 50 by 20 pixels at the window's corner, which the server
		// then has to have redrawn. The count is of unmappings, not of the Expose events that
		// arrive.
		for (int i = 0; i < 20; i++, unmapped++) {
			XMapRaised(connection, cover);
			XUnmapWindow(connection, cover);
		}
		XFlush(connection);
	}
	XDestroyWindow(connection, cover);
	XSync(connection, False);
	return unmapped;
}

bool XProbe::SendClick(unsigned long window, unsigned int button, int x, int y)
{
	::Display* connection = Connection(fConnection);
	XEvent event = {};
	event.xmotion.type = MotionNotify;
	event.xmotion.window = window;
	event.xmotion.root = DefaultRootWindow(connection);
	event.xmotion.x = x;
	event.xmotion.y = y;
	event.xmotion.same_screen = True;
	// True lets the event climb to an ancestor when no client selected pointer motion on the
	// window itself.
	XSendEvent(connection, window, True, PointerMotionMask, &event);
	// The event is a union, so it is cleared before the motion's fields are replaced by the
	// button's.
	event = {};
	event.xbutton.window = window;
	event.xbutton.root = DefaultRootWindow(connection);
	event.xbutton.x = x;
	event.xbutton.y = y;
	event.xbutton.button = button;
	event.xbutton.same_screen = True;
	for (const int type : {ButtonPress, ButtonRelease}) {
		event.xbutton.type = type;
		XSendEvent(connection, window, True,
			type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
	}
	XSync(connection, False);
	return true;
}

bool XProbe::SendConfigure(unsigned long window, int width, int height, int x, int y)
{
	::Display* connection = Connection(fConnection);
	XEvent event = {};
	event.xconfigure.type = ConfigureNotify;
	event.xconfigure.event = window;
	event.xconfigure.window = window;
	event.xconfigure.x = x;
	event.xconfigure.y = y;
	event.xconfigure.width = width;
	event.xconfigure.height = height;
	// Only tells the client of a new size and place. The server's own geometry does not change, so
	// Size still gives the old values.
	XSendEvent(connection, window, False, StructureNotifyMask, &event);
	XSync(connection, False);
	return true;
}

bool XProbe::SendKey(unsigned long window, const char* keysym)
{
	::Display* connection = Connection(fConnection);
	// A name Xlib does not know and a symbol that no key carries both end as code 0. The modifier
	// state stays empty below, so a symbol that needs Shift arrives as its key without Shift.
	const KeyCode code = XKeysymToKeycode(connection, XStringToKeysym(keysym));
	if (code == 0)
		return false;
	XEvent event = {};
	event.xkey.window = window;
	event.xkey.root = DefaultRootWindow(connection);
	event.xkey.keycode = code;
	event.xkey.same_screen = True;
	event.xkey.time = CurrentTime;
	for (const int type : {KeyPress, KeyRelease}) {
		event.xkey.type = type;
		XSendEvent(
			connection, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
	}
	XSync(connection, False);
	return true;
}

bool XProbe::GrabKeyboard()
{
	::Display* connection = Connection(fConnection);
	// Fails when another client holds the keyboard. The asynchronous modes keep events flowing
	// during the grab instead of freezing them.
	const bool grabbed
		= XGrabKeyboard(connection, OwnWindow(), False, GrabModeAsync, GrabModeAsync, CurrentTime)
		== GrabSuccess;
	XSync(connection, False);
	return grabbed;
}

void XProbe::UngrabKeyboard()
{
	::Display* connection = Connection(fConnection);
	XUngrabKeyboard(connection, CurrentTime);
	XSync(connection, False);
}

bool XProbe::TakeFocus()
{
	::Display* connection = Connection(fConnection);
	XSetInputFocus(connection, OwnWindow(), RevertToParent, CurrentTime);
	XSync(connection, False);
	::Window focus = 0;
	int revert = 0;
	// A refused focus request shows only as an error that the handler swallows, so the outcome is
	// read back from the server.
	XGetInputFocus(connection, &focus, &revert);
	return focus == fWindow;
}

bool XProbe::SetCardinals(
	unsigned long window, const char* name, const std::vector<unsigned long>& values)
{
	::Display* connection = Connection(fConnection);
	// Format 32 goes as longs, of which the server keeps the low 32 bits.
	std::vector<long> longs(values.begin(), values.end());
	// Replaces the former value as a whole; an empty list leaves the property in place without
	// items.
	XChangeProperty(connection, window, Intern(name), XA_CARDINAL, 32, PropModeReplace,
		reinterpret_cast<const unsigned char*>(longs.data()), int(longs.size()));
	XSync(connection, False);
	return true;
}

bool XProbe::SetRootCardinals(const char* name, const std::vector<unsigned long>& values)
{
	return SetCardinals(DefaultRootWindow(Connection(fConnection)), name, values);
}

bool XProbe::Position(unsigned long window, int* x, int* y)
{
	::Display* connection = Connection(fConnection);
	::Window child = 0;
	// Translating the window's own origin gives screen coordinates even inside a manager's frame,
	// where the window's stored position is relative to that frame.
	return XTranslateCoordinates(
			   connection, window, DefaultRootWindow(connection), 0, 0, x, y, &child)
		!= 0;
}

unsigned long XProbe::Root() const
{
	return DefaultRootWindow(Connection(fConnection));
}

bool XProbe::Capture(unsigned long window, PixelBuffer* image)
{
	::Display* connection = Connection(fConnection);
	XWindowAttributes attributes;
	// The server refuses to read an unmapped window's image, so the state is checked first. The
	// null check below catches a window that vanishes in between or reaches beyond the screen.
	if (XGetWindowAttributes(connection, window, &attributes) == 0
		|| attributes.map_state != IsViewable)
		return false;
	XImage* shot = XGetImage(connection, window, 0, 0, unsigned(attributes.width),
		unsigned(attributes.height), AllPlanes, ZPixmap);
	if (shot == nullptr)
		return false;
	image->SetSize(attributes.width, attributes.height);
	for (int32 y = 0; y < attributes.height; y++) {
		for (int32 x = 0; x < attributes.width; x++) {
			// The 24-bit visual keeps red, green and blue in the masks the
			// image names; the platform's pixels are 0xAARRGGBB.
			const unsigned long value = XGetPixel(shot, x, y);
			// The value carries no alpha, so each pixel is made opaque: 0x102030 becomes
			// 0xFF102030.
			image->SetPixel(x, y, 0xFF000000u | uint32(value & 0xFFFFFFu));
		}
	}
	XDestroyImage(shot);
	return true;
}

unsigned long XProbe::FindWindow(const std::string& instance)
{
	::Display* connection = Connection(fConnection);
	// Walks the tree with a stack instead of recursion. The server lists children from bottom to
	// top and the last is taken first, so among siblings the topmost is looked at first.
	std::vector<::Window> pending = {Root()};
	while (!pending.empty()) {
		const ::Window window = pending.back();
		pending.pop_back();
		XClassHint hint;
		XWindowAttributes attributes;
		if (XGetClassHint(connection, window, &hint) != 0) {
			const bool named = hint.res_name != nullptr && instance == hint.res_name;
			XFree(hint.res_name);
			XFree(hint.res_class);
			// A window with the right name that is not viewable does not end the search; its
			// children and the rest of the tree are still looked at.
			if (named && XGetWindowAttributes(connection, window, &attributes) != 0
				&& attributes.map_state == IsViewable)
				return window;
		}
		::Window root = 0;
		::Window parent = 0;
		::Window* children = nullptr;
		unsigned count = 0;
		// The window may have gone since its parent was listed; only its branch is skipped.
		if (XQueryTree(connection, window, &root, &parent, &children, &count) == 0)
			continue;
		pending.insert(pending.end(), children, children + count);
		XFree(children);
	}
	return 0;
}

bool XProbe::Exists(unsigned long window)
{
	XWindowAttributes attributes;
	return XGetWindowAttributes(Connection(fConnection), window, &attributes) != 0;
}

unsigned long XProbe::FocusedWindow()
{
	::Window focus = 0;
	int revert = 0;
	// The server can also answer 0 for no focus or 1 for focus that follows the pointer, neither
	// of which is a real window.
	XGetInputFocus(Connection(fConnection), &focus, &revert);
	return focus;
}

bool XProbe::Contains(unsigned long outer, unsigned long window)
{
	// Climbs from parent to parent. A window counts as inside itself without any request, and
	// reaching the root or a window that is gone gives false, unless `outer` was met first.
	while (window != outer) {
		::Window root = 0;
		::Window parent = 0;
		::Window* children = nullptr;
		unsigned count = 0;
		if (window == 0 || window == Root()
			|| XQueryTree(Connection(fConnection), window, &root, &parent, &children, &count) == 0)
			return false;
		XFree(children);
		window = parent;
	}
	return true;
}

bool XProbe::Frame(unsigned long window, ScreenArea* frame)
{
	::Display* connection = Connection(fConnection);
	for (;;) {
		::Window root = 0;
		::Window parent = 0;
		::Window* children = nullptr;
		unsigned count = 0;
		if (XQueryTree(connection, window, &root, &parent, &children, &count) == 0)
			return false;
		XFree(children);
		// The window directly below the root is the frame. For the root itself the parent is 0, so
		// the next query fails and the result is false.
		if (parent == root)
			break;
		window = parent;
	}
	::Window root = 0;
	int x = 0;
	int y = 0;
	unsigned width = 0;
	unsigned height = 0;
	unsigned border = 0;
	unsigned depth = 0;
	// The position is that of the border's outer corner, while width and height leave the border
	// out. A window 100 wide with a border of 1 is therefore given as 102.
	if (XGetGeometry(connection, window, &root, &x, &y, &width, &height, &border, &depth) == 0)
		return false;
	*frame = {x, y, long(width + 2 * border), long(height + 2 * border)};
	return true;
}

bool XProbe::Text(unsigned long window, const char* name, std::string* bytes, std::string* type)
{
	::Atom actualType = None;
	int format = 0;
	unsigned long count = 0;
	unsigned long after = 0;
	unsigned char* data = nullptr;
	// The length is in units of four bytes, so at most 256 KiB are read. A missing property is no
	// error to Xlib; it shows as the type None.
	if (XGetWindowProperty(Connection(fConnection), window, Intern(name), 0, 65536, False,
			AnyPropertyType, &actualType, &format, &count, &after, &data)
			!= Success
		|| actualType == None) {
		return false;
	}
	// A property of 16-bit or 32-bit items is not text: the outputs stay untouched, but the data
	// must still be freed.
	const bool text = format == 8;
	if (text) {
		bytes->assign(reinterpret_cast<const char*>(data), count);
		*type = AtomName(actualType);
	}
	XFree(data);
	return text;
}

std::vector<unsigned long> XProbe::Items(unsigned long window, const char* name)
{
	::Atom actualType = None;
	int format = 0;
	unsigned long count = 0;
	unsigned long after = 0;
	unsigned char* data = nullptr;
	std::vector<unsigned long> items;
	// A missing property succeeds with format 0, so it falls through to the empty list.
	if (XGetWindowProperty(Connection(fConnection), window, Intern(name), 0, 65536, False,
			AnyPropertyType, &actualType, &format, &count, &after, &data)
		!= Success)
		return items;
	// Xlib hands 32-bit items over as longs.
	if (format == 32) {
		// Where long has 64 bits, Xlib extends the sign: the pixel 0xFF000000 arrives as
		// 0xFFFFFFFFFF000000, and the mask below brings it back.
		const long* values = reinterpret_cast<const long*>(data);
		for (unsigned long i = 0; i < count; i++)
			items.push_back(static_cast<unsigned long>(values[i]) & 0xFFFFFFFFul);
	}
	XFree(data);
	return items;
}

std::string XProbe::AtomName(unsigned long atom)
{
	char* name = XGetAtomName(Connection(fConnection), atom);
	// An atom the server does not know gives null, which becomes an empty name.
	const std::string result = name != nullptr ? name : "";
	XFree(name);
	return result;
}
