/*
 * Passes the beep on to the default display, if there is one.
 */
#include "Beep.h"

#include "Display.h"

status_t beep()
{
	Display* display = Display::Default();
	if (display == nullptr)
		return B_NO_INIT;
	display->Beep();
	return B_OK;
}
