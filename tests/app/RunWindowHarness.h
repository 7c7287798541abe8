#pragma once

// RunWindowHarness: a fixture with a sandbox root, the headless display, an
// application object and a run window built on them, with a program in the
// sandbox's bin directory that records when it runs. Tests look at the
// window as built (locking it once it is shown), drive it through the
// display, or run the application until the window has ended it. The index
// of each test starts afresh and is waited for before the sandbox goes.

#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <AppDefs.h>
#include <Application.h>
#include <TextControl.h>
#include <TextView.h>

#include "ExeBoxIndex.h"
#include "HeadlessDisplay.h"
#include "IndexThreads.h"
#include "RunWindow.h"
#include "FreshIndex.h"
#include "KeyScript.h"
#include "Sandbox.h"
#include "WaitFor.h"
#include "WindowLock.h"

// What the command field shows: its text and the bytes selected in it.
struct FieldState {
	std::string text;
	int32 selectionStart;
	int32 selectionEnd;

	bool operator==(const FieldState& other) const
	{
		return text == other.text && selectionStart == other.selectionStart
			&& selectionEnd == other.selectionEnd;
	}
};

inline void PrintTo(const FieldState& field, std::ostream* out)
{
	*out << "\"" << field.text << "\" selected " << field.selectionStart << " to "
		 << field.selectionEnd;
}

class RunWindowHarness : public testing::Test {
protected:
	// The program that the tests launch, and the title bytes of the window.
	static constexpr const char* kProgram = "ombrelmark";
	static constexpr const char* kTitle = "Run\xE2\x80\xA6";

	void SetUp() override
	{
		// The program writes its arguments to "started", waits until the
		// test lets it go on (a bounded wait, so that it never outlives a
		// failed test by much), then writes "finished".
		const char* const body = "echo \"$@\" > \"$root/started\"\n"
								 "i=0\n"
								 "while [ ! -e \"$root/release\" ] && [ $i -lt 1000 ]; do\n"
								 "\tsleep 0.01; i=$((i + 1))\n"
								 "done\n"
								 "echo finished > \"$root/finished\"\n";
		fSandbox.WriteFile(std::string(Sandbox::kCommonBin) + "/" + kProgram,
			"#!/bin/sh\nroot='" + fSandbox.Root() + "'\n" + body, 0755);
		// The display first, so that the application finds one when it
		// is made.
		fDisplay = std::make_unique<HeadlessDisplay>();
		fApplication = std::make_unique<BApplication>("application/x-vnd.zelkor-Ombrel-test");
		fApplication->SetEventSource(fDisplay.get());
		fWindow = new RunWindow();
	}

	void TearDown() override
	{
		if (fWindow != nullptr) {
			fWindow->Lock();
			fWindow->Quit();
			fWindow = nullptr;
		}
		fApplication.reset();
		fDisplay.reset();
	}

	void Show()
	{
		fWindow->Show();
		fId = fDisplay->FindWindow(kTitle);
		ASSERT_GE(fId, 0);
		Idle();
	}

	void Idle() { ASSERT_EQ(fDisplay->WaitForIdle(fId), B_OK); }

	// Entries after those the sandbox gave, as the index thread would add
	// them; added once it is done, since while it runs it alone changes
	// the index (its save reads the index unlocked).
	static void AddEntries(const std::vector<const char*>& names)
	{
		WaitForIndexThread();
		BAutolock lock(sPathDataLock);
		for (const char* name : names)
			sPathData->AddItem(entry_ref(1, 2, name));
	}

	// Types text as a person does: each character, and the completion it
	// asks for, handled before the next comes. Any thread.
	void Type(const char* text) { EXPECT_EQ(TypeKeys(*fDisplay, fId, {::Type(text)}), B_OK); }

	// Runs the application on this thread while `user` acts on another,
	// until the window has quit and ended the application. A window that
	// does not quit fails the test after a generous wait, and is then
	// asked to quit by the application, instead of hanging the test.
	void RunUntilQuit(const std::function<void()>& user)
	{
		std::promise<void> ended;
		std::future<void> hasEnded = ended.get_future();
		std::thread actor([&] {
			user();
			if (hasEnded.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
				ADD_FAILURE() << "the window did not end the application";
				be_app->PostMessage(B_QUIT_REQUESTED);
			}
		});
		fApplication->Run();
		ended.set_value();
		actor.join();
		// Run() returned after the window's thread had deleted it.
		fWindow = nullptr;
	}

	// The views, for a test that holds the window's lock or has not shown
	// the window yet.
	BTextControl* Field() const { return dynamic_cast<BTextControl*>(fWindow->FindView("runbox")); }
	BView* Button() const { return fWindow->FindView("okbutton"); }

	// The field as it is now, read under the window's lock (which a test
	// may hold already: it is recursive). Any thread once shown.
	FieldState ReadField() const
	{
		WindowLock lock(fWindow);
		int32 start = -1;
		int32 end = -1;
		Field()->TextView()->GetSelection(&start, &end);
		return {Field()->Text(), start, end};
	}

	bool Exists(const char* relative) const
	{
		struct stat st;
		return stat(fSandbox.Path(relative).c_str(), &st) == 0;
	}

	// Waits (bounded) for the program to have started.
	bool WaitUntilStarted() const
	{
		return WaitFor(
			[&] {
				return Exists("started");
			},
			std::chrono::seconds(10), std::chrono::milliseconds(5));
	}

	bool Shown() const
	{
		HeadlessDisplay::WindowState state;
		return fDisplay->GetWindowState(fId, &state) == B_OK && state.shown;
	}

	Sandbox fSandbox;
	FreshIndex fIndex;
	std::unique_ptr<HeadlessDisplay> fDisplay;
	std::unique_ptr<BApplication> fApplication;
	RunWindow* fWindow = nullptr;
	display_window_id fId = -1;
};
