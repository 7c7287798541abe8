#include "SdlDisplay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

#include <SDL.h>

#include "AppDefs.h"
#include "Application.h"
#include "ColorMap.h"
#include "Font.h"
#include "KeyCodes.h"
#include "Message.h"
#include "Resources.h"
#include "TypeConstants.h"
#include "XBell.h"
#include "XErrors.h"

namespace {

// The application's resources that the display reads.
const type_code kAppFlagsType = 'APPF';
const int32 kAppFlagsId = 1;
const type_code kLargeIconType = 'ICON';
const int32 kLargeIconId = 101;
const int32 kLargeIconSide = 32;

bool IsEmpty(const char* value)
{
	return value == nullptr || value[0] == '\0';
}

uint32 ModifiersFrom(uint16 mod)
{
	struct Bit {
		uint16 sdl;
		uint32 ours;
	};
	static const Bit kBits[] = {
		{KMOD_LSHIFT, B_SHIFT_KEY | B_LEFT_SHIFT_KEY},
		{KMOD_RSHIFT, B_SHIFT_KEY | B_RIGHT_SHIFT_KEY},
		{KMOD_LCTRL, B_COMMAND_KEY | B_LEFT_COMMAND_KEY},
		{KMOD_RCTRL, B_COMMAND_KEY | B_RIGHT_COMMAND_KEY},
		{KMOD_LALT, B_OPTION_KEY | B_LEFT_OPTION_KEY},
		{KMOD_RALT, B_OPTION_KEY | B_RIGHT_OPTION_KEY},
		{KMOD_CAPS, B_CAPS_LOCK},
		{KMOD_NUM, B_NUM_LOCK},
		{KMOD_SCROLL, B_SCROLL_LOCK},
	};
	uint32 modifiers = 0;
	for (const Bit& bit : kBits) {
		if ((mod & bit.sdl) != 0)
			modifiers |= bit.ours;
	}
	return modifiers;
}

// The platform's code of a special key, or 0 for a key that types text (or
// nothing). The keypad's keys are its cursor keys while Num Lock is off.
int32 SpecialKeyCode(SDL_Keycode key, bool numLock)
{
	struct Key {
		SDL_Keycode sdl;
		int32 code;
	};
	static const Key kKeys[] = {
		{SDLK_BACKSPACE, B_BACKSPACE},
		{SDLK_TAB, B_TAB},
		{SDLK_RETURN, B_ENTER},
		{SDLK_RETURN2, B_ENTER},
		{SDLK_KP_ENTER, B_ENTER},
		{SDLK_ESCAPE, B_ESCAPE},
		{SDLK_LEFT, B_LEFT_ARROW},
		{SDLK_RIGHT, B_RIGHT_ARROW},
		{SDLK_UP, B_UP_ARROW},
		{SDLK_DOWN, B_DOWN_ARROW},
		{SDLK_DELETE, B_DELETE},
		{SDLK_HOME, B_HOME},
		{SDLK_END, B_END},
		{SDLK_PAGEUP, B_PAGE_UP},
		{SDLK_PAGEDOWN, B_PAGE_DOWN},
	};
	static const Key kKeypad[] = {
		{SDLK_KP_4, B_LEFT_ARROW},
		{SDLK_KP_6, B_RIGHT_ARROW},
		{SDLK_KP_8, B_UP_ARROW},
		{SDLK_KP_2, B_DOWN_ARROW},
		{SDLK_KP_7, B_HOME},
		{SDLK_KP_1, B_END},
		{SDLK_KP_9, B_PAGE_UP},
		{SDLK_KP_3, B_PAGE_DOWN},
		{SDLK_KP_PERIOD, B_DELETE},
	};
	for (const Key& entry : kKeys) {
		if (entry.sdl == key)
			return entry.code;
	}
	if (!numLock) {
		for (const Key& entry : kKeypad) {
			if (entry.sdl == key)
				return entry.code;
		}
	}
	if ((key >= SDLK_F1 && key <= SDLK_F12) || (key >= SDLK_F13 && key <= SDLK_F24))
		return B_FUNCTION_KEY;
	return 0;
}

int32 ButtonsFrom(uint32 state)
{
	int32 buttons = 0;
	if ((state & SDL_BUTTON_LMASK) != 0)
		buttons |= B_PRIMARY_MOUSE_BUTTON;
	if ((state & SDL_BUTTON_RMASK) != 0)
		buttons |= B_SECONDARY_MOUSE_BUTTON;
	if ((state & SDL_BUTTON_MMASK) != 0)
		buttons |= B_TERTIARY_MOUSE_BUTTON;
	return buttons;
}

// Bytes in the UTF-8 sequence that starts with `lead`; a stray byte counts
// as one, so that damaged text still moves on.
int32 SequenceLength(unsigned char lead)
{
	if (lead >= 0xF0)
		return 4;
	if (lead >= 0xE0)
		return 3;
	if (lead >= 0xC0)
		return 2;
	return 1;
}

PixelRect ToPixelRect(const SDL_Rect& rect)
{
	return PixelRect{rect.x, rect.y, rect.w, rect.h};
}

// A program that links this backend gets its display from its application
// object, which opens it before any window exists.
status_t OpenForApplication(std::unique_ptr<BAppEventSource>* source, std::string* problem)
{
	std::unique_ptr<SdlDisplay> display;
	const status_t status = SdlDisplay::Open(&display, problem);
	if (status == B_OK)
		*source = std::move(display);
	return status;
}

[[maybe_unused]] const bool sRegistered
	= (BApplication::SetEventSourceOpener(&OpenForApplication), true);

} // namespace

