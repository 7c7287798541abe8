#include "X11Display.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <poll.h>
#include <system_error>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

#include "XkbProtocol.h"

#include "AppDefs.h"
#include "Application.h"
#include "FontFace.h"
#include "KeyCodes.h"
#include "Message.h"
#include "Messenger.h"
#include "Point.h"
#include "Resources.h"
#include "SystemPalette.h"
#include "TypeConstants.h"
#include "X11Clipboard.h"
#include "IBusContext.h"
#include "X11InputMethod.h"
#include "X11Keyboard.h"
#include "XGeometry.h"
#include "XResources.h"
#include "XText.h"

namespace {

const type_code kLargeIconType = 'ICON';
const int32 kLargeIconId = 101;
const int32 kLargeIconSide = 32;

// A flood of events (another client can send any number) is taken in
// batches of this many, so that frames and calls from other threads go on
// between them; exposures met meanwhile are repainted at most this often,
// since each blit's write lets the flood pile up in the connection's queue.
const int32 kEventsPerTurn = 4096;
const bigtime_t kFloodedBlitInterval = 50000;

// Two presses of a button this close in time and place (in units, as the
// kits measure) are a double click.
const xcb_timestamp_t kDoubleClickTime = 500;
const float kDoubleClickDistance = 4;

// ICCCM's WM_NORMAL_HINTS and WM_HINTS.
enum : uint32_t {
	kUserPosition = 1,
	kProgramPosition = 4,
	kMinSize = 16,
	kMaxSize = 32,
	kWinGravity = 512,
	kStaticGravity = 10,
	kInputHint = 1,
	kStateHint = 2,
	kNormalState = 1,
};

// EWMH: a request from an ordinary application, not a pager.
const uint32_t kSourceApplication = 1;

// Motif's window manager hints, which most managers honour: the functions
// that the window's frame offers.
enum : uint32_t {
	kMotifFunctionsHint = 1,
	kMotifResize = 2,
	kMotifMove = 4,
	kMotifClose = 32,
};

const uint32_t kWindowEvents = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS
	| XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE
	| XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE
	| XCB_EVENT_MASK_PROPERTY_CHANGE;

bool IsEmpty(const char* value)
{
	return value == nullptr || value[0] == '\0';
}

int32 ButtonFrom(uint8 button)
{
	switch (button) {
		case 1:
			return B_PRIMARY_MOUSE_BUTTON;
		case 2:
			return B_TERTIARY_MOUSE_BUTTON;
		case 3:
			return B_SECONDARY_MOUSE_BUTTON;
	}
	return 0;
}

int32 ButtonsFrom(uint16 state)
{
	return ((state & XCB_BUTTON_MASK_1) != 0 ? B_PRIMARY_MOUSE_BUTTON : 0)
		| ((state & XCB_BUTTON_MASK_2) != 0 ? B_TERTIARY_MOUSE_BUTTON : 0)
		| ((state & XCB_BUTTON_MASK_3) != 0 ? B_SECONDARY_MOUSE_BUTTON : 0);
}

// The startup notification protocol's quoting of a value.
std::string QuotedValue(const std::string& value)
{
	std::string quoted = "\"";
	for (const char c : value) {
		if (c == '"' || c == '\\')
			quoted += '\\';
		quoted += c;
	}
	return quoted + "\"";
}

// A launcher's startup id ends in "_TIME" and the server time of the
// click or key that started us, which is our first user time.
xcb_timestamp_t StartupTime(const std::string& id)
{
	const size_t found = id.rfind("_TIME");
	if (found == std::string::npos)
		return XCB_CURRENT_TIME;
	return xcb_timestamp_t(strtoul(id.c_str() + found + 5, nullptr, 10));
}

// A program that links this backend gets its display from its application
// object, which opens it before any window exists.
status_t OpenForApplication(std::unique_ptr<BAppEventSource>* source, std::string* problem)
{
	std::unique_ptr<X11Display> display;
	const status_t status = X11Display::Open(&display, problem);
	if (status == B_OK)
		*source = std::move(display);
	return status;
}

[[maybe_unused]] const bool sRegistered
	= (BApplication::SetEventSourceOpener(&OpenForApplication), true);

} // namespace

struct X11Display::NativeWindow {
	// Owner thread only, as is everything below that is not marked.
	// Made by the first ShowWindow from the state below, so that nothing
	// set before costs a request of its own; none again once another
	// client destroyed it.
	xcb_window_t host = XCB_WINDOW_NONE;
	bool made = false;
	xcb_window_t parent = XCB_WINDOW_NONE;
	std::string title;
	BMessenger target;
	BMessenger input;
	bool mapped = false;
	bool everMapped = false;
	// Hidden while it had the keyboard focus: it takes the focus back when
	// shown again, as a dialog that returns after its work failed does.
	bool refocus = false;
	// Where the kit believes the window is, and how large: the host's
	// changes that differ from it are reported, the kit's own are not.
	int32 x = 0;
	int32 y = 0;
	int32 width = 0;
	int32 height = 0;
	int32 minWidth = 1;
	int32 maxWidth = PixelBuffer::kMaxSide;
	int32 minHeight = 1;
	int32 maxHeight = PixelBuffer::kMaxSide;
	// The window manager's decorations around the content.
	bool hasExtents = false;
	FrameExtents extents;
	// The server lost pixels of it since the last blit.
	bool exposed = false;
	// It has the keyboard focus, as last reported to the kit.
	bool active = false;
	// The frame on the screen, kept to repaint what the host lost.
	PixelBuffer frame;
	// Under fLock: the frame that the window presented last, not yet shown.
	PixelBuffer pending;
	bool hasPending = false;
};

X11Display::X11Display() = default;

