#include "App.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "RunWindow.h"

App::App() : BApplication(kSignature)
{
	// The window belongs to the platform from Show() on; it deletes itself
	// when it quits.
	RunWindow* window = new RunWindow();
	window->Show();
	// A window without its thread would stay on the screen unanswered. The
	// index thread may run already, so nothing it uses is torn down.
	if (window->Thread() < 0) {
		fprintf(stderr, "%s: cannot run: the system makes no more threads for it\n",
			program_invocation_short_name);
		quick_exit(1);
	}
}

App::~App() = default;
