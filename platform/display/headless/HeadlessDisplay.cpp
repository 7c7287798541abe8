/*
 * Keeps a table of in-memory window records and lets a test play both the user and the screen.
 * Calls from the program change a record under fLock through WithWindow, and Present leaves the
 * drawn frame in it for GetPixels to read. Injected input goes the other way: it is built as a
 * message and posted by Send to one of the record's two messengers after the lock is released.
 * Because posting does not wait for handling, a test calls WaitForIdle between injecting and
 * reading. The event pump sleeps separately from all this, with WaitForEvents and Wake meeting at
 * fWoken.
 */
#include "HeadlessDisplay.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "AppDefs.h"
#include "Application.h"
#include "KeyCodes.h"
#include "Message.h"
#include "Utf8.h"

HeadlessDisplay::HeadlessDisplay(DisplayScale scale)
{
	SetScale(scale);
	if (be_app != nullptr) {
		be_app->SetEventSource(this);
		// Remembered so that the destructor does not clear an event source that this display never
		// set, as when the application was made later.
		fIsEventSource = true;
	}
}

HeadlessDisplay::~HeadlessDisplay()
{
	if (fIsEventSource && be_app != nullptr)
		be_app->SetEventSource(nullptr);
}

status_t HeadlessDisplay::CreateWindow(
	const char* title, const PixelRect& frame, uint32 flags, BLooper* window, display_window_id* id)
{
	// A size of zero is accepted here and in ResizeWindow; UserResize is stricter and wants at
	// least one pixel.
	if (window == nullptr || id == nullptr || frame.width < 0 || frame.height < 0)
		return B_BAD_VALUE;
	auto native = std::make_unique<NativeWindow>();
	native->state.title = title != nullptr ? title : "";
	native->state.frame = frame;
	native->state.flags = flags;
	// Two routes into the same looper: window addresses the window itself, while input has a null
	// handler, which leaves the choice to the looper's preferred handler. Keys take the second
	// route.
	native->window = BMessenger(window, window);
	native->input = BMessenger(nullptr, window);

	// Ids only count up, so a late call with a destroyed window's id fails with B_BAD_VALUE
	// instead of reaching a newer window.
	std::lock_guard<std::mutex> guard(fLock);
	*id = fNextId++;
	fWindows[*id] = std::move(native);
	return B_OK;
}

void HeadlessDisplay::DestroyWindow(display_window_id id)
{
	std::lock_guard<std::mutex> guard(fLock);
	fWindows.erase(id);
}

// The pointer is good only while fLock stays held, since DestroyWindow frees the record.
HeadlessDisplay::NativeWindow* HeadlessDisplay::FindNative(display_window_id id) const
{
	auto found = fWindows.find(id);
	return found != fWindows.end() ? found->second.get() : nullptr;
}

// The mutex is not recursive, so use must not call another method that takes fLock.
template <typename Use>
status_t HeadlessDisplay::WithWindow(display_window_id id, Use use) const
{
	std::lock_guard<std::mutex> guard(fLock);
	NativeWindow* native = FindNative(id);
	if (native == nullptr)
		return B_BAD_VALUE;
	use(native);
	return B_OK;
}

status_t HeadlessDisplay::SetTitle(display_window_id id, const char* title)
{
	return WithWindow(id, [&](NativeWindow* native) {
		native->state.title = title != nullptr ? title : "";
	});
}

status_t HeadlessDisplay::ShowWindow(display_window_id id)
{
	return WithWindow(id, [&](NativeWindow* native) {
		native->state.shown = true;
		// HideWindow leaves this set, so a window that was shown and then hidden can still be
		// waited for in WaitForIdle.
		native->everShown = true;
	});
}

status_t HeadlessDisplay::HideWindow(display_window_id id)
{
	return WithWindow(id, [&](NativeWindow* native) {
		native->state.shown = false;
	});
}

status_t HeadlessDisplay::MoveWindow(display_window_id id, int32 x, int32 y)
{
	return WithWindow(id, [&](NativeWindow* native) {
		native->state.frame.x = x;
		native->state.frame.y = y;
	});
}

