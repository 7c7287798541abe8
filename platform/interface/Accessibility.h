#pragma once

// Accessibility: the program's window as screen readers see it, through
// AT-SPI 2 on the desktop's accessibility bus: an application named after
// the program, its frame, and in it the labels, text fields and buttons
// (AccessibleTree says which), with their text, caret, selection, states
// and the button's "click" action; and the events that tell of their
// changes as they happen.
//
// Set up after the first frame, and only where the desktop wants it: the
// first window to present a frame on a desktop display starts the bridge's
// thread, which lets the frames right after it settle, loads the D-Bus
// library (not even that without a session bus), reads org.a11y.Status once from
// the session bus and, when IsEnabled or ScreenReaderEnabled is set,
// connects to the accessibility bus and embeds the application in the
// registry's desktop. Otherwise it closes the session bus and ends,
// keeping no connection. The program has one window; the bridge serves
// that first one.
//
// Threads. The hooks run on the window's thread with the window locked:
// each takes a fresh AccessibleTree of the window, compares it with the
// last one and queues the events, under a lock of the bridge's own. The
// bridge's thread owns the accessibility bus: it answers every question
// from the last tree and sends the queued events, woken through an eventfd
// that it polls beside the bus. It never locks or calls a window; a click
// action posts the button's message to its target as the button would.
// The window's deletion stops the thread and waits for it (at most the two
// seconds a call to the bus may take).

class BView;
class BWindow;

class Accessibility {
public:
	// The window has presented a frame; the views may have changed.
	static void WindowDrawn(BWindow* window);
	// The window has changed without drawing (it was hidden).
	static void WindowChanged(BWindow* window);
	// A view's text, selection or caret has changed.
	static void ViewChanged(BView* view);
	// The window is being deleted.
	static void WindowClosing(BWindow* window);
};
