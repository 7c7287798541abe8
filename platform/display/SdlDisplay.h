#pragma once

// SdlDisplay: the display on a real screen, through SDL2 (X11, or Wayland
// where there is no X server): native windows with their title, icon and
// close button, the keyboard and mouse, the clipboard and the screen's
// geometry.
//
// Threads. The thread that opens it owns SDL for the display's whole life:
// only that thread calls into SDL, in WaitForEvents (the application's
// event pump) and in the requests it runs there. A call from any other
// thread is queued for the owner, which is woken with an SDL user event,
// and waits for its answer; the owner never takes a window's lock, so a
// window that waits for it while locked cannot deadlock. Present is the
// exception: it copies the pixels under a small lock and returns, and the
// owner puts them on the screen at its next turn.
//
// Ownership. A program gets one through its BApplication, which opens it
// (this backend registers itself for that) and deletes it after Run();
// a test may Open one itself and pump it on its own thread. A window reaches
// the host only at its first ShowWindow, with the title, place, size and
// limits given to it by then, so a failure to make it shows there.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Display.h"
#include "Messenger.h"

struct SDL_Surface;
union SDL_Event;

class SdlDisplay : public Display {
public:
	// Starts SDL's video on the calling thread, which becomes its owner.
	// Without a display to open (no DISPLAY or WAYLAND_DISPLAY, unless
	// SDL_VIDEODRIVER names a driver, or SDL cannot start) it gives
	// B_NO_INIT and says why in `problem`, a short phrase such as "cannot
	// open the display (DISPLAY is not set)"; B_NOT_ALLOWED while another
	// display exists. The running program's resources give the windows
	// their icon and, for an application flagged B_BACKGROUND_APP, keep
	// them out of the task bar.
	static status_t Open(std::unique_ptr<SdlDisplay>* display, std::string* problem);
	~SdlDisplay() override;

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
	status_t GetClipboardText(std::string* text) override;
	status_t SetClipboardText(const char* text) override;
	PixelRect ScreenFrame() override;
	PixelRect UsableFrame() override;
	// The X display's bell, through any host window (one that refused a
	// key has one); SDL has no bell of its own, so on Wayland none rings.
	void Beep() override;

	// BAppEventSource: WaitForEvents on the owner thread only (elsewhere it
	// returns at once), Wake from any thread.
	void WaitForEvents(bigtime_t timeout) override;
	void Wake() override;

private:
	struct NativeWindow;
	struct SurfaceDeleter {
		void operator()(SDL_Surface* surface) const;
	};

	SdlDisplay() = default;
	void ReadApplicationResources();

	// Runs `call` on the owner thread and gives its result.
	status_t RunOnOwner(std::function<status_t()> call);
	// The same with the window's record; B_BAD_VALUE for an unknown window.
	status_t RunOnWindow(display_window_id id, std::function<status_t(NativeWindow*)> call);
	void RunQueuedCalls();

	void HandleEvent(const SDL_Event& event);
	void HandleWindowEvent(const SDL_Event& event);
	void HandleKey(const SDL_Event& event);
	void HandleText(const SDL_Event& event);
	void HandleMouse(const SDL_Event& event);
	void PresentPending();
	void Blit(NativeWindow* native);
	// The host window at the state kept so far, hidden; owner thread.
	status_t MakeHostWindow(NativeWindow* native);
	void ApplySizeLimits(NativeWindow* native);

	// On the owner thread; the rest of the map's users lock fLock.
	NativeWindow* Find(display_window_id id) const;
	NativeWindow* FindBySdlId(uint32 sdlId) const;

	std::thread::id fOwner;
	uint32 fEventType = 0;
	bool fBackgroundApp = false;
	std::unique_ptr<SDL_Surface, SurfaceDeleter> fIcon;
	// Owner thread only: the modifiers of the last key event, which the
	// text that follows it was typed with, and the mouse buttons held.
	uint32 fKeyModifiers = 0;
	int32 fButtons = 0;

	// Guards what other threads touch: the map (changed only by the
	// owner), the frames waiting to be shown, the queued calls and the
	// flags that keep the SDL queue from filling with duplicates.
	mutable std::mutex fLock;
	std::map<display_window_id, std::unique_ptr<NativeWindow>> fWindows;
	display_window_id fNextId = 1;
	std::deque<std::function<void()>> fCalls;
	bool fWakePosted = false;
	bool fPresentPosted = false;
};