// Changes the record without checking the size limits and without posting B_WINDOW_RESIZED;
// UserResize does both.
status_t HeadlessDisplay::ResizeWindow(display_window_id id, int32 width, int32 height)
{
	if (width < 0 || height < 0)
		return B_BAD_VALUE;
	return WithWindow(id, [&](NativeWindow* native) {
		native->state.frame.width = width;
		native->state.frame.height = height;
	});
}

// The limits are stored for UserResize and do not adjust the current frame. Both maxima start at
// 0, so until this is called UserResize refuses every change of size.
status_t HeadlessDisplay::SetSizeLimits(
	display_window_id id, int32 minWidth, int32 maxWidth, int32 minHeight, int32 maxHeight)
{
	if (minWidth < 0 || minHeight < 0 || maxWidth < minWidth || maxHeight < minHeight)
		return B_BAD_VALUE;
	return WithWindow(id, [&](NativeWindow* native) {
		WindowState& state = native->state;
		state.minWidth = minWidth;
		state.maxWidth = maxWidth;
		state.minHeight = minHeight;
		state.maxHeight = maxHeight;
	});
}

status_t HeadlessDisplay::Present(display_window_id id, const PixelBuffer& pixels)
{
	return WithWindow(id, [&](NativeWindow* native) {
		native->pixels = pixels;
		native->state.presents++;
	});
}

status_t HeadlessDisplay::SetTextCursor(display_window_id id, const PixelRect& caret)
{
	return WithWindow(id, [&](NativeWindow* native) {
		native->state.textCursor = caret;
		native->state.textCursorReports++;
	});
}

status_t HeadlessDisplay::RequestSelectionText(
	display_selection selection, const BMessenger& target)
{
	// The value indexes fSelections directly, so anything else must be turned away before the
	// array is touched.
	if (selection != kDisplayClipboard && selection != kDisplayPrimary)
		return B_BAD_VALUE;
	std::string text;
	{
		std::lock_guard<std::mutex> guard(fLock);
		text = fSelections[selection];
	}
	// Posted before the call returns, so that a window that asked has the
	// answer queued by the time the test next waits for it to be idle.
	BMessage answer = SelectionMessage(selection, B_OK, text);
	return target.SendMessage(&answer);
}

status_t HeadlessDisplay::SetSelectionText(display_selection selection, const std::string& text)
{
	if (selection != kDisplayClipboard && selection != kDisplayPrimary)
		return B_BAD_VALUE;
	std::lock_guard<std::mutex> guard(fLock);
	fSelections[selection] = text;
	return B_OK;
}

std::string HeadlessDisplay::SelectionText(display_selection selection) const
{
	std::lock_guard<std::mutex> guard(fLock);
	return selection == kDisplayPrimary ? fSelections[kDisplayPrimary]
										: fSelections[kDisplayClipboard];
}

PixelRect HeadlessDisplay::ScreenFrame()
{
	return PixelRect{0, 0, kScreenWidth, kScreenHeight};
}

PixelRect HeadlessDisplay::UsableFrame()
{
	std::lock_guard<std::mutex> guard(fLock);
	return fUsableFrame;
}

void HeadlessDisplay::Beep()
{
	std::lock_guard<std::mutex> guard(fLock);
	fBeeps++;
}

int32 HeadlessDisplay::BeepCount() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fBeeps;
}

void HeadlessDisplay::WaitForEvents(bigtime_t timeout)
{
	std::unique_lock<std::mutex> guard(fLock);
	if (timeout < 0)
		timeout = 0;
	// An "infinite" timeout would overflow the clock; a day is as good.
	const bigtime_t kLongest = 86400LL * 1000000LL;
	// The predicate makes a Wake that came before the wait end it at once, and sends a spurious
	// wake-up back to sleep.
	fWakeUp.wait_for(guard, std::chrono::microseconds(std::min(timeout, kLongest)), [this] {
		return fWoken;
	});
	// One wait uses up the flag, so several calls to Wake before it count as one.
	fWoken = false;
}

