#include "App.h"

#include "RunWindow.h"

App::App() : BApplication(kSignature)
{
	// The window belongs to the platform from Show() on; it deletes itself
	// when it quits.
	RunWindow* window = new RunWindow();
	window->Show();
}

App::~App() = default;
