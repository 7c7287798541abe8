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

#include <xcb/xcbext.h>

#include "XkbProtocol.h"

#include "AppDefs.h"
#include "DisplayOpeners.h"
#include "FontFace.h"
#include "KeyCodes.h"
#include "Looper.h"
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
#include "XWmProtocol.h"

namespace {

// The resource that ReadApplicationIcon looks up in the program's own file: a square of 32 x 32
// palette indices, one byte each.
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

// What HandleEvent needs from a host window. The structure mask brings the configure, reparent,
// map, unmap and destroy notices; the property mask brings the frame extents, and with them the
// server's time.
const uint32_t kWindowEvents = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS
	| XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE
	| XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE
	| XCB_EVENT_MASK_PROPERTY_CHANGE;

// The response type of an error that a request without an answer met,
// which XCB puts among the events.
const uint8 kErrorResponse = 0;

// Keys and the mouse come from the devices (XTEST's included), never from
// another client's SendEvent, which could type, paste and click OK, and so
// run a command.
bool IsSentInput(const xcb_generic_event_t& event)
{
	const uint8 type = event.response_type & 0x7F;
	return (event.response_type & 0x80) != 0 && type >= XCB_KEY_PRESS && type <= XCB_MOTION_NOTIFY;
}

template <typename Event>
const Event& As(const xcb_generic_event_t* event)
{
	return *reinterpret_cast<const Event*>(event);
}

bool IsEmpty(const char* value)
{
	return value == nullptr || value[0] == '\0';
}

// X numbers the buttons left, middle, right, so 2 is the tertiary button and 3 the secondary. Any
// other number, such as those the wheel sends, gives 0, which HandleButton takes as nothing to
// report.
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

// The same mapping for the button bits of an event's state, where several may be set at once.
int32 ButtonsFrom(uint16 state)
{
	return ((state & XCB_BUTTON_MASK_1) != 0 ? B_PRIMARY_MOUSE_BUTTON : 0)
		| ((state & XCB_BUTTON_MASK_2) != 0 ? B_TERTIARY_MOUSE_BUTTON : 0)
		| ((state & XCB_BUTTON_MASK_3) != 0 ? B_SECONDARY_MOUSE_BUTTON : 0);
}

} // namespace

status_t open_x11_display(std::unique_ptr<BAppEventSource>* source, std::string* problem)
{
	std::unique_ptr<X11Display> display;
	const status_t status = X11Display::Open(&display, problem);
	if (status != B_OK)
		return status;
	*source = std::move(display);
	return B_OK;
}

struct X11Display::NativeWindow {
	// Owner thread only, as is everything below that is not marked.
	// Made by the first ShowWindow from the state below, so that nothing
	// set before costs a request of its own; none again once another
	// client destroyed it.
	xcb_window_t host = XCB_WINDOW_NONE;
	bool made = false;
	// The creation was checked; its answer is read when it has come.
	bool creationPending = false;
	xcb_void_cookie_t creation = {};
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
	// The text caret in the content, empty when the kit shows none.
	PixelRect textCursor;
	// The frame on the screen, kept to repaint what the host lost.
	PixelBuffer frame;
	// Under fLock: the frame that the window presented last, not yet shown.
	PixelBuffer pending;
	// Needed beside the buffer: PresentPending swaps the old frame into pending, so pending may
	// hold pixels that are no longer news.
	bool hasPending = false;
};

X11Display::X11Display() = default;

namespace {

// Loads the plain face of a size on a thread of its own for as long as it
// lives, or at Finish; where no thread can be made, at Finish on the
// caller's. A size of 0 loads nothing.
class FontLoader {
public:
	FontLoader(int32 size, bool* loaded) : fSize(size), fLoaded(loaded)
	{
		if (fSize <= 0)
			return;
		try {
			fThread = std::thread([this] {
				Load();
			});
		} catch (const std::system_error&) {
		}
	}
	~FontLoader() { Finish(); }
	FontLoader(const FontLoader&) = delete;
	FontLoader& operator=(const FontLoader&) = delete;

	void Finish()
	{
		if (fThread.joinable())
			fThread.join();
		else if (fSize > 0 && !fDone)
			Load();
	}

private:
	void Load()
	{
		const FontFace* face = nullptr;
		*fLoaded = FontFace::Get(FontStyle::kPlain, fSize, &face) == B_OK;
		fDone = true;
	}

