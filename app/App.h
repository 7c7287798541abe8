#pragma once

// App: the application object. Its construction, on the main thread, gives
// the platform the program's signature and opens the run window; main()
// owns it and runs its loop, which ends when the window has closed.

#include <Application.h>

class App : public BApplication {
public:
	// The same string as the signature resource of the executable.
	static constexpr const char* kSignature = "application/x-vnd.zelkor-Ombrel";

	App();
	~App() override;
};
