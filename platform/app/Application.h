#pragma once

#include <memory>
#include <string>

#include "Looper.h"
#include "Messenger.h"

class BAppEventSource;

// BApplication: the process's one application object, a looper whose loop
// runs on the main thread (the thread that made it) inside Run(). It
// belongs to main(), which makes it, runs it and deletes it after Run()
// has returned. Run() returns only once every other looper's thread has
// ended, so that nothing a window still does in its deletion (an index
// save) is cut short by the process ending.
//
// The display plugs in through SetEventSource: Run() then alternates
// between the application's messages and the source's WaitForEvents, and
// every message posted to the application wakes the source. A program
// chooses its display in main(), before it makes its application object,
// by handing an opener to SetEventSourceOpener (the interface kit's
// open_desktop_display; a test hands a backend's own opener, or none); the
// application object opens its display with it when it is constructed,
// before any window exists, and without a display it ends the process with
// one line on standard error (the second constructor reports it instead).
// While the main thread waits inside the kit (for a reply, or for the
// windows to end) it keeps the source running, so that a window that needs
// the main thread (to take itself off the screen) never waits for a main
// thread that waits for it.
class BApplication : public BLooper {
public:
	// The signature is a MIME type "application/..."; a bad one, or a
	// second application in the process, ends the process with one line on
	// standard error. The second form reports it in error instead (and in
	// InitCheck).
	explicit BApplication(const char* signature);
	BApplication(const char* signature, status_t* error);
	~BApplication() override;

	status_t InitCheck() const { return fInitStatus; }
	const char* Signature() const { return fSignature.c_str(); }

	// BLooper hooks
	// Calls ReadyToRun, runs the loop on the calling thread until the
	// application quits, then asks the loopers still running to quit and
	// returns once their threads have ended. Gives the main thread's id.
	thread_id Run() override;
	// Ends the loop after the current message; from another thread, posts
	// that request. The object itself stays until main() deletes it.
	void Quit() override;
	// Asks every running looper, each on its own thread, whether it will
	// quit; true when all agree (a looper that quits meanwhile agrees).
	// Each that agrees quits.
	bool QuitRequested() override;

	// Called on the main thread when Run() starts, before any message.
	virtual void ReadyToRun();

	// Returns once the application object of the process has started
	// running (its ReadyToRun has returned) or is gone, or once the timeout
	// has passed; at once when there is none. Background work that the
	// first window does not need waits here, so that it does not compete
	// with the window's making and first drawing. Any thread.
	static void WaitUntilRunning(bigtime_t timeout);

	// Call before Run(), on the main thread; null takes the source away.
	void SetEventSource(BAppEventSource* source);

	// Opens the display of a new application object on its main thread:
	// B_OK with the source, which the application then owns, or an error
	// with a short phrase saying why ("cannot open the display (...)").
	typedef status_t (*EventSourceOpener)(
		std::unique_ptr<BAppEventSource>* source, std::string* problem);
	// Chosen by main() before the application object is made, on the main
	// thread; null (the default, for tests that bring their own source)
	// opens nothing.
	static void SetEventSourceOpener(EventSourceOpener opener);

private:
	status_t InitData(const char* signature, std::string* problem);
	void RunLoop();
	static void SetLaunching(bool launching);

	std::string fSignature;
	status_t fInitStatus = B_NO_INIT;
	BAppEventSource* fEventSource = nullptr;
	// The display that the opener gave this application.
	std::unique_ptr<BAppEventSource> fOwnedEventSource;
};

extern BApplication* be_app;
extern BMessenger be_app_messenger;