	int32 fSize = 0;
	bool* fLoaded = nullptr;
	bool fDone = false;
	std::thread fThread;
};

} // namespace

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

	// The first window measures its text before it can show itself, so the
	// font's file is read while the connection is made, at the size of the
	// reference scale, which most desktops have; at another scale the size
	// it asks for is read once the server has said it, while the icon is.
	const int32 guess = DisplayScale().TextPixelSize(DisplayScale::kPlainTextSize);
	bool hasGuess = false;
	FontLoader early(guess, &hasGuess);
	std::unique_ptr<X11Display> opened(new X11Display());
	const status_t status = opened->Connect(problem);
	if (status != B_OK) {
		if (wayland)
			*problem += "; on Wayland start it under XWayland";
		return status;
	}
	const int32 size = opened->Scale().TextPixelSize(DisplayScale::kPlainTextSize);
	bool hasFont = false;
	{
		FontLoader scaled(size != guess ? size : 0, &hasFont);
		opened->ReadApplicationIcon();
	}
	early.Finish();
	if (size == guess)
		hasFont = hasGuess;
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

	// The desktop's scale is asked for with the rest and read last; the
	// resource database lives on the first screen's root, whatever screen
	// the windows go to.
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
	fWm = std::make_unique<XWmProtocol>(fConnection, fScreen->root, fUtilityWindow, &fAtoms);
	fTime = fWm->TakeStartupId();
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
	if (fHasScreen)
		return fScreenFrame;
	fHasScreen = true;
	const PixelRect root = RootFrame();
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

// Runs the call at once on the owner thread; from any other thread it queues the call and blocks
// until Dispatch has run it. The caller must not hold fLock, which is taken here and by several of
// the calls themselves.
status_t X11Display::RunOnOwner(std::function<status_t()> call)
{
	if (std::this_thread::get_id() == fOwner)
		return call();
	std::promise<status_t> done;
	std::future<status_t> result = done.get_future();
	{
		std::lock_guard<std::mutex> guard(fLock);
		// Capturing by reference works because the caller stays in get() below until the result is
		// set, so call and done are still there when the owner uses them.
		fCalls.push_back([&] {
			done.set_value(call());
		});
	}
	Wake();
	return result.get();
}

// The record is looked up on the owner thread, at the time the call runs, so a window destroyed
// while the call was queued gives B_BAD_VALUE and not a dangling pointer.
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
			// Held just to take one call out. The call runs without the lock, because
			// CreateWindow's and DestroyWindow's take it themselves and a std::mutex cannot be
			// locked twice by one thread.
			std::lock_guard<std::mutex> guard(fLock);
			if (fCalls.empty())
				return;
			call = std::move(fCalls.front());
			fCalls.pop_front();
		}
		call();
	}
}

// Adds to the eventfd's counter, which makes it readable and ends the owner's poll. Several
// wake-ups before the next read merge into one, which is enough, as Dispatch empties the whole
// queue.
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
	CheckCreations();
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
	const uint8 type = event->response_type & 0x7F;
	if (IsSentInput(*event) || (fInputMethod != nullptr && fInputMethod->Filter(event)))
		return;
	if (fKeyboard->EventBase() != 0 && type == fKeyboard->EventBase())
		return fKeyboard->HandleXkbEvent(event);
	switch (type) {
		case kErrorResponse:
			return HandleError(As<xcb_generic_error_t>(event));
		case XCB_EXPOSE:
			return HandleExpose(As<xcb_expose_event_t>(event));
		case XCB_CONFIGURE_NOTIFY:
			return HandleConfigure(As<xcb_configure_notify_event_t>(event));
		case XCB_REPARENT_NOTIFY:
			return HandleReparent(As<xcb_reparent_notify_event_t>(event));
		case XCB_MAP_NOTIFY:
			return HandleMap(As<xcb_map_notify_event_t>(event));
		case XCB_UNMAP_NOTIFY:
			return HandleUnmap(As<xcb_unmap_notify_event_t>(event));
		case XCB_DESTROY_NOTIFY:
			return HandleDestroy(event);
		case XCB_CLIENT_MESSAGE:
			return HandleClientMessage(As<xcb_client_message_event_t>(event));
		case XCB_PROPERTY_NOTIFY:
			return HandleProperty(As<xcb_property_notify_event_t>(event));
		case XCB_SELECTION_REQUEST:
		case XCB_SELECTION_NOTIFY:
		case XCB_SELECTION_CLEAR:
			return fClipboard->HandleEvent(event);
		case XCB_KEY_PRESS:
		case XCB_KEY_RELEASE:
			return HandleKey(As<xcb_key_press_event_t>(event), false);
		case XCB_BUTTON_PRESS:
		case XCB_BUTTON_RELEASE:
			return HandleButton(As<xcb_button_press_event_t>(event));
		case XCB_MOTION_NOTIFY:
			return HandleMotion(As<xcb_motion_notify_event_t>(event));
		case XCB_FOCUS_IN:
		case XCB_FOCUS_OUT:
			return HandleFocus(As<xcb_focus_in_event_t>(event));
	}
}