struct SdlDisplay::NativeWindow {
	struct WindowDeleter {
		void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
	};

	// Owner thread only, as is everything below that is not marked.
	// Made by the first ShowWindow from the state below: every host window
	// change before the window is mapped costs round trips to the X server,
	// and a window is usually moved, sized and limited before it is shown.
	std::unique_ptr<SDL_Window, WindowDeleter> window;
	uint32 sdlId = 0;
	std::string title;
	uint32 sdlFlags = 0;
	BMessenger target;
	BMessenger input;
	bool shown = false;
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
	// The frame on the screen, kept to repaint what the host lost.
	PixelBuffer frame;
	// Under fLock: the frame that the window presented last, not yet shown.
	PixelBuffer pending;
	bool hasPending = false;
};

void SdlDisplay::SurfaceDeleter::operator()(SDL_Surface* surface) const
{
	SDL_FreeSurface(surface);
}

status_t SdlDisplay::Open(std::unique_ptr<SdlDisplay>* display, std::string* problem)
{
	if (display == nullptr || problem == nullptr)
		return B_BAD_VALUE;
	if (Display::Default() != nullptr) {
		*problem = "cannot open the display (another display is in use)";
		return B_NOT_ALLOWED;
	}
	// Left to itself SDL goes on from a desktop it cannot reach to drivers
	// without one (the console's framebuffer, or windows in memory), so the
	// desktop's own driver is named; a driver that SDL_VIDEODRIVER names
	// (the dummy one, say) is SDL's own business.
	const char* x11 = getenv("DISPLAY");
	std::vector<const char*> drivers;
	if (IsEmpty(getenv("SDL_VIDEODRIVER"))) {
		if (!IsEmpty(x11))
			drivers.push_back("x11");
		if (!IsEmpty(getenv("WAYLAND_DISPLAY")))
			drivers.push_back("wayland");
		if (drivers.empty()) {
			*problem = "cannot open the display (DISPLAY is not set)";
			return B_NO_INIT;
		}
	} else {
		drivers.push_back(nullptr);
	}

	// The window surface without a GL context: loading the GL stack costs
	// more than the whole rest of the start-up.
	SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
	// A small dialog: Ctrl+C in its terminal ends it as usual, the screen
	// saver stays on, and a compositor keeps compositing it.
	SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
	SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
	SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
	// The first window measures its text before it can show itself; the
	// font's file is read meanwhile, while SDL opens the display.
	bool hasFont = false;
	std::thread font([&hasFont] {
		hasFont = be_plain_font->Face() != nullptr;
	});
	// Before SDL opens its connections: SDL keeps the handler it finds and
	// puts it back when it shuts down, which is also when a late wake-up's
	// error is read.
	if (!IsEmpty(x11))
		IgnoreLateWakeUpErrors();
	std::string firstError;
	bool started = false;
	for (const char* driver : drivers) {
		if (driver != nullptr)
			SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
		started = SDL_Init(SDL_INIT_VIDEO) == 0;
		if (started)
			break;
		if (firstError.empty())
			firstError = SDL_GetError();
	}
	font.join();
	if (!started) {
		const std::string name = IsEmpty(x11) ? "" : std::string(" ") + x11;
		*problem = "cannot open the display" + name + " (" + firstError + ")";
		return B_NO_INIT;
	}
	// Windows without text could not be used.
	if (!hasFont) {
		SDL_Quit();
		*problem = "no font to draw text with: neither DejaVu Sans (Debian's fonts-dejavu-core)"
				   " nor any font that fontconfig offers could be loaded";
		return B_ENTRY_NOT_FOUND;
	}

	std::unique_ptr<SdlDisplay> opened(new SdlDisplay());
	opened->fOwner = std::this_thread::get_id();
	opened->fEventType = SDL_RegisterEvents(1);
	opened->ReadApplicationResources();
	SDL_StartTextInput();
	*display = std::move(opened);
	return B_OK;
}