status_t X11Display::Open(std::unique_ptr<X11Display>* display, std::string* problem)
{
	if (display == nullptr || problem == nullptr)
		return B_BAD_VALUE;
	if (Display::Default() != nullptr) {
		*problem = "cannot open the display (another display is in use)";
		return B_NOT_ALLOWED;
	}
	const bool wayland = !IsEmpty(getenv("WAYLAND_DISPLAY"));
	if (IsEmpty(getenv("DISPLAY"))) {
		*problem = wayland ? "needs an X server; on Wayland start it under XWayland"
						   : "cannot open the display (DISPLAY is not set)";
		return B_NO_INIT;
	}

	std::unique_ptr<X11Display> opened(new X11Display());
	const status_t status = opened->Connect(problem);
	if (status != B_OK) {
		if (wayland)
			*problem += "; on Wayland start it under XWayland";
		return status;
	}
	// The first window measures its text, at the desktop's scale, before it
	// can show itself; the font's file is read meanwhile, while the icon is.
	bool hasFont = false;
	auto loadFont = [&hasFont, size = opened->Scale().TextPixelSize(DisplayScale::kPlainTextSize)] {
		const FontFace* face = nullptr;
		hasFont = FontFace::Get(FontStyle::kPlain, size, &face) == B_OK;
	};
	// Where no thread can be made, the font is read after the icon.
	std::thread font;
	try {
		font = std::thread(loadFont);
	} catch (const std::system_error&) {
	}
	opened->ReadApplicationIcon();
	if (font.joinable())
		font.join();
	else
		loadFont();
	// Windows without text could not be used.
	if (!hasFont) {
		*problem = "no font to draw text with: neither DejaVu Sans (Debian's fonts-dejavu-core)"
				   " nor any font that fontconfig offers could be loaded";
		return B_ENTRY_NOT_FOUND;
	}
	*display = std::move(opened);
	return B_OK;
}

status_t X11Display::Connect(std::string* problem)
{
	fOwner = std::this_thread::get_id();
	const char* name = getenv("DISPLAY");
	fConnection = xcb_connect(nullptr, &fScreenNumber);
	if (xcb_connection_has_error(fConnection)) {
		xcb_disconnect(fConnection);
		fConnection = nullptr;
		*problem = std::string("cannot open the display ") + name + " (no X server answers there)";
		return B_NO_INIT;
	}
	const xcb_setup_t* setup = xcb_get_setup(fConnection);
	xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
	for (int i = 0; i < fScreenNumber && screens.rem > 0; i++)
		xcb_screen_next(&screens);
	fScreen = screens.data;
	// Frames are put as they are drawn, 32 bits a pixel.
	bool depthFits = false;
	for (xcb_format_iterator_t format = xcb_setup_pixmap_formats_iterator(setup); format.rem > 0;
		 xcb_format_next(&format)) {
		if (format.data->depth == fScreen->root_depth)
			depthFits = format.data->bits_per_pixel == 32 && fScreen->root_depth >= 24;
	}
	if (!depthFits) {
		*problem = std::string("cannot draw on the display ") + name + " (its depth is "
			+ std::to_string(fScreen->root_depth) + " bits, not 24)";
		return B_NO_INIT;
	}

	// The desktop's scale is asked for with the rest and read last.
	const xcb_get_property_cookie_t resources
		= RequestResourceDatabase(fConnection, xcb_setup_roots_iterator(setup).data->root);
	fAtoms.Request(fConnection);
	xcb_prefetch_extension_data(fConnection, &xcb_xkb_id);
	xcb_prefetch_extension_data(fConnection, &xcb_randr_id);
	fUtilityWindow = xcb_generate_id(fConnection);
	const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
	xcb_create_window(fConnection, 0, fUtilityWindow, fScreen->root, -1, -1, 1, 1, 0,
		XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
	// Its notification brings the server's time, which the activation of
	// the first window wants, without waiting for it.
	xcb_change_property(fConnection, XCB_PROP_MODE_APPEND, fUtilityWindow, XCB_ATOM_WM_NAME,
		XCB_ATOM_STRING, 8, 0, "");
	xcb_flush(fConnection);

	fWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (fWakeFd < 0) {
		*problem = std::string("cannot open the display (") + strerror(errno) + ")";
		return B_NO_INIT;
	}
	fKeyboard = std::make_unique<X11Keyboard>();
	RequestMonitors();
	fClipboard = std::make_unique<X11Clipboard>(fConnection, &fAtoms, fUtilityWindow);
	char host[256] = {};
	if (gethostname(host, sizeof(host) - 1) == 0)
		fHostName = host;
	// The launcher's id is ours alone: the programs we start get their own.
	const char* startup = getenv("DESKTOP_STARTUP_ID");
	if (!IsEmpty(startup)) {
		fStartupId = startup;
		fTime = StartupTime(fStartupId);
		unsetenv("DESKTOP_STARTUP_ID");
	}
	SetScale(ReadResourceScale(fConnection, resources));
	return B_OK;
}

void X11Display::RequestMonitors()
{
	// Asked as the connection opens: the extension's answer comes in the
	// round trip that the atoms' and the others' answers share, and the
	// monitors' while the first window is built, so the placement adds no
	// round trip before the first frame.
	const xcb_query_extension_reply_t* randr = xcb_get_extension_data(fConnection, &xcb_randr_id);
	if (randr == nullptr || !randr->present)
		return;
	fMonitorsAsked = true;
	fRandrVersion = xcb_randr_query_version(fConnection, 1, 5);
	fMonitors = xcb_randr_get_monitors(fConnection, fScreen->root, 1);
	xcb_flush(fConnection);
}

PixelRect X11Display::PrimaryScreen()
{
	const PixelRect root{0, 0, fScreen->width_in_pixels, fScreen->height_in_pixels};
	if (fHasScreen)
		return fScreenFrame;
	fHasScreen = true;
	fScreenFrame = root;
	if (!fMonitorsAsked)
		return fScreenFrame;
	// A server before RandR 1.5 answers the monitors with an error.
	free(xcb_randr_query_version_reply(fConnection, fRandrVersion, nullptr));
	XPtr<xcb_randr_get_monitors_reply_t> reply(
		xcb_randr_get_monitors_reply(fConnection, fMonitors, nullptr));
	if (reply == nullptr)
		return fScreenFrame;
	std::vector<XMonitor> monitors;
	for (xcb_randr_monitor_info_iterator_t monitor
		 = xcb_randr_get_monitors_monitors_iterator(reply.get());
		 monitor.rem > 0; xcb_randr_monitor_info_next(&monitor)) {
		const xcb_randr_monitor_info_t& info = *monitor.data;
		monitors.push_back(
			XMonitor{PixelRect{info.x, info.y, info.width, info.height}, info.primary != 0});
	}
	fScreenFrame = PrimaryMonitor(monitors, root);
	return fScreenFrame;
}

X11Display::~X11Display()
{
	// The server's end is no cancel: once the windows it took have closed,
	// as by their close buttons, the process ends with a failure.
	if (fLost) {
		fflush(nullptr);
		_exit(1);
	}
	{
		std::lock_guard<std::mutex> guard(fLock);
		fWindows.clear();
	}
	fIBus.reset();
	fInputMethod.reset();
	if (fConnection != nullptr)
		xcb_disconnect(fConnection);
	if (fWakeFd >= 0)
		close(fWakeFd);
}

void X11Display::ReadApplicationIcon()
{
	BResources resources;
	if (resources.SetTo("/proc/self/exe") != B_OK)
		return;
	size_t size = 0;
	const void* data = resources.LoadResource(kLargeIconType, kLargeIconId, &size);
	const size_t pixels = size_t(kLargeIconSide) * size_t(kLargeIconSide);
	if (data == nullptr || size != pixels)
		return;
	// At the desktop's scale: each pixel takes the colour of the icon's
	// pixel that it lies in.
	const auto* indices = static_cast<const uint8*>(data);
	const int32 side = Scale().ToPixels(float(kLargeIconSide));
	fIcon = {uint32_t(side), uint32_t(side)};
	for (int32 y = 0; y < side; y++) {
		for (int32 x = 0; x < side; x++) {
			fIcon.push_back(system_palette_pixel(
				indices[y * kLargeIconSide / side * kLargeIconSide + x * kLargeIconSide / side]));
		}
	}
}

status_t X11Display::RunOnOwner(std::function<status_t()> call)
{
	if (std::this_thread::get_id() == fOwner)
		return call();
	std::promise<status_t> done;
	std::future<status_t> result = done.get_future();
	{
		std::lock_guard<std::mutex> guard(fLock);
		fCalls.push_back([&] {
			done.set_value(call());
		});
	}
	Wake();
	return result.get();
}

status_t X11Display::RunOnWindow(display_window_id id, std::function<status_t(NativeWindow*)> call)
{
	return RunOnOwner([&]() -> status_t {
		NativeWindow* native = Find(id);
		return native != nullptr ? call(native) : B_BAD_VALUE;
	});
}

void X11Display::RunQueuedCalls()
{
	while (true) {
		std::function<void()> call;
		{
			std::lock_guard<std::mutex> guard(fLock);
			if (fCalls.empty())
				return;
			call = std::move(fCalls.front());
			fCalls.pop_front();
		}
		call();
	}
}

void X11Display::Wake()
{
	const uint64_t one = 1;
	[[maybe_unused]] const ssize_t written = write(fWakeFd, &one, sizeof(one));
}

void X11Display::WaitForEvents(bigtime_t timeout)
{
	if (std::this_thread::get_id() != fOwner)
		return;
	Dispatch();
	if (timeout == 0)
		return;
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (!fCalls.empty())
			return;
	}
	// A clipboard transfer that runs out of time ends without an event.
	// Nor does a key that the input method sits on.
	const bigtime_t now = system_time();
	timeout = std::min(timeout, std::max<bigtime_t>(0, fClipboard->Due() - now));
	if (fIBus != nullptr)
		timeout = std::min(timeout, std::max<bigtime_t>(0, fIBus->Due() - now));
	// The input method's connection is polled when it has one (a negative
	// descriptor is skipped).
	pollfd ready[3] = {{fWakeFd, POLLIN, 0},
		{fIBus != nullptr ? fIBus->Fd() : -1, fIBus != nullptr ? fIBus->Events() : short(0), 0},
		{xcb_get_file_descriptor(fConnection), POLLIN, 0}};
	const int milliseconds
		= timeout >= bigtime_t(INT32_MAX) * 1000 ? -1 : int((timeout + 999) / 1000);
	poll(ready, fLost ? 2 : 3, milliseconds);
	Dispatch();
}