void X11Display::HandleError(const xcb_generic_error_t& error)
{
	// A request that wanted no answer failed: nothing waits for it, so it
	// is said (once for its kind) and the display goes on.
	fErrors.Report(error);
}

void X11Display::HandleReparent(const xcb_reparent_notify_event_t& event)
{
	if (NativeWindow* native = FindByHost(event.window))
		native->parent = event.parent;
}

void X11Display::HandleMap(const xcb_map_notify_event_t& event)
{
	NativeWindow* native = FindByHost(event.window);
	if (native == nullptr)
		return;
	native->mapped = true;
	if (!native->everMapped)
		HandleFirstMap(native);
	else if (native->refocus)
		Refocus(native);
}

void X11Display::HandleUnmap(const xcb_unmap_notify_event_t& event)
{
	if (NativeWindow* native = FindByHost(event.window))
		native->mapped = false;
}

void X11Display::HandleDestroy(const xcb_generic_event_t* event)
{
	// Only another client destroys a window we still know: that ends it
	// as its close button would. Any other is a requestor of the
	// clipboard's.
	const auto* destroy = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
	NativeWindow* native = FindByHost(destroy->window);
	if (native == nullptr)
		return fClipboard->HandleEvent(event);
	native->host = XCB_WINDOW_NONE;
	native->mapped = false;
	native->target.SendMessage(B_QUIT_REQUESTED);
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
	// A window manager's own notice gives the place on the screen, once it
	// has framed the window (one sends its first before it has placed it);
	// the server's gives it within the parent, which is the screen only for
	// a window that no manager framed.
	if (synthetic == (native->parent == fScreen->root))
		return;
	if (event.x == native->x && event.y == native->y)
		return;
	native->x = event.x;
	native->y = event.y;
	TellTextCursor(native);
	BMessage moved(B_WINDOW_MOVED);
	moved.AddPoint("where", BPoint(float(native->x), float(native->y)));
	native->target.SendMessage(&moved);
}

void X11Display::HandleClientMessage(const xcb_client_message_event_t& event)
{
	NativeWindow* native = FindByHost(event.window);
	if (native != nullptr && fWm->HandleClientMessage(event))
		native->target.SendMessage(B_QUIT_REQUESTED);
}

