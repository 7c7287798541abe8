#include "Deskbar.h"

#include <cstdio>

#include "Display.h"
#include "PlatformPaths.h"

namespace {

// Whole pixels from `left` to `right` and `top` to `bottom`, inclusive.
BRect Columns(int32 left, int32 top, int32 right, int32 bottom)
{
	return BRect(float(left), float(top), float(right), float(bottom));
}

} // namespace

BRect BDeskbar::Frame() const
{
	return Current().frame;
}

deskbar_location BDeskbar::Location(bool* isExpanded) const
{
	const State state = Current();
	if (isExpanded != nullptr)
		*isExpanded = state.expanded;
	return state.location;
}

bool BDeskbar::IsExpanded() const
{
	return Current().expanded;
}

BDeskbar::State BDeskbar::Current()
{
	State state;
	const char* text = PlatformPaths::SandboxVariable("PLATFORM_DESKBAR");
	if (text != nullptr) {
		int location = 0;
		int expanded = 0;
		BRect& frame = state.frame;
		int end = 0;
		if (sscanf(text, "%d %d %f %f %f %f %n", &location, &expanded, &frame.left, &frame.top,
				&frame.right, &frame.bottom, &end)
				== 6
			&& text[end] == '\0') {
			state.location = deskbar_location(location);
			state.expanded = expanded != 0;
			return state;
		}
		state = State();
	}

	Display* display = Display::Default();
	if (display == nullptr)
		return state;
	const PixelRect screen = display->ScreenFrame();
	if (screen.IsEmpty())
		return state;
	const PixelRect usable = display->UsableFrame().Intersect(screen);
	const int32 right = screen.Right() - 1;
	const int32 bottom = screen.Bottom() - 1;
	if (!usable.IsEmpty() && usable.y > screen.y) {
		state.location = B_DESKBAR_TOP;
		state.frame = Columns(screen.x, screen.y, right, usable.y - 1);
	} else if (!usable.IsEmpty() && usable.Bottom() < screen.Bottom()) {
		state.location = B_DESKBAR_BOTTOM;
		state.frame = Columns(screen.x, usable.Bottom(), right, bottom);
	} else if (!usable.IsEmpty() && usable.Right() < screen.Right()) {
		state.frame = Columns(usable.Right(), screen.y, right, bottom);
	} else {
		// No panel where a window would meet it: an edge of no width on the
		// right puts the window in the right top corner.
		state.frame = Columns(right, screen.y, right, bottom);
	}
	return state;
}
