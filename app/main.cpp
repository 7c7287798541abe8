#include "App.h"

#include <DesktopDisplay.h>

int main()
{
	// The desktop's display, which the application object opens as it is
	// made, before its window.
	BApplication::SetEventSourceOpener(&open_desktop_display);
	App app;
	app.Run();
	return 0;
}