void X11Display::Dispatch()
{
	uint64_t wakeUps = 0;
	[[maybe_unused]] const ssize_t got = read(fWakeFd, &wakeUps, sizeof(wakeUps));
	RunQueuedCalls();
	PresentPending();
	for (int32 handled = 0;; handled++) {
		if (fInputSetUpDue) {
			fInputSetUpDue = false;
			SetUpInput();
		}
		XEvent event(handled < kEventsPerTurn ? xcb_poll_for_event(fConnection) : nullptr);
		if (event != nullptr) {
			HandleEvent(event.get());
			continue;
		}
		// The batch is over: one blit for all its exposures, after which
		// the input may be due to be set up.
		const bool flooded = handled >= kEventsPerTurn;
		BlitExposed(flooded);
		if (flooded) {
			// More may wait, which the next turn takes at once.
			Wake();
			break;
		}
		if (!fInputSetUpDue)
			break;
	}
	// After the keys just read went to the input method: its answers to
	// earlier ones are taken in the order they were typed.
	if (fIBus != nullptr)
		fIBus->Process(system_time());
	fClipboard->Expire(system_time());
	if (!fLost && xcb_connection_has_error(fConnection))
		ConnectionLost();
	xcb_flush(fConnection);
}

void X11Display::ConnectionLost()
{
	// The server is gone, and the windows with it: each is asked to close,
	// as by its close button, and the loop no longer polls the connection.
	fLost = true;
	fprintf(stderr, "%s: lost the connection to the display %s\n", program_invocation_short_name,
		getenv("DISPLAY"));
	for (const auto& entry : fWindows) {
		entry.second->target.SendMessage(B_QUIT_REQUESTED);
	}
}