SdlDisplay::~SdlDisplay()
{
	fWindows.clear();
	fIcon.reset();
	SDL_Quit();
}

void SdlDisplay::ReadApplicationResources()
{
	BResources resources;
	if (resources.SetTo("/proc/self/exe") != B_OK)
		return;

	size_t size = 0;
	const void* data = resources.LoadResource(kAppFlagsType, kAppFlagsId, &size);
	if (data != nullptr && size == sizeof(uint32)) {
		uint32 flags = 0;
		memcpy(&flags, data, sizeof(flags));
		fBackgroundApp = (flags & B_BACKGROUND_APP) != 0;
	}

	const size_t iconBytes = size_t(kLargeIconSide) * size_t(kLargeIconSide);
	data = resources.LoadResource(kLargeIconType, kLargeIconId, &size);
	if (data == nullptr || size != iconBytes)
		return;
	SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(
		0, kLargeIconSide, kLargeIconSide, 32, SDL_PIXELFORMAT_ARGB8888);
	if (icon == nullptr)
		return;
	fIcon.reset(icon);
	const auto* indices = static_cast<const uint8*>(data);
	const color_map* colors = system_colors();
	for (int32 y = 0; y < kLargeIconSide; y++) {
		auto* row = reinterpret_cast<uint32*>(static_cast<uint8*>(icon->pixels) + y * icon->pitch);
		for (int32 x = 0; x < kLargeIconSide; x++) {
			const rgb_color color = colors->color_list[indices[y * kLargeIconSide + x]];
			row[x] = (uint32(color.alpha) << 24) | (uint32(color.red) << 16)
				| (uint32(color.green) << 8) | uint32(color.blue);
		}
	}
}

status_t SdlDisplay::RunOnOwner(std::function<status_t()> call)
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

status_t SdlDisplay::RunOnWindow(display_window_id id, std::function<status_t(NativeWindow*)> call)
{
	return RunOnOwner([&]() -> status_t {
		NativeWindow* native = Find(id);
		return native != nullptr ? call(native) : B_BAD_VALUE;
	});
}

void SdlDisplay::RunQueuedCalls()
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

void SdlDisplay::Wake()
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (fWakePosted)
			return;
		fWakePosted = true;
	}
	SDL_Event event;
	SDL_zero(event);
	event.type = fEventType;
	SDL_PushEvent(&event);
}

void SdlDisplay::WaitForEvents(bigtime_t timeout)
{
	if (std::this_thread::get_id() != fOwner)
		return;
	SDL_Event event;
	int got = 0;
	if (timeout >= bigtime_t(INT32_MAX) * 1000)
		got = SDL_WaitEvent(&event);
	else if (timeout <= 0)
		got = SDL_PollEvent(&event);
	else
		got = SDL_WaitEventTimeout(&event, int((timeout + 999) / 1000));
	while (got != 0) {
		HandleEvent(event);
		got = SDL_PollEvent(&event);
	}
}

void SdlDisplay::HandleEvent(const SDL_Event& event)
{
	if (event.type == fEventType) {
		{
			std::lock_guard<std::mutex> guard(fLock);
			fWakePosted = false;
		}
		RunQueuedCalls();
		PresentPending();
		return;
	}
	switch (event.type) {
		case SDL_WINDOWEVENT:
			HandleWindowEvent(event);
			break;
		case SDL_KEYDOWN:
		case SDL_KEYUP:
			HandleKey(event);
			break;
		case SDL_TEXTINPUT:
			HandleText(event);
			break;
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP:
		case SDL_MOUSEMOTION:
			HandleMouse(event);
			break;
	}
}

