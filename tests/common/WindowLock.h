#pragma once

// WindowLock: holds a window's lock for a scope, so that a test reads or
// changes its views as the window's own thread would.

#include "Window.h"

class WindowLock {
public:
	explicit WindowLock(BWindow* window) : fWindow(window) { fWindow->Lock(); }
	~WindowLock() { fWindow->Unlock(); }
	WindowLock(const WindowLock&) = delete;
	WindowLock& operator=(const WindowLock&) = delete;

private:
	BWindow* fWindow;
};
