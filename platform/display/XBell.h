#pragma once

// The bell of the X display that an SDL window is on; SDL itself has none.
// Kept apart from Display.h, whose class name Xlib's headers take for a
// type of their own. On the thread that owns SDL.

struct SDL_Window;

// Rings it at the keyboard's base volume. False when the window is not on
// an X display.
bool RingXBell(SDL_Window* window);