void SdlDisplay::HandleWindowEvent(const SDL_Event& event)
{
	NativeWindow* native = FindBySdlId(event.window.windowID);
	if (native == nullptr)
		return;
	switch (event.window.event) {
		case SDL_WINDOWEVENT_CLOSE: {
			BMessage quit(B_QUIT_REQUESTED);
			native->target.SendMessage(&quit);
			break;
		}
		case SDL_WINDOWEVENT_EXPOSED:
			Blit(native);
			break;
		case SDL_WINDOWEVENT_SIZE_CHANGED: {
			// Without a window manager nothing holds the host to the limits,
			// so they are kept here: a fixed height stays fixed.
			const int32 width = std::clamp(event.window.data1, native->minWidth, native->maxWidth);
			const int32 height
				= std::clamp(event.window.data2, native->minHeight, native->maxHeight);
			if (width != event.window.data1 || height != event.window.data2)
				SDL_SetWindowSize(native->window.get(), width, height);
			if (width == native->width && height == native->height)
				break;
			native->width = width;
			native->height = height;
			BMessage resized(B_WINDOW_RESIZED);
			resized.AddFloat("width", float(width - 1));
			resized.AddFloat("height", float(height - 1));
			native->target.SendMessage(&resized);
			break;
		}
		case SDL_WINDOWEVENT_MOVED: {
			if (event.window.data1 == native->x && event.window.data2 == native->y)
				break;
			native->x = event.window.data1;
			native->y = event.window.data2;
			BMessage moved(B_WINDOW_MOVED);
			const float where[2] = {float(native->x), float(native->y)};
			moved.AddData("where", B_POINT_TYPE, where, sizeof(where));
			native->target.SendMessage(&moved);
			break;
		}
	}
}

void SdlDisplay::HandleKey(const SDL_Event& event)
{
	const SDL_Keysym& key = event.key.keysym;
	fKeyModifiers = ModifiersFrom(key.mod);
	if (event.type != SDL_KEYDOWN)
		return;
	NativeWindow* native = FindBySdlId(event.key.windowID);
	if (native == nullptr)
		return;

	int32 code = SpecialKeyCode(key.sym, (key.mod & KMOD_NUM) != 0);
	char byte = char(code);
	// With Ctrl held the host types no text, so the letter comes from the
	// key itself; that is what makes Ctrl+A, C, V and X work.
	if (code == 0 && (key.mod & KMOD_CTRL) != 0 && key.sym >= SDLK_a && key.sym <= SDLK_z) {
		const bool upper = ((key.mod & KMOD_SHIFT) != 0) != ((key.mod & KMOD_CAPS) != 0);
		byte = char(upper ? key.sym - SDLK_a + 'A' : key.sym);
		code = int32(byte);
	}
	if (code == 0)
		return;
	BMessage message = KeyDownMessage(&byte, 1, code, fKeyModifiers);
	native->input.SendMessage(&message);
}

void SdlDisplay::HandleText(const SDL_Event& event)
{
	NativeWindow* native = FindBySdlId(event.text.windowID);
	if (native == nullptr)
		return;
	const char* text = event.text.text;
	const int32 total = int32(strnlen(text, sizeof(event.text.text)));
	for (int32 offset = 0; offset < total;) {
		const auto lead = static_cast<unsigned char>(text[offset]);
		const int32 length = std::min(SequenceLength(lead), total - offset);
		BMessage message = KeyDownMessage(text + offset, length, int32(lead), fKeyModifiers);
		native->input.SendMessage(&message);
		offset += length;
	}
}

void SdlDisplay::HandleMouse(const SDL_Event& event)
{
	const uint32 modifiers = ModifiersFrom(uint16(SDL_GetModState()));
	if (event.type == SDL_MOUSEMOTION) {
		NativeWindow* native = FindBySdlId(event.motion.windowID);
		if (native == nullptr)
			return;
		BMessage message = MouseMessage(B_MOUSE_MOVED, float(event.motion.x), float(event.motion.y),
			ButtonsFrom(event.motion.state), 0, 0);
		native->target.SendMessage(&message);
		return;
	}
	NativeWindow* native = FindBySdlId(event.button.windowID);
	if (native == nullptr)
		return;
	const int32 button = ButtonsFrom(SDL_BUTTON(event.button.button));
	if (button == 0)
		return;
	const bool down = event.type == SDL_MOUSEBUTTONDOWN;
	fButtons = down ? (fButtons | button) : (fButtons & ~button);
	BMessage message = MouseMessage(down ? B_MOUSE_DOWN : B_MOUSE_UP, float(event.button.x),
		float(event.button.y), fButtons, event.button.clicks, modifiers);
	native->target.SendMessage(&message);
}

