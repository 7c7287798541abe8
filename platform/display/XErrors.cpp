/*
 * Puts a filter in front of Xlib's current error handler.
 */
#include "XErrors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

int (*sPreviousHandler)(Display*, XErrorEvent*) = nullptr;

int FilterError(Display* display, XErrorEvent* error)
{
	if (error->error_code == BadWindow && error->request_code == X_SendEvent)
		return 0;
	return sPreviousHandler != nullptr ? sPreviousHandler(display, error) : 0;
}

} // namespace

void IgnoreLateWakeUpErrors()
{
	// Installed twice, the filter would be saved as its own previous handler and call itself
	// without end.
	if (sPreviousHandler == nullptr)
		sPreviousHandler = XSetErrorHandler(FilterError);
}