void HeadlessDisplay::Wake()
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		fWoken = true;
	}
	fWakeUp.notify_all();
}

void HeadlessDisplay::SetUsableFrame(const PixelRect& frame)
{
	std::lock_guard<std::mutex> guard(fLock);
	fUsableFrame = frame;
}

display_window_id HeadlessDisplay::FindWindow(const char* title) const
{
	if (title == nullptr)
		return -1;
	std::lock_guard<std::mutex> guard(fLock);
	// The map is ordered by id, so among windows with equal titles the one created first is found.
	for (const auto& entry : fWindows) {
		if (entry.second->state.title == title)
			return entry.first;
	}
	return -1;
}

int32 HeadlessDisplay::CountWindows() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return int32(fWindows.size());
}

status_t HeadlessDisplay::GetWindowState(display_window_id id, WindowState* state) const
{
	if (state == nullptr)
		return B_BAD_VALUE;
	return WithWindow(id, [&](NativeWindow* native) {
		*state = native->state;
	});
}

status_t HeadlessDisplay::GetPixels(display_window_id id, PixelBuffer* pixels) const
{
	if (pixels == nullptr)
		return B_BAD_VALUE;
	return WithWindow(id, [&](NativeWindow* native) {
		*pixels = native->pixels;
	});
}

status_t HeadlessDisplay::Send(display_window_id id, BMessage message, bool toInput)
{
	BMessenger target;
	{
		std::lock_guard<std::mutex> guard(fLock);
		NativeWindow* native = FindNative(id);
		if (native == nullptr)
			return B_BAD_VALUE;
		// The messenger is copied because the record may be erased once the lock is released; the
		// result is then whatever SendMessage reports.
		target = toInput ? native->input : native->window;
	}
	return target.SendMessage(&message);
}

status_t HeadlessDisplay::TypeText(display_window_id id, const char* text, uint32 modifiers)
{
	if (text == nullptr)
		return B_BAD_VALUE;
	const int32 total = int32(strlen(text));
	// The whole text is checked before anything is sent, so a bad sequence at the end cannot leave
	// half of it typed.
	for (int32 offset = 0, length = 0; offset < total; offset += length) {
		if (Utf8Decode(text + offset, total - offset, &length) == kUtf8Invalid)
			return B_BAD_DATA;
	}
	for (BMessage& message : TextMessages(std::string(text, size_t(total)), modifiers)) {
		// A failure here stops the rest, but the characters already sent stay sent.
		const status_t status = Send(id, std::move(message), true);
		if (status != B_OK)
			return status;
	}
	return B_OK;
}

status_t HeadlessDisplay::PressKey(display_window_id id, int32 rawChar, uint32 modifiers)
{
	// The key must fit in one UTF-8 byte, hence 1 to 0x7F.
	if (rawChar <= 0 || rawChar > 0x7F)
		return B_BAD_VALUE;
	const char byte = char(rawChar);
	return Send(id, KeyDownMessage(&byte, 1, rawChar, modifiers), true);
}

status_t HeadlessDisplay::MouseDown(
	display_window_id id, float x, float y, int32 clicks, uint32 modifiers, int32 buttons)
{
	return Send(id, MouseMessage(B_MOUSE_DOWN, x, y, buttons, clicks, modifiers), false);
}

status_t HeadlessDisplay::MouseMoved(display_window_id id, float x, float y, int32 buttons)
{
	return Send(id, MouseMessage(B_MOUSE_MOVED, x, y, buttons, 0, 0), false);
}

status_t HeadlessDisplay::MouseUp(display_window_id id, float x, float y, uint32 modifiers)
{
	// No button is still held after the release, so buttons is 0.
	return Send(id, MouseMessage(B_MOUSE_UP, x, y, 0, 0, modifiers), false);
}

status_t HeadlessDisplay::Click(display_window_id id, float x, float y, int32 clicks)
{
	const status_t status = MouseDown(id, x, y, clicks);
	if (status != B_OK)
		return status;
	return MouseUp(id, x, y);
}

