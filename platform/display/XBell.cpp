#include "XBell.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

bool RingXBell(SDL_Window* window)
{
	SDL_SysWMinfo info;
	SDL_VERSION(&info.version);
	if (window == nullptr || !SDL_GetWindowWMInfo(window, &info)
		|| info.subsystem != SDL_SYSWM_X11) {
		return false;
	}
	XBell(info.info.x11.display, 0);
	// The owner may next sleep in its wait for events with the request
	// still in Xlib's buffer.
	XFlush(info.info.x11.display);
	return true;
}