void SdlDisplay::PresentPending()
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

void SdlDisplay::Blit(NativeWindow* native)
{
	const PixelBuffer& frame = native->frame;
	if (!native->shown || frame.Width() == 0 || frame.Height() == 0)
		return;
	SDL_Surface* target = SDL_GetWindowSurface(native->window.get());
	if (target == nullptr)
		return;
	std::unique_ptr<SDL_Surface, SurfaceDeleter> source(
		SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32*>(frame.Bits()), frame.Width(),
			frame.Height(), 32, frame.Width() * int(sizeof(uint32)), SDL_PIXELFORMAT_ARGB8888));
	if (source == nullptr)
		return;
	SDL_SetSurfaceBlendMode(source.get(), SDL_BLENDMODE_NONE);
	SDL_BlitSurface(source.get(), nullptr, target, nullptr);
	SDL_UpdateWindowSurface(native->window.get());
}

status_t SdlDisplay::MakeHostWindow(NativeWindow* native)
{
	native->window.reset(SDL_CreateWindow(native->title.c_str(), native->x, native->y,
		native->width, native->height, native->sdlFlags));
	if (native->window == nullptr)
		return B_ERROR;
	native->sdlId = SDL_GetWindowID(native->window.get());
	if (fIcon != nullptr)
		SDL_SetWindowIcon(native->window.get(), fIcon.get());
	ApplySizeLimits(native);
	return B_OK;
}

void SdlDisplay::ApplySizeLimits(NativeWindow* native)
{
	SDL_SetWindowMinimumSize(native->window.get(), native->minWidth, native->minHeight);
	SDL_SetWindowMaximumSize(native->window.get(), native->maxWidth, native->maxHeight);
}

SdlDisplay::NativeWindow* SdlDisplay::Find(display_window_id id) const
{
	auto found = fWindows.find(id);
	return found != fWindows.end() ? found->second.get() : nullptr;
}

SdlDisplay::NativeWindow* SdlDisplay::FindBySdlId(uint32 sdlId) const
{
	for (const auto& entry : fWindows) {
		if (entry.second->sdlId == sdlId)
			return entry.second.get();
	}
	return nullptr;
}

status_t SdlDisplay::CreateWindow(
	const char* title, const PixelRect& frame, uint32 flags, BLooper* window, display_window_id* id)
{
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
		native->sdlFlags = SDL_WINDOW_HIDDEN;
		if ((flags & (kDisplayResizableWidth | kDisplayResizableHeight)) != 0)
			native->sdlFlags |= SDL_WINDOW_RESIZABLE;
		if ((flags & kDisplaySkipTaskbar) != 0 || fBackgroundApp)
			native->sdlFlags |= SDL_WINDOW_SKIP_TASKBAR;
		std::lock_guard<std::mutex> guard(fLock);
		*id = fNextId++;
		fWindows[*id] = std::move(native);
		return B_OK;
	});
}

void SdlDisplay::DestroyWindow(display_window_id id)
{
	RunOnOwner([&]() -> status_t {
		std::unique_ptr<NativeWindow> gone;
		std::lock_guard<std::mutex> guard(fLock);
		auto found = fWindows.find(id);
		if (found == fWindows.end())
			return B_BAD_VALUE;
		gone = std::move(found->second);
		fWindows.erase(found);
		return B_OK;
	});
}

status_t SdlDisplay::SetTitle(display_window_id id, const char* title)
{
	const std::string name = title != nullptr ? title : "";
	return RunOnWindow(id, [&](NativeWindow* native) -> status_t {
		native->title = name;
		if (native->window != nullptr)
			SDL_SetWindowTitle(native->window.get(), name.c_str());
		return B_OK;
	});
}

status_t SdlDisplay::ShowWindow(display_window_id id)
{
	return RunOnWindow(id, [&](NativeWindow* native) -> status_t {
		if (native->window == nullptr && MakeHostWindow(native) != B_OK)
			return B_ERROR;
		SDL_ShowWindow(native->window.get());
		native->shown = true;
		// A frame drawn while the window was hidden goes up with it.
		Blit(native);
		return B_OK;
	});
}

