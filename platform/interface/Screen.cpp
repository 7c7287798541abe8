/*
 * Works out the main screen's frame afresh: one fixed by the sandbox wins, otherwise the display's
 * pixels are converted to units.
 */
#include "Screen.h"

#include <cstdio>

#include "Display.h"
#include "DisplayScale.h"
#include "PlatformPaths.h"

namespace {

// The frame that a sandbox fixes, if it fixes one.
bool SandboxFrame(BRect* frame)
{
	const char* text = PlatformPaths::SandboxVariable("PLATFORM_SCREEN");
	if (text == nullptr)
		return false;
	int end = 0;
	// %n is not counted among the 4 matches; it stores where reading stopped, after trailing
	// blanks, so "0 0 1023 767 x" is refused.
	if (sscanf(
			text, "%f %f %f %f %n", &frame->left, &frame->top, &frame->right, &frame->bottom, &end)
			!= 4
		|| text[end] != '\0')
		return false;
	return true;
}

} // namespace

BScreen::BScreen(screen_id id) : fId(id) {}

bool BScreen::IsValid() const
{
	return Frame().IsValid();
}

BRect BScreen::Frame() const
{
	if (fId.id != B_MAIN_SCREEN_ID.id)
		return BRect();
	BRect frame;
	if (SandboxFrame(&frame))
		return frame;
	Display* display = Display::Default();
	if (display == nullptr)
		return BRect();
	const PixelRect screen = display->ScreenFrame();
	if (screen.IsEmpty())
		return BRect();
	return display->Scale().ToUnits(screen);
}
