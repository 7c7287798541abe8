#include "DesktopDisplay.h"

#include "DisplayOpeners.h"

status_t open_desktop_display(std::unique_ptr<BAppEventSource>* source, std::string* problem)
{
	return open_x11_display(source, problem);
}
