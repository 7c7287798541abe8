#pragma once

// App: the application object. Its construction, on the main thread, gives
// the platform the program's signature and opens the run window, or ends
// the process with status 1 and one line on standard error when the
// window's thread cannot be made; main() owns it and runs its loop, which
// ends when the window has closed.

#include <Application.h>

class App : public BApplication {
public:
	// The same string as the signature resource of the executable.
	static constexpr const char* kSignature = "application/x-vnd.zelkor-Ombrel";

	App();
	~App() override;
};