void X11Display::HandleEvent(xcb_generic_event_t* event)
{
	// Keys and the mouse come from the devices (XTEST's included), never
	// from another client's SendEvent, which could type, paste and click
	// OK, and so run a command.
	const uint8 type = event->response_type & 0x7F;
	const bool sent = (event->response_type & 0x80) != 0;
	if (sent && type >= XCB_KEY_PRESS && type <= XCB_MOTION_NOTIFY)
		return;
	if (fInputMethod != nullptr && fInputMethod->Filter(event))
		return;
	if (fKeyboard->EventBase() != 0 && type == fKeyboard->EventBase()) {
		fKeyboard->HandleXkbEvent(event);
		return;
	}
	switch (type) {
		case XCB_EXPOSE:
			HandleExpose(*reinterpret_cast<xcb_expose_event_t*>(event));
			break;
		case XCB_CONFIGURE_NOTIFY:
			HandleConfigure(*reinterpret_cast<xcb_configure_notify_event_t*>(event));
			break;
		case XCB_REPARENT_NOTIFY: {
			const auto* reparent = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
			if (NativeWindow* native = FindByHost(reparent->window))
				native->parent = reparent->parent;
			break;
		}
		case XCB_MAP_NOTIFY: {
			const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
			NativeWindow* native = FindByHost(map->window);
			if (native == nullptr)
				break;
			native->mapped = true;
			if (!native->everMapped)
				HandleFirstMap(native);
			else if (native->refocus)
				Refocus(native);
			break;
		}
		case XCB_UNMAP_NOTIFY: {
			const auto* unmap = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
			if (NativeWindow* native = FindByHost(unmap->window))
				native->mapped = false;
			break;
		}
		case XCB_DESTROY_NOTIFY: {
			// Only another client destroys a window we still know: that
			// ends it as its close button would.
			const auto* destroy = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
			NativeWindow* native = FindByHost(destroy->window);
			if (native == nullptr) {
				// A requestor of the clipboard's.
				fClipboard->HandleEvent(event);
				break;
			}
			native->host = XCB_WINDOW_NONE;
			native->mapped = false;
			native->target.SendMessage(B_QUIT_REQUESTED);
			break;
		}
		case XCB_CLIENT_MESSAGE:
			HandleClientMessage(*reinterpret_cast<xcb_client_message_event_t*>(event));
			break;
		case XCB_PROPERTY_NOTIFY:
			HandleProperty(*reinterpret_cast<xcb_property_notify_event_t*>(event));
			break;
		case XCB_SELECTION_REQUEST:
		case XCB_SELECTION_NOTIFY:
		case XCB_SELECTION_CLEAR:
			fClipboard->HandleEvent(event);
			break;
		case XCB_KEY_PRESS:
		case XCB_KEY_RELEASE:
			HandleKey(*reinterpret_cast<xcb_key_press_event_t*>(event), false);
			break;
		case XCB_BUTTON_PRESS:
		case XCB_BUTTON_RELEASE:
			HandleButton(*reinterpret_cast<xcb_button_press_event_t*>(event));
			break;
		case XCB_MOTION_NOTIFY:
			HandleMotion(*reinterpret_cast<xcb_motion_notify_event_t*>(event));
			break;
		case XCB_FOCUS_IN:
		case XCB_FOCUS_OUT:
			HandleFocus(*reinterpret_cast<xcb_focus_in_event_t*>(event));
			break;
	}
}

void X11Display::HandleExpose(const xcb_expose_event_t& event)
{
	// Only marked: the turn ends with one blit, however many exposures
	// (the server's or another client's) came in it.
	if (NativeWindow* native = FindByHost(event.window))
		native->exposed = true;
}

void X11Display::HandleFocus(const xcb_focus_in_event_t& event)
{
	// A grab (a manager's key binding, a menu) takes the keyboard only for
	// a moment, and a pointer-only focus is no typing in the window: as in
	// the common toolkits, neither makes the window look inactive.
	if (event.mode == XCB_NOTIFY_MODE_GRAB || event.mode == XCB_NOTIFY_MODE_UNGRAB
		|| event.detail == XCB_NOTIFY_DETAIL_POINTER)
		return;
	const bool active = (event.response_type & 0x7F) == XCB_FOCUS_IN;
	if (fInputMethod != nullptr)
		fInputMethod->SetFocus(active);
	if (fIBus != nullptr)
		fIBus->SetFocus(active);
	NativeWindow* native = FindByHost(event.event);
	if (native == nullptr || native->active == active)
		return;
	native->active = active;
	BMessage activated(B_WINDOW_ACTIVATED);
	activated.AddBool("active", active);
	native->target.SendMessage(&activated);
}

void X11Display::HandleConfigure(const xcb_configure_notify_event_t& event)
{
	NativeWindow* native = FindByHost(event.window);
	if (native == nullptr)
		return;
	// Whatever size the manager (or anyone) gives is taken, never asked
	// back: the limits are in the size hints, and a manager that keeps
	// another size (a tiling one, full screen) answers every request with
	// its own, so a request here would loop for ever. The size is the
	// server's own notice's: a sent one only repeats it (ICCCM), or is
	// another client's make-believe, which could have the kit draw a frame
	// of any size. The kit is told of the sizes its buffers can hold.
	const bool synthetic = (event.response_type & 0x80) != 0;
	const int32 width = std::min(int32(event.width), PixelBuffer::kMaxSide);
	const int32 height = std::min(int32(event.height), PixelBuffer::kMaxSide);
	if (!synthetic && (width != native->width || height != native->height)) {
		native->width = width;
		native->height = height;
		BMessage resized(B_WINDOW_RESIZED);
		resized.AddFloat("width", float(width - 1));
		resized.AddFloat("height", float(height - 1));
		native->target.SendMessage(&resized);
	}
	// A window manager's own notice gives the place on the screen; the
	// server's gives it within the parent, which is the screen only for a
	// window that no manager framed.
	if (!synthetic && native->parent != fScreen->root)
		return;
	if (event.x == native->x && event.y == native->y)
		return;
	native->x = event.x;
	native->y = event.y;
	BMessage moved(B_WINDOW_MOVED);
	moved.AddPoint("where", BPoint(float(native->x), float(native->y)));
	native->target.SendMessage(&moved);
}

void X11Display::HandleClientMessage(const xcb_client_message_event_t& event)
{
	if (event.type != fAtoms[XAtom::kWmProtocols] || event.format != 32)
		return;
	NativeWindow* native = FindByHost(event.window);
	if (native == nullptr)
		return;
	const xcb_atom_t protocol = event.data.data32[0];
	if (protocol == fAtoms[XAtom::kWmDeleteWindow]) {
		native->target.SendMessage(B_QUIT_REQUESTED);
	} else if (protocol == fAtoms[XAtom::kNetWmPing]) {
		xcb_client_message_event_t pong = event;
		pong.response_type = XCB_CLIENT_MESSAGE;
		pong.window = fScreen->root;
		xcb_send_event(fConnection, 0, fScreen->root,
			XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
			reinterpret_cast<const char*>(&pong));
	}
}

void X11Display::HandleProperty(const xcb_property_notify_event_t& event)
{
	fTime = event.time;
	NativeWindow* native = FindByHost(event.window);
	if (native != nullptr && event.atom == fAtoms[XAtom::kNetFrameExtents]
		&& event.state == XCB_PROPERTY_NEW_VALUE) {
		ReadFrameExtents(native);
		return;
	}
	fClipboard->HandleEvent(reinterpret_cast<const xcb_generic_event_t*>(&event));
}

