#include "Deskbar.h"

#include <cstdio>

#include "Display.h"
#include "DisplayScale.h"
#include "PlatformPaths.h"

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
	// The strip is found in pixels and reported in units, as BScreen's
	// frame is.
	const DisplayScale scale = display->Scale();
	const int32 bottom = screen.Bottom();
	const int32 right = screen.Right();
	if (!usable.IsEmpty() && usable.y > screen.y) {
		state.location = B_DESKBAR_TOP;
		state.frame
			= scale.ToUnits(PixelRect{screen.x, screen.y, screen.width, usable.y - screen.y});
	} else if (!usable.IsEmpty() && usable.Bottom() < bottom) {
		state.location = B_DESKBAR_BOTTOM;
		state.frame = scale.ToUnits(
			PixelRect{screen.x, usable.Bottom(), screen.width, bottom - usable.Bottom()});
	} else if (!usable.IsEmpty() && usable.Right() < right) {
		state.frame = scale.ToUnits(
			PixelRect{usable.Right(), screen.y, right - usable.Right(), screen.height});
	} else {
		// No panel where a window would meet it: an edge of no width on the
		// right puts the window in the right top corner.
		const BRect edge = scale.ToUnits(screen);
		state.frame = BRect(edge.right, edge.top, edge.right, edge.bottom);
	}
	return state;
}
