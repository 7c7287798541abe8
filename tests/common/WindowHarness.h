#pragma once

// WindowHarness: a fixture with a headless display and one real window on
// it, shown so that its thread runs. Tests drive the window through the
// display (keys, clicks) and wait for it to be idle before they look; they
// lock the window to read or change its views.

#include <gtest/gtest.h>

#include "HeadlessDisplay.h"
#include "Messenger.h"
#include "OS.h"
#include "Window.h"
#include "WindowLock.h"

class WindowHarness : public testing::Test {
protected:
	void TearDown() override
	{
		if (fWindow != nullptr) {
			fWindow->Lock();
			fWindow->Quit();
			fWindow = nullptr;
		}
	}

	// Shows the window and waits for its first frame.
	void Open(BWindow* window)
	{
		fWindow = window;
		fWindow->Show();
		fThread = fWindow->Thread();
		fId = fDisplay.FindWindow(fWindow->Title());
		ASSERT_GE(fId, 0);
		Idle();
	}

	void Idle() { ASSERT_EQ(fDisplay.WaitForIdle(fId), B_OK); }

	// For a window that quits on its own: waits until its thread has
	// deleted it.
	void WaitUntilGone()
	{
		status_t result = B_OK;
		wait_for_thread(fThread, &result);
		fWindow = nullptr;
	}

	HeadlessDisplay fDisplay;
	BWindow* fWindow = nullptr;
	display_window_id fId = -1;
	thread_id fThread = -1;
};