void X11Display::HandleKey(const xcb_key_press_event_t& event, bool fromInputMethod)
{
	fTime = event.time;
	NativeWindow* native = FindByHost(event.event);
	if (native == nullptr)
		return;
	if (!fromInputMethod && fInputMethod != nullptr && fInputMethod->Forward(event))
		return;
	if (!fKeyboard->IsLoaded() && fKeyboard->Load(fConnection) != B_OK)
		return;
	if (!fromInputMethod && fIBus != nullptr) {
		// What it commits for a key comes with the modifiers held then.
		if ((event.response_type & 0x7F) == XCB_KEY_PRESS)
			fKeyModifiers = fKeyboard->Modifiers(event.state);
		if (fIBus->Forward(event, fKeyboard->Keysym(event)))
			return;
	}
	X11Keyboard::Key key;
	if (!fKeyboard->Translate(event, &key))
		return;
	fKeyModifiers = key.modifiers;
	SendText(native, key.bytes, key.modifiers);
}

void X11Display::SendText(NativeWindow* native, const std::string& text, uint32 modifiers)
{
	for (BMessage& message : TextMessages(text, modifiers))
		native->input.SendMessage(&message);
}

void X11Display::HandleButton(const xcb_button_press_event_t& event)
{
	fTime = event.time;
	NativeWindow* native = FindByHost(event.event);
	const int32 button = ButtonFrom(event.detail);
	if (native == nullptr || button == 0)
		return;
	const bool down = (event.response_type & 0x7F) == XCB_BUTTON_PRESS;
	if (down) {
		const int32 slack = Scale().ToPixels(kDoubleClickDistance);
		const bool again = event.detail == fLastClickButton
			&& event.time - fLastClickTime <= kDoubleClickTime
			&& std::abs(event.event_x - fLastClickX) <= slack
			&& std::abs(event.event_y - fLastClickY) <= slack;
		fClicks = again ? fClicks + 1 : 1;
		fLastClickButton = event.detail;
		fLastClickTime = event.time;
		fLastClickX = event.event_x;
		fLastClickY = event.event_y;
	}
	fButtons = down ? (fButtons | button) : (fButtons & ~button);
	BMessage message = MouseMessage(down ? B_MOUSE_DOWN : B_MOUSE_UP, float(event.event_x),
		float(event.event_y), fButtons, fClicks, fKeyboard->Modifiers(event.state));
	native->target.SendMessage(&message);
}

void X11Display::HandleMotion(const xcb_motion_notify_event_t& event)
{
	NativeWindow* native = FindByHost(event.event);
	if (native == nullptr)
		return;
	BMessage message = MouseMessage(
		B_MOUSE_MOVED, float(event.event_x), float(event.event_y), ButtonsFrom(event.state), 0, 0);
	native->target.SendMessage(&message);
}

void X11Display::HandleFirstMap(NativeWindow* native)
{
	native->everMapped = true;
	RequestActivation(native);
	if (!fStartupId.empty())
		SendStartupRemove();
}

void X11Display::Refocus(NativeWindow* native)
{
	native->refocus = false;
	// The focus is ours to give back: it left with the hide, at a time
	// no later than our latest event. A window manager is asked as well,
	// so that it raises the window and marks it active.
	xcb_set_input_focus(fConnection, XCB_INPUT_FOCUS_PARENT, native->host, fTime);
	RequestActivation(native);
}