void X11Display::HandleProperty(const xcb_property_notify_event_t& event)
{
	fTime = event.time;
	NativeWindow* native = FindByHost(event.window);
	if (native != nullptr && fWm->IsFrameExtents(event)) {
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
	// A window that no manager framed has nobody else to give it the
	// keyboard, which the user has just asked for by starting the program.
	if (native->parent == fScreen->root)
		xcb_set_input_focus(fConnection, XCB_INPUT_FOCUS_PARENT, native->host, fTime);
	fWm->RequestActivation(native->host, fTime);
	fWm->EndStartup();
}

void X11Display::Refocus(NativeWindow* native)
{
	native->refocus = false;
	// The focus is ours to give back: it left with the hide, at a time
	// no later than our latest event. A window manager is asked as well,
	// so that it raises the window and marks it active.
	xcb_set_input_focus(fConnection, XCB_INPUT_FOCUS_PARENT, native->host, fTime);
	fWm->RequestActivation(native->host, fTime);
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
	fInputWindow = window;
	// Either method's text goes to the window, and the keys it hands back
	// are decoded as usual.
	const auto commit = [this, window](const std::string& text) {
		if (NativeWindow* native = FindByHost(window))
			SendText(native, text, fKeyModifiers);
	};
	const auto decode = [this](const xcb_key_press_event_t& event) {
		HandleKey(event, true);
	};
	// IBus's own protocol where its daemon (or another that serves it)
	// runs, unless XMODIFIERS names a different server.
	const std::string server = X11InputMethod::ServerName();
	if (server.empty() || server == "ibus" || server == "fcitx")
		fIBus = StartIBus(window, commit, decode);
	if (fIBus == nullptr)
		fInputMethod = X11InputMethod::Start(fConnection, fScreenNumber, window, commit, decode);
	// The caret may have moved before the method was there.
	if (NativeWindow* native = FindByHost(window))
		TellTextCursor(native);
}

std::unique_ptr<IBusContext> X11Display::StartIBus(
	xcb_window_t window, TextHook commit, KeyHook decode)
{
	const char* display = getenv("DISPLAY");
	IBusContext::Hooks hooks;
	hooks.commit = std::move(commit);
	hooks.decode = std::move(decode);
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
	if (NativeWindow* native = FindByHost(window))
		context->SetFocus(native->active);
	return context;
}

PixelRect X11Display::CursorLocation(const NativeWindow& native)
{
	// Without a caret, the method's windows go by the window's content.
	const PixelRect& caret = native.textCursor;
	const PixelRect box = caret.IsEmpty() ? PixelRect{0, 0, native.width, native.height} : caret;
	return PixelRect{native.x + box.x, native.y + box.y, box.width, box.height};
}

void X11Display::TellTextCursor(NativeWindow* native)
{
	if (native->host != fInputWindow)
		return;
	if (fIBus != nullptr)
		fIBus->SetCursorLocation(CursorLocation(*native));
	if (fInputMethod != nullptr && !native->textCursor.IsEmpty())
		fInputMethod->SetSpot(native->textCursor.x, native->textCursor.Bottom());
}

// Takes the newest frame of each window. A window that presented twice since the last turn is
// drawn once, with the second frame.
void X11Display::PresentPending()
{
	std::vector<NativeWindow*> ready;
	{
		std::lock_guard<std::mutex> guard(fLock);
		for (auto& entry : fWindows) {
			NativeWindow* native = entry.second.get();
			if (!native->hasPending)
				continue;
			// A swap and not a copy, so the lock is held briefly even for large frames, and the
			// old buffer is left for the next Present to fill.
			std::swap(native->pending, native->frame);
			native->hasPending = false;
			ready.push_back(native);
		}
	}
	// Drawn without the lock, so that windows can present meanwhile. The pointers stay good,
	// because records are removed on this thread.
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
	// Nothing is lost by returning for an unmapped window: the frame is kept, and the exposure
	// that follows its mapping puts it.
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
	// The setup gives the limit in units of 4 bytes. With 65535 units, 262140 bytes, a window 640
	// wide has rows of 2560 bytes and fits (262140 - 64) / 2560 = 102 rows in a strip, so 480 rows
	// take five strips. The 64 bytes leave room for the request's header.
	const size_t requestBytes = size_t(xcb_get_setup(fConnection)->maximum_request_length) * 4;
	const int32 rowsPerStrip = std::max<int32>(1, int32((requestBytes - 64) / rowBytes));
	for (int32 y = 0; y < frame.Height(); y += rowsPerStrip) {
		const int32 rows = std::min(rowsPerStrip, frame.Height() - y);
		// A strip is sent straight from the buffer, which needs its rows to lie one after another
		// without gaps.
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
	native->creationPending = true;
	native->creation = xcb_create_window_checked(fConnection, XCB_COPY_FROM_PARENT, native->host,
		fScreen->root, int16_t(native->x), int16_t(native->y), uint16_t(native->width),
		uint16_t(native->height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, fScreen->root_visual, mask,
		values.data());
	fWm->Announce(native->host, native->title, SizeHints(native), fTime, fIcon);
}

void X11Display::CheckCreations()
{
	// Read without waiting, so that the check costs the first frame no
	// round trip: the answer is known once any later answer or event has
	// come.
	for (const auto& entry : fWindows) {
		NativeWindow* native = entry.second.get();
		void* reply = nullptr;
		xcb_generic_error_t* error = nullptr;
		if (!native->creationPending
			|| xcb_poll_for_reply(fConnection, native->creation.sequence, &reply, &error) == 0)
			continue;
		native->creationPending = false;
		free(reply);
		XPtr<xcb_generic_error_t> refused(error);
		if (refused == nullptr || native->host == XCB_WINDOW_NONE)
			continue;
		// A window that the server refused would never show, and the
		// program would go on with nothing on the screen: the error is
		// said, and the window is asked to close as if another client had
		// destroyed it.
		fErrors.Report(*refused);
		native->host = XCB_WINDOW_NONE;
		native->mapped = false;
		native->target.SendMessage(B_QUIT_REQUESTED);
	}
}

XSizeHints X11Display::SizeHints(const NativeWindow* native)
{
	XSizeHints hints;
	hints.frame = PixelRect{native->x, native->y, native->width, native->height};
	hints.minWidth = native->minWidth;
	hints.maxWidth = native->maxWidth;
	hints.minHeight = native->minHeight;
	hints.maxHeight = native->maxHeight;
	return hints;
}

void X11Display::ReadFrameExtents(NativeWindow* native)
{
	if (!fWm->ReadFrameExtents(native->host, RootFrame(), &native->extents))
		return;
	native->hasExtents = true;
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

// For the owner thread, which may read the map without fLock because it is also the thread that
// changes it. Other threads need the lock, as in Present.
X11Display::NativeWindow* X11Display::Find(display_window_id id) const
{
	auto found = fWindows.find(id);
	return found != fWindows.end() ? found->second.get() : nullptr;
}

X11Display::NativeWindow* X11Display::FindByHost(xcb_window_t window) const
{
	// Records not shown yet have no host either, so a search for none would find one of them.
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
	// Two ways into the same looper: target addresses the window itself, for mouse, size and quit
	// messages, while input names no handler, which in the Be API means the looper's preferred
	// one, and takes typed text.
	native->target = BMessenger(window, window);
	native->input = BMessenger(nullptr, window);
	native->x = frame.x;
	native->y = frame.y;
	native->width = frame.width;
	native->height = frame.height;
	native->title = title != nullptr ? title : "";
	return RunOnOwner([&]() -> status_t {
		// Insertion needs the lock although it happens on the owner thread, because Present
		// searches the map from other threads.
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
		if (gone->creationPending)
			xcb_discard_reply(fConnection, gone->creation.sequence);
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
			fWm->SetNames(native->host, native->title);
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
		// Just a request: the window counts as mapped, and gets its pixels, when the server's
		// notices arrive.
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
		fWm->Withdraw(native->host);
		xcb_flush(fConnection);
		return B_OK;
	});
}

status_t X11Display::MoveWindow(display_window_id id, int32 x, int32 y)
{
	return RunOnWindow(id, [&](NativeWindow* native) -> status_t {
		native->x = x;
		native->y = y;
		TellTextCursor(native);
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
		fWm->SetSizeHints(native->host, SizeHints(native));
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
			fWm->SetSizeHints(native->host, SizeHints(native));
			xcb_flush(fConnection);
		}
		return B_OK;
	});
}

// B_OK means that the frame was copied, not that it is visible: from another thread it is shown
// when the owner wakes. A frame not yet taken by then is simply replaced by a newer one.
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
	// The lock is released by now, as it must be, because PresentPending takes it again.
	if (std::this_thread::get_id() == fOwner)
		PresentPending();
	else
		Wake();
	return B_OK;
}

status_t X11Display::SetTextCursor(display_window_id id, const PixelRect& caret)
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (fWindows.find(id) == fWindows.end())
			return B_BAD_VALUE;
		fCalls.push_back([this, id, caret] {
			NativeWindow* native = Find(id);
			if (native == nullptr || native->textCursor == caret)
				return;
			native->textCursor = caret;
			TellTextCursor(native);
		});
	}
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
	PixelRect usable;
	RunOnOwner([&]() -> status_t {
		const PixelRect screen = PrimaryScreen();
		PixelRect area;
		fWm->ReadWorkArea(RootFrame(), &area);
		// The work area spans every monitor; the screen's part is its own.
		usable = area.Intersect(screen);
		if (usable.IsEmpty())
			usable = screen;
		return B_OK;
	});
	return usable;
}

void X11Display::Beep()
{
	// The connection is safe to use from any thread for a request that
	// wants no answer.
	xcb_bell(fConnection, 0);
	xcb_flush(fConnection);
}