status_t HeadlessDisplay::PressCloseButton(display_window_id id)
{
	// Only asks: the record stays until DestroyWindow is called.
	return Send(id, BMessage(B_QUIT_REQUESTED), false);
}

status_t HeadlessDisplay::Activate(display_window_id id, bool active)
{
	BMessage message(B_WINDOW_ACTIVATED);
	message.AddBool("active", active);
	return Send(id, message, false);
}

void HeadlessDisplay::SetCaretBlinkInterval(bigtime_t interval)
{
	std::lock_guard<std::mutex> guard(fLock);
	fBlinkInterval = interval;
}

bigtime_t HeadlessDisplay::CaretBlinkInterval()
{
	std::lock_guard<std::mutex> guard(fLock);
	return fBlinkInterval;
}

status_t HeadlessDisplay::UserResize(display_window_id id, int32 width, int32 height)
{
	if (width < 1 || height < 1)
		return B_BAD_VALUE;
	{
		std::lock_guard<std::mutex> guard(fLock);
		NativeWindow* native = FindNative(id);
		if (native == nullptr)
			return B_BAD_VALUE;
		WindowState& state = native->state;
		// An unchanged dimension passes whatever the flags and limits say. With a 200 x 100 window
		// resizable in width from 100 to 300, 250 x 100 is accepted, while 250 x 120 is refused
		// and changes neither dimension.
		const bool widthAllowed = width == state.frame.width
			|| ((state.flags & kDisplayResizableWidth) != 0 && width >= state.minWidth
				&& width <= state.maxWidth);
		const bool heightAllowed = height == state.frame.height
			|| ((state.flags & kDisplayResizableHeight) != 0 && height >= state.minHeight
				&& height <= state.maxHeight);
		if (!widthAllowed || !heightAllowed)
			return B_NOT_ALLOWED;
		state.frame.width = width;
		state.frame.height = height;
	}
	// The message carries the last pixel's coordinate, not the count: 250 pixels wide is sent as
	// 249. The frame is updated first, so a window handling the message finds the new size in
	// place.
	BMessage resized(B_WINDOW_RESIZED);
	resized.AddFloat("width", float(width - 1));
	resized.AddFloat("height", float(height - 1));
	return Send(id, resized, false);
}

status_t HeadlessDisplay::WaitForIdle(display_window_id id, bigtime_t timeout)
{
	BMessenger window;
	{
		std::lock_guard<std::mutex> guard(fLock);
		NativeWindow* native = FindNative(id);
		// A window that quit has lost its record, so an unknown id counts as idle.
		if (native == nullptr)
			return B_OK;
		if (!native->everShown)
			return B_NO_INIT;
		window = native->window;
	}

	// Each answer says how many messages the window has taken so far. When
	// two answers in a row are one apart, nothing came between the two
	// questions: what was sent before the first has been handled, and it
	// caused nothing further.
	const bigtime_t deadline = system_time() + timeout;
	// Cannot come one before a count of 0 or more, so at least two questions are asked. With
	// answers 7, 10 and 11, the step to 10 shows two other messages in between, and 11 ends the
	// wait.
	int64 previous = -2;
	while (true) {
		// Worked out anew each round, so the timeout covers the whole exchange rather than each
		// question.
		const bigtime_t left = deadline - system_time();
		if (left <= 0)
			return B_TIMED_OUT;
		BMessage question(_SYNC_);
		BMessage answer;
		const status_t status = window.SendMessage(&question, &answer, B_INFINITE_TIMEOUT, left);
		if (status == B_TIMED_OUT)
			return B_TIMED_OUT;
		// A window that goes away during the exchange has nothing left to handle, so this counts
		// as idle too.
		if (status != B_OK || answer.what == B_NO_REPLY)
			return B_OK;
		int64 handled = 0;
		if (answer.FindInt64("handled", &handled) != B_OK)
			return B_BAD_DATA;
		if (handled == previous + 1)
			return B_OK;
		previous = handled;
	}
}
