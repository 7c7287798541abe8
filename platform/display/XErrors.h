#pragma once

// Wake-ups from other threads reach the X server on a connection of their
// own, addressed to one of the program's windows. One that crosses that
// window's destruction fails with BadWindow, which Xlib's default handler
// turns into the end of the process. This handler passes over exactly that
// error and leaves every other one to the handler it replaces. Kept apart from Display.h, whose
// class name Xlib's headers take for a type of their own.
void IgnoreLateWakeUpErrors();
