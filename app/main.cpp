#include <csignal>
#include <cstdlib>

#include "App.h"
#include "IndexThreads.h"

#include <DesktopDisplay.h>

int main()
{
	// A note written to a standard error that nobody reads any more must
	// not end the program; the launched command still starts with every
	// signal at its default.
	signal(SIGPIPE, SIG_IGN);
	// The desktop's display, which the application object opens as it is
	// made, before its window.
	BApplication::SetEventSourceOpener(&open_desktop_display);
	{
		App app;
		app.Run();
	}
	// An index thread that the window's end gave up waiting for (its file
	// system does not answer) may still use what the program's statics
	// hold: the process ends without destroying them.
	if (!WaitForIndexThread(0))
		quick_exit(0);
	return 0;
}