void X11Display::RequestActivation(NativeWindow* native)
{
	// Asked for as the launched application, with the latest time we
	// know: a window manager that keeps new windows from taking the focus
	// gives it to one that the user has just asked for.
	const uint32_t activate[5] = {kSourceApplication, fTime, XCB_WINDOW_NONE, 0, 0};
	SendToRoot(native->host, fAtoms[XAtom::kNetActiveWindow], activate,
		XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
}

void X11Display::SendToRoot(
	xcb_window_t window, xcb_atom_t type, const uint32_t data[5], uint32_t mask)
{
	xcb_client_message_event_t message = {};
	message.response_type = XCB_CLIENT_MESSAGE;
	message.format = 32;
	message.window = window;
	message.type = type;
	memcpy(message.data.data32, data, sizeof(message.data.data32));
	xcb_send_event(fConnection, 0, fScreen->root, mask, reinterpret_cast<const char*>(&message));
}

void X11Display::SendStartupRemove()
{
	// The message goes in pieces of 20 bytes, its final NUL included; the
	// first piece says where it begins.
	const std::string text = "remove: ID=" + QuotedValue(fStartupId);
	const size_t total = text.size() + 1;
	for (size_t offset = 0; offset < total; offset += 20) {
		xcb_client_message_event_t message = {};
		message.response_type = XCB_CLIENT_MESSAGE;
		message.format = 8;
		message.window = fUtilityWindow;
		message.type = fAtoms[offset == 0 ? XAtom::kNetStartupInfoBegin : XAtom::kNetStartupInfo];
		memcpy(message.data.data8, text.c_str() + offset, std::min<size_t>(20, total - offset));
		xcb_send_event(fConnection, 0, fScreen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
			reinterpret_cast<const char*>(&message));
	}
	fStartupId.clear();
}

void X11Display::SetUpInput()
{
	fInputSetUp = true;
	if (!fKeyboard->IsLoaded())
		fKeyboard->Load(fConnection);
	fKeyboard->LoadCompose();
	// One input context, on the first window shown: the program has one.
	xcb_window_t window = XCB_WINDOW_NONE;
	for (const auto& entry : fWindows) {
		if (entry.second->mapped)
			window = entry.second->host;
	}
	if (window == XCB_WINDOW_NONE)
		return;
	// IBus's own protocol where its daemon (or another that serves it)
	// runs, unless XMODIFIERS names a different server.
	const std::string server = X11InputMethod::ServerName();
	if (server.empty() || server == "ibus" || server == "fcitx")
		fIBus = StartIBus(window);
	if (fIBus != nullptr)
		return;
	fInputMethod = X11InputMethod::Start(
		fConnection, fScreenNumber, window,
		[this, window](const std::string& text) {
			if (NativeWindow* native = FindByHost(window))
				SendText(native, text, fKeyModifiers);
		},
		[this](const xcb_key_press_event_t& event) {
			HandleKey(event, true);
		});
}

std::unique_ptr<IBusContext> X11Display::StartIBus(xcb_window_t window)
{
	const char* display = getenv("DISPLAY");
	IBusContext::Hooks hooks;
	hooks.commit = [this, window](const std::string& text) {
		if (NativeWindow* native = FindByHost(window))
			SendText(native, text, fKeyModifiers);
	};
	hooks.decode = [this](const xcb_key_press_event_t& event) {
		HandleKey(event, true);
	};
	hooks.preedit = [this, window](const std::string& text, int32 caret) {
		NativeWindow* native = FindByHost(window);
		if (native == nullptr)
			return;
		BMessage preedit(B_INPUT_METHOD_PREEDIT);
		preedit.AddString("text", text.c_str());
		preedit.AddInt32("caret", caret);
		native->input.SendMessage(&preedit);
	};
	std::unique_ptr<IBusContext> context
		= IBusContext::Start(display != nullptr ? display : "", std::move(hooks));
	if (context == nullptr)
		return nullptr;
	// The focus may have come before the context.
	if (NativeWindow* native = FindByHost(window)) {
		context->SetFocus(native->active);
		context->SetCursorLocation(native->x, native->y, native->width, native->height);
	}
	return context;
}

void X11Display::PresentPending()
{
	std::vector<NativeWindow*> ready;
	{
		std::lock_guard<std::mutex> guard(fLock);
		for (auto& entry : fWindows) {
			NativeWindow* native = entry.second.get();
			if (!native->hasPending)
				continue;
			std::swap(native->pending, native->frame);
			native->hasPending = false;
			ready.push_back(native);
		}
	}
	for (NativeWindow* native : ready)
		Blit(native);
}

void X11Display::BlitExposed(bool flooded)
{
	const bigtime_t now = system_time();
	if (flooded && now - fLastExposedBlit < kFloodedBlitInterval)
		return;
	fLastExposedBlit = now;
	for (const auto& entry : fWindows) {
		NativeWindow* native = entry.second.get();
		if (native->exposed) {
			native->exposed = false;
			Blit(native);
		}
	}
}

void X11Display::Blit(NativeWindow* native)
{
	const PixelBuffer& frame = native->frame;
	if (!native->mapped || native->host == XCB_WINDOW_NONE || frame.Width() == 0
		|| frame.Height() == 0)
		return;
	if (fGc == 0) {
		fGc = xcb_generate_id(fConnection);
		xcb_create_gc(fConnection, fGc, fScreen->root, 0, nullptr);
	}
	// In strips that each fit in one request, without the extension for
	// larger ones, which would cost a round trip to learn of.
	const size_t rowBytes = size_t(frame.Width()) * sizeof(uint32);
	const size_t requestBytes = size_t(xcb_get_setup(fConnection)->maximum_request_length) * 4;
	const int32 rowsPerStrip = std::max<int32>(1, int32((requestBytes - 64) / rowBytes));
	for (int32 y = 0; y < frame.Height(); y += rowsPerStrip) {
		const int32 rows = std::min(rowsPerStrip, frame.Height() - y);
		xcb_put_image(fConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, native->host, fGc,
			uint16_t(frame.Width()), uint16_t(rows), 0, int16_t(y), 0, fScreen->root_depth,
			uint32_t(rowBytes * size_t(rows)), reinterpret_cast<const uint8_t*>(frame.Row(y)));
	}
	xcb_flush(fConnection);
	if (!fInputSetUp)
		fInputSetUpDue = true;
}

void X11Display::MakeHostWindow(NativeWindow* native)
{
	native->made = true;
	native->host = xcb_generate_id(fConnection);
	native->parent = fScreen->root;
	// A frame drawn before the show gives the window its colour until the
	// frame itself is put, at the first exposure.
	uint32_t mask = XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK;
	std::vector<uint32_t> values;
	{
		// The window's thread may be presenting the pending frame meanwhile.
		std::lock_guard<std::mutex> guard(fLock);
		if (native->hasPending || native->frame.Width() > 0) {
			const PixelBuffer& first = native->hasPending ? native->pending : native->frame;
			mask |= XCB_CW_BACK_PIXEL;
			values.push_back(first.Pixel(0, 0) & 0xFFFFFF);
		}
	}
	values.push_back(XCB_GRAVITY_NORTH_WEST);
	values.push_back(kWindowEvents);
	xcb_create_window(fConnection, XCB_COPY_FROM_PARENT, native->host, fScreen->root,
		int16_t(native->x), int16_t(native->y), uint16_t(native->width), uint16_t(native->height),
		0, XCB_WINDOW_CLASS_INPUT_OUTPUT, fScreen->root_visual, mask, values.data());
	const xcb_window_t host = native->host;
	auto set = [&](xcb_atom_t property, xcb_atom_t type, uint8_t format, size_t count,
				   const void* data) {
		xcb_change_property(fConnection, XCB_PROP_MODE_REPLACE, host, property, type, format,
			uint32_t(count), data);
	};

	SetNames(native);
	// WM_CLASS: the program's name, and the same capitalised as its class.
	std::string instance = program_invocation_short_name;
	std::string classes = instance + '\0' + instance + '\0';
	classes[instance.size() + 1] = char(toupper(uint8(classes[instance.size() + 1])));
	set(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, classes.size(), classes.data());
	set(XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8, fHostName.size(), fHostName.data());
	const uint32_t pid = uint32_t(getpid());
	set(fAtoms[XAtom::kNetWmPid], XCB_ATOM_CARDINAL, 32, 1, &pid);
	const xcb_atom_t protocols[] = {fAtoms[XAtom::kWmDeleteWindow], fAtoms[XAtom::kNetWmPing]};
	set(fAtoms[XAtom::kWmProtocols], XCB_ATOM_ATOM, 32, 2, protocols);
	// Input wanted, shown normally, and no group leader.
	const uint32_t hints[9] = {kInputHint | kStateHint, 1, kNormalState};
	set(XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
	SetSizeHints(native);
	// A dialog, which tiling managers float at its own size, and whose
	// frame offers neither minimising nor maximising.
	const xcb_atom_t dialog = fAtoms[XAtom::kNetWmWindowTypeDialog];
	set(fAtoms[XAtom::kNetWmWindowType], XCB_ATOM_ATOM, 32, 1, &dialog);
	const uint32_t motif[5] = {kMotifFunctionsHint, kMotifResize | kMotifMove | kMotifClose};
	set(fAtoms[XAtom::kMotifWmHints], fAtoms[XAtom::kMotifWmHints], 32, 5, motif);
	if (!fIcon.empty())
		set(fAtoms[XAtom::kNetWmIcon], XCB_ATOM_CARDINAL, 32, fIcon.size(), fIcon.data());
	if (fTime != XCB_CURRENT_TIME)
		set(fAtoms[XAtom::kNetWmUserTime], XCB_ATOM_CARDINAL, 32, 1, &fTime);
	if (!fStartupId.empty())
		set(fAtoms[XAtom::kNetStartupId], fAtoms[XAtom::kUtf8String], 8, fStartupId.size(),
			fStartupId.data());
	// The manager says how large its frame will be before it maps the
	// window, so that the place can count it at once.
	const uint32_t none[5] = {};
	SendToRoot(host, fAtoms[XAtom::kNetRequestFrameExtents], none,
		XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
}

void X11Display::SetNames(NativeWindow* native)
{
	const std::string latin1 = Latin1FromUtf8(native->title);
	xcb_change_property(fConnection, XCB_PROP_MODE_REPLACE, native->host, XCB_ATOM_WM_NAME,
		XCB_ATOM_STRING, 8, uint32_t(latin1.size()), latin1.data());
	xcb_change_property(fConnection, XCB_PROP_MODE_REPLACE, native->host, fAtoms[XAtom::kNetWmName],
		fAtoms[XAtom::kUtf8String], 8, uint32_t(native->title.size()), native->title.data());
}

void X11Display::SetSizeHints(NativeWindow* native)
{
	// The content's place, kept by the manager with the frame around it.
	uint32_t hints[18] = {};
	hints[0] = kUserPosition | kProgramPosition | kMinSize | kMaxSize | kWinGravity;
	hints[1] = uint32_t(native->x);
	hints[2] = uint32_t(native->y);
	hints[3] = uint32_t(native->width);
	hints[4] = uint32_t(native->height);
	hints[5] = uint32_t(native->minWidth);
	hints[6] = uint32_t(native->minHeight);
	hints[7] = uint32_t(native->maxWidth);
	hints[8] = uint32_t(native->maxHeight);
	hints[17] = kStaticGravity;
	xcb_change_property(fConnection, XCB_PROP_MODE_REPLACE, native->host, XCB_ATOM_WM_NORMAL_HINTS,
		XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
}

void X11Display::ReadFrameExtents(NativeWindow* native)
{
	XPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(fConnection,
		xcb_get_property(
			fConnection, 0, native->host, fAtoms[XAtom::kNetFrameExtents], XCB_ATOM_CARDINAL, 0, 4),
		nullptr));
	if (reply == nullptr || xcb_get_property_value_length(reply.get()) != 16)
		return;
	native->hasExtents = true;
	native->extents = BoundedExtents(
		static_cast<const uint32_t*>(xcb_get_property_value(reply.get())), RootFrame());
	int32 x = native->x;
	int32 y = native->y;
	PlaceWithinFrame(native, &x, &y);
	if (x == native->x && y == native->y)
		return;
	const uint32_t place[] = {uint32_t(x), uint32_t(y)};
	xcb_configure_window(
		fConnection, native->host, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
}

void X11Display::PlaceWithinFrame(NativeWindow* native, int32* x, int32* y)
{
	if (native->hasExtents)
		PlaceFrameWithin(UsableFrame(), native->extents, native->width, native->height, x, y);
}

X11Display::NativeWindow* X11Display::Find(display_window_id id) const
{
	auto found = fWindows.find(id);
	return found != fWindows.end() ? found->second.get() : nullptr;
}

X11Display::NativeWindow* X11Display::FindByHost(xcb_window_t window) const
{
	if (window == XCB_WINDOW_NONE)
		return nullptr;
	for (const auto& entry : fWindows) {
		if (entry.second->host == window)
			return entry.second.get();
	}
	return nullptr;
}

status_t X11Display::CreateWindow(
	const char* title, const PixelRect& frame, uint32, BLooper* window, display_window_id* id)
{
	// The flags' resizability comes to the host as size limits, which the
	// kit sets.
	if (window == nullptr || id == nullptr || frame.width < 1 || frame.height < 1
		|| frame.width > PixelBuffer::kMaxSide || frame.height > PixelBuffer::kMaxSide)
		return B_BAD_VALUE;
	auto native = std::make_unique<NativeWindow>();
	native->target = BMessenger(window, window);
	native->input = BMessenger(nullptr, window);
	native->x = frame.x;
	native->y = frame.y;
	native->width = frame.width;
	native->height = frame.height;
	native->title = title != nullptr ? title : "";
	return RunOnOwner([&]() -> status_t {
		std::lock_guard<std::mutex> guard(fLock);
		*id = fNextId++;
		fWindows[*id] = std::move(native);
		return B_OK;
	});
}

void X11Display::DestroyWindow(display_window_id id)
{
	RunOnOwner([&]() -> status_t {
		std::unique_ptr<NativeWindow> gone;
		{
			std::lock_guard<std::mutex> guard(fLock);
			auto found = fWindows.find(id);
			if (found == fWindows.end())
				return B_BAD_VALUE;
			gone = std::move(found->second);
			fWindows.erase(found);
		}
		if (gone->host != XCB_WINDOW_NONE)
			xcb_destroy_window(fConnection, gone->host);
		xcb_flush(fConnection);
		return B_OK;
	});
}

status_t X11Display::SetTitle(display_window_id id, const char* title)
{
	const std::string name = title != nullptr ? title : "";
	return RunOnWindow(id, [&](NativeWindow* native) -> status_t {
		native->title = name;
		if (native->host != XCB_WINDOW_NONE) {
			SetNames(native);
			xcb_flush(fConnection);
		}
		return B_OK;
	});
}

status_t X11Display::ShowWindow(display_window_id id)
{
	return RunOnWindow(id, [&](NativeWindow* native) -> status_t {
		if (!native->made)
			MakeHostWindow(native);
		if (native->host == XCB_WINDOW_NONE)
			return B_ERROR;
		xcb_map_window(fConnection, native->host);
		xcb_flush(fConnection);
		return B_OK;
	});
}

status_t X11Display::HideWindow(display_window_id id)
{
	return RunOnWindow(id, [&](NativeWindow* native) -> status_t {
		if (native->host == XCB_WINDOW_NONE)
			return B_OK;
		xcb_get_input_focus_reply_t* focus
			= xcb_get_input_focus_reply(fConnection, xcb_get_input_focus(fConnection), nullptr);
		native->refocus = focus != nullptr && focus->focus == native->host;
		free(focus);
		xcb_unmap_window(fConnection, native->host);
		// ICCCM's withdrawal, which a window manager waits for.
		xcb_unmap_notify_event_t withdrawn = {};
		withdrawn.response_type = XCB_UNMAP_NOTIFY;
		withdrawn.event = fScreen->root;
		withdrawn.window = native->host;
		xcb_send_event(fConnection, 0, fScreen->root,
			XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
			reinterpret_cast<const char*>(&withdrawn));
		xcb_flush(fConnection);
		return B_OK;
	});
}

status_t X11Display::MoveWindow(display_window_id id, int32 x, int32 y)
{
	return RunOnWindow(id, [&](NativeWindow* native) -> status_t {
		native->x = x;
		native->y = y;
		if (native->host == XCB_WINDOW_NONE)
			return B_OK;
		PlaceWithinFrame(native, &x, &y);
		const uint32_t place[] = {uint32_t(x), uint32_t(y)};
		xcb_configure_window(
			fConnection, native->host, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
		xcb_flush(fConnection);
		return B_OK;
	});
}

status_t X11Display::ResizeWindow(display_window_id id, int32 width, int32 height)
{
	if (width < 1 || height < 1 || width > PixelBuffer::kMaxSide || height > PixelBuffer::kMaxSide)
		return B_BAD_VALUE;
	return RunOnWindow(id, [&](NativeWindow* native) -> status_t {
		// The kit sets the new limits right after; until then they are
		// widened to take the new size, which they would otherwise undo.
		native->minWidth = std::min(native->minWidth, width);
		native->maxWidth = std::max(native->maxWidth, width);
		native->minHeight = std::min(native->minHeight, height);
		native->maxHeight = std::max(native->maxHeight, height);
		native->width = width;
		native->height = height;
		if (native->host == XCB_WINDOW_NONE)
			return B_OK;
		SetSizeHints(native);
		const uint32_t size[] = {uint32_t(width), uint32_t(height)};
		xcb_configure_window(
			fConnection, native->host, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
		xcb_flush(fConnection);
		return B_OK;
	});
}

status_t X11Display::SetSizeLimits(
	display_window_id id, int32 minWidth, int32 maxWidth, int32 minHeight, int32 maxHeight)
{
	if (minWidth < 0 || minHeight < 0 || maxWidth < minWidth || maxHeight < minHeight)
		return B_BAD_VALUE;
	// At least a pixel, and no window grows past a buffer's largest side.
	minWidth = std::clamp(minWidth, int32(1), PixelBuffer::kMaxSide);
	maxWidth = std::clamp(maxWidth, minWidth, PixelBuffer::kMaxSide);
	minHeight = std::clamp(minHeight, int32(1), PixelBuffer::kMaxSide);
	maxHeight = std::clamp(maxHeight, minHeight, PixelBuffer::kMaxSide);
	return RunOnWindow(id, [&](NativeWindow* native) -> status_t {
		native->minWidth = minWidth;
		native->maxWidth = maxWidth;
		native->minHeight = minHeight;
		native->maxHeight = maxHeight;
		if (native->host != XCB_WINDOW_NONE) {
			SetSizeHints(native);
			xcb_flush(fConnection);
		}
		return B_OK;
	});
}

status_t X11Display::Present(display_window_id id, const PixelBuffer& pixels)
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		auto found = fWindows.find(id);
		if (found == fWindows.end())
			return B_BAD_VALUE;
		found->second->pending = pixels;
		found->second->hasPending = true;
	}
	if (std::this_thread::get_id() == fOwner)
		PresentPending();
	else
		Wake();
	return B_OK;
}

status_t X11Display::RequestSelectionText(display_selection selection, const BMessenger& target)
{
	if (selection != kDisplayClipboard && selection != kDisplayPrimary)
		return B_BAD_VALUE;
	// Only the request waits for the owner thread; the answer comes later.
	return RunOnOwner([&]() -> status_t {
		fClipboard->RequestText(selection, target);
		return B_OK;
	});
}

status_t X11Display::SetSelectionText(display_selection selection, const std::string& text)
{
	if (selection != kDisplayClipboard && selection != kDisplayPrimary)
		return B_BAD_VALUE;
	return RunOnOwner([&]() -> status_t {
		fClipboard->SetText(selection, text);
		xcb_flush(fConnection);
		return B_OK;
	});
}

PixelRect X11Display::RootFrame() const
{
	return PixelRect{0, 0, fScreen->width_in_pixels, fScreen->height_in_pixels};
}

PixelRect X11Display::ScreenFrame()
{
	PixelRect screen;
	RunOnOwner([&]() -> status_t {
		screen = PrimaryScreen();
		return B_OK;
	});
	return screen;
}

PixelRect X11Display::UsableFrame()
{
	const PixelRect screen = ScreenFrame();
	PixelRect usable = screen;
	RunOnOwner([&]() -> status_t {
		const xcb_window_t root = fScreen->root;
		const xcb_get_property_cookie_t desktopCookie = xcb_get_property(
			fConnection, 0, root, fAtoms[XAtom::kNetCurrentDesktop], XCB_ATOM_CARDINAL, 0, 1);
		const xcb_get_property_cookie_t areaCookie = xcb_get_property(
			fConnection, 0, root, fAtoms[XAtom::kNetWorkarea], XCB_ATOM_CARDINAL, 0, 4 * 64);
		XPtr<xcb_get_property_reply_t> desktop(
			xcb_get_property_reply(fConnection, desktopCookie, nullptr));
		XPtr<xcb_get_property_reply_t> area(
			xcb_get_property_reply(fConnection, areaCookie, nullptr));
		if (area == nullptr)
			return B_ERROR;
		uint32_t index = 0;
		if (desktop != nullptr && xcb_get_property_value_length(desktop.get()) == 4)
			index = *static_cast<const uint32_t*>(xcb_get_property_value(desktop.get()));
		const size_t count = size_t(xcb_get_property_value_length(area.get())) / 16;
		if (index >= count)
			index = 0;
		if (count == 0)
			return B_ERROR;
		const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(area.get()));
		// The work area spans every monitor; the screen's part is its own.
		usable = BoundedArea(values + 4 * index, RootFrame()).Intersect(screen);
		return B_OK;
	});
	return usable.IsEmpty() ? screen : usable;
}

void X11Display::Beep()
{
	// The connection is safe to use from any thread for a request that
	// wants no answer.
	xcb_bell(fConnection, 0);
	xcb_flush(fConnection);
}