status_t SdlDisplay::HideWindow(display_window_id id)
{
	return RunOnWindow(id, [&](NativeWindow* native) -> status_t {
		if (native->window != nullptr)
			SDL_HideWindow(native->window.get());
		native->shown = false;
		return B_OK;
	});
}

status_t SdlDisplay::MoveWindow(display_window_id id, int32 x, int32 y)
{
	return RunOnWindow(id, [&](NativeWindow* native) -> status_t {
		native->x = x;
		native->y = y;
		if (native->window != nullptr)
			SDL_SetWindowPosition(native->window.get(), x, y);
		return B_OK;
	});
}

status_t SdlDisplay::ResizeWindow(display_window_id id, int32 width, int32 height)
{
	if (width < 1 || height < 1 || width > PixelBuffer::kMaxSide || height > PixelBuffer::kMaxSide)
		return B_BAD_VALUE;
	return RunOnWindow(id, [&](NativeWindow* native) -> status_t {
		// SDL holds a new size to the old limits; the kit sets the new
		// limits right after, so they are widened to take the size first.
		native->minWidth = std::min(native->minWidth, width);
		native->maxWidth = std::max(native->maxWidth, width);
		native->minHeight = std::min(native->minHeight, height);
		native->maxHeight = std::max(native->maxHeight, height);
		native->width = width;
		native->height = height;
		if (native->window == nullptr)
			return B_OK;
		ApplySizeLimits(native);
		SDL_SetWindowSize(native->window.get(), width, height);
		return B_OK;
	});
}

status_t SdlDisplay::SetSizeLimits(
	display_window_id id, int32 minWidth, int32 maxWidth, int32 minHeight, int32 maxHeight)
{
	if (minWidth < 0 || minHeight < 0 || maxWidth < minWidth || maxHeight < minHeight)
		return B_BAD_VALUE;
	// SDL wants limits of at least a pixel, and no window grows past a
	// buffer's largest side.
	minWidth = std::clamp(minWidth, int32(1), PixelBuffer::kMaxSide);
	maxWidth = std::clamp(maxWidth, minWidth, PixelBuffer::kMaxSide);
	minHeight = std::clamp(minHeight, int32(1), PixelBuffer::kMaxSide);
	maxHeight = std::clamp(maxHeight, minHeight, PixelBuffer::kMaxSide);
	return RunOnWindow(id, [&](NativeWindow* native) -> status_t {
		native->minWidth = minWidth;
		native->maxWidth = maxWidth;
		native->minHeight = minHeight;
		native->maxHeight = maxHeight;
		if (native->window != nullptr)
			ApplySizeLimits(native);
		return B_OK;
	});
}

status_t SdlDisplay::Present(display_window_id id, const PixelBuffer& pixels)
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

status_t SdlDisplay::GetClipboardText(std::string* text)
{
	if (text == nullptr)
		return B_BAD_VALUE;
	return RunOnOwner([&]() -> status_t {
		char* clipboard = SDL_GetClipboardText();
		if (clipboard == nullptr)
			return B_ERROR;
		*text = clipboard;
		SDL_free(clipboard);
		return B_OK;
	});
}

status_t SdlDisplay::SetClipboardText(const char* text)
{
	const std::string copy = text != nullptr ? text : "";
	return RunOnOwner([&]() -> status_t {
		return SDL_SetClipboardText(copy.c_str()) == 0 ? B_OK : B_ERROR;
	});
}

PixelRect SdlDisplay::ScreenFrame()
{
	PixelRect frame;
	RunOnOwner([&]() -> status_t {
		SDL_Rect bounds;
		if (SDL_GetDisplayBounds(0, &bounds) != 0)
			return B_ERROR;
		frame = ToPixelRect(bounds);
		return B_OK;
	});
	return frame;
}

PixelRect SdlDisplay::UsableFrame()
{
	PixelRect frame;
	RunOnOwner([&]() -> status_t {
		SDL_Rect bounds;
		if (SDL_GetDisplayUsableBounds(0, &bounds) != 0)
			return B_ERROR;
		frame = ToPixelRect(bounds);
		return B_OK;
	});
	return frame;
}

void SdlDisplay::Beep()
{
	RunOnOwner([&]() -> status_t {
		for (const auto& entry : fWindows) {
			if (entry.second->window != nullptr)
				return RingXBell(entry.second->window.get()) ? B_OK : B_ERROR;
		}
		return B_ERROR;
	});
}
