#pragma once

// HeadlessDisplay: a display without a screen, for tests. Windows are
// rendered to memory with the same drawing code as on a real screen; a
// test injects input (typed text, special keys with modifiers, mouse
// clicks, the close button, a resize by the user), waits until a window has
// handled it, and reads the presented pixels and the window's state back.
// The clipboard and the primary selection are strings in memory and the
// screen is 1024 x 768 pixels with a usable area that a test may set. Its
// scale, one pixel a unit unless a test gives another, stays what it was
// made with.
//
// Made on the test's thread; it becomes Default() and, when a BApplication
// exists at that moment, the application's event source, for as long as it
// lives. Every method may be called from any thread: the state sits behind
// one lock of its own, which is never held while a message is sent, so a
// window never waits for a test or the other way round.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Display.h"
#include "KeyCodes.h"
#include "Messenger.h"

class HeadlessDisplay : public Display {
public:
	static constexpr int32 kScreenWidth = 1024;
	static constexpr int32 kScreenHeight = 768;

	explicit HeadlessDisplay(DisplayScale scale = DisplayScale());
	~HeadlessDisplay() override;

	// Display
	status_t CreateWindow(const char* title, const PixelRect& frame, uint32 flags, BLooper* window,
		display_window_id* id) override;
	void DestroyWindow(display_window_id id) override;
	status_t SetTitle(display_window_id id, const char* title) override;
	status_t ShowWindow(display_window_id id) override;
	status_t HideWindow(display_window_id id) override;
	status_t MoveWindow(display_window_id id, int32 x, int32 y) override;
	status_t ResizeWindow(display_window_id id, int32 width, int32 height) override;
	status_t SetSizeLimits(display_window_id id, int32 minWidth, int32 maxWidth, int32 minHeight,
		int32 maxHeight) override;
	status_t Present(display_window_id id, const PixelBuffer& pixels) override;
	// Answers at once, with the text set last.
	status_t RequestSelectionText(display_selection selection, const BMessenger& target) override;
	status_t SetSelectionText(display_selection selection, const std::string& text) override;
	PixelRect ScreenFrame() override;
	PixelRect UsableFrame() override;
	// Counts the rings instead, for BeepCount.
	void Beep() override;
	// Kept in the window's state.
	status_t SetTextCursor(display_window_id id, const PixelRect& caret) override;
	// 0 unless a test sets it: a steady caret, so that the pixels a test
	// reads do not depend on when it reads them.
	bigtime_t CaretBlinkInterval() override;

	// BAppEventSource: nothing comes from outside but what tests inject,
	// which goes straight to the windows, so the pump only sleeps.
	void WaitForEvents(bigtime_t timeout) override;
	void Wake() override;

	// What a test can see of a native window.
	struct WindowState {
		std::string title;
		PixelRect frame;
		uint32 flags = 0;
		bool shown = false;
		int32 minWidth = 0;
		int32 maxWidth = 0;
		int32 minHeight = 0;
		int32 maxHeight = 0;
		// Frames presented so far.
		int32 presents = 0;
		// The text caret last reported, and how many reports came.
		PixelRect textCursor;
		int32 textCursorReports = 0;
	};

	void SetUsableFrame(const PixelRect& frame);
	// What the clipboard or the primary selection holds now.
	std::string SelectionText(display_selection selection) const;
	// How many times the bell has rung.
	int32 BeepCount() const;
	// The id of the first live window with this title, or -1.
	display_window_id FindWindow(const char* title) const;
	int32 CountWindows() const;
	status_t GetWindowState(display_window_id id, WindowState* state) const;
	// The pixels last presented (an empty buffer before the first).
	status_t GetPixels(display_window_id id, PixelBuffer* pixels) const;

	// One B_KEY_DOWN per UTF-8 character of `text`. B_BAD_DATA for text
	// that is not valid UTF-8 (nothing is sent then).
	status_t TypeText(display_window_id id, const char* text, uint32 modifiers = 0);
	// One B_KEY_DOWN for a special key (KeyCodes.h) or, with
	// B_COMMAND_KEY, a letter.
	status_t PressKey(display_window_id id, int32 rawChar, uint32 modifiers = 0);
	// Mouse input at pixels of the content; Click is a press and a release.
	status_t MouseDown(display_window_id id, float x, float y, int32 clicks = 1,
		uint32 modifiers = 0, int32 buttons = B_PRIMARY_MOUSE_BUTTON);
	status_t MouseMoved(display_window_id id, float x, float y, int32 buttons);
	status_t MouseUp(display_window_id id, float x, float y, uint32 modifiers = 0);
	status_t Click(display_window_id id, float x, float y, int32 clicks = 1);
	// The close button in the title bar.
	status_t PressCloseButton(display_window_id id);
	// The window gains or loses the keyboard focus, as when the user
	// clicks another window and comes back.
	status_t Activate(display_window_id id, bool active);
	void SetCaretBlinkInterval(bigtime_t interval);
	// The user drags the window's border; refused outside the size limits
	// (B_NOT_ALLOWED), as the host would refuse it.
	status_t UserResize(display_window_id id, int32 width, int32 height);

	// Returns once the window has handled everything sent to it so far, and
	// what that caused it to send itself, and has presented the result: B_OK,
	// also when the window quit meanwhile. B_NO_INIT for a window whose
	// thread never started, B_TIMED_OUT when it stayed busy.
	status_t WaitForIdle(display_window_id id, bigtime_t timeout = 5000000);

private:
	struct NativeWindow {
		WindowState state;
		BMessenger window;
		BMessenger input;
		PixelBuffer pixels;
		bool everShown = false;
	};

	// The window's record, or null; the caller holds fLock.
	NativeWindow* FindNative(display_window_id id) const;
	// Calls use with the window's record under fLock; B_BAD_VALUE for
	// an unknown window.
	template <typename Use>
	status_t WithWindow(display_window_id id, Use use) const;
	// Sends a copy of the message through one of the window's messengers,
	// without holding the lock.
	status_t Send(display_window_id id, BMessage message, bool toInput);

	mutable std::mutex fLock;
	std::condition_variable fWakeUp;
	bool fWoken = false;
	std::map<display_window_id, std::unique_ptr<NativeWindow>> fWindows;
	display_window_id fNextId = 1;
	// The clipboard and the primary selection, by display_selection.
	std::string fSelections[2];
	PixelRect fUsableFrame{0, 0, kScreenWidth, kScreenHeight};
	int32 fBeeps = 0;
	bigtime_t fBlinkInterval = 0;
	bool fIsEventSource = false;
};
