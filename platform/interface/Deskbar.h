#pragma once

// BDeskbar: where the desktop's panel lies, in the old OS's terms, so that a
// window can be placed beside it. The panel is the strip of the main screen
// outside the usable work area that the display reports:
//   along the top       -> B_DESKBAR_TOP, the strip as frame;
//   else along the bottom -> B_DESKBAR_BOTTOM, the strip as frame;
//   else along the right  -> B_DESKBAR_RIGHT_TOP, expanded, the strip as frame;
//   else (on the left, or no panel) -> B_DESKBAR_RIGHT_TOP, expanded, with a
//       frame of no width on the screen's right edge, top to bottom.
// A strip along the top or the bottom spans the screen and counts as
// expanded. Frames are in the kits' units and count them as BScreen's
// does (right and bottom are the last column and row).
//
// In a sandbox (PLATFORM_ROOT set) the environment variable PLATFORM_DESKBAR,
// "LOCATION EXPANDED LEFT TOP RIGHT BOTTOM" (such as "3 1 870 0 1023 200"),
// fixes all three answers, any location number included, for the placement
// tests. A plain value that asks afresh on each call, from any thread.

#include "Rect.h"
#include "SupportDefs.h"

enum deskbar_location : int32 {
	B_DESKBAR_TOP = 0,
	B_DESKBAR_BOTTOM = 1,
	B_DESKBAR_LEFT_TOP = 2,
	B_DESKBAR_RIGHT_TOP = 3,
	B_DESKBAR_LEFT_BOTTOM = 4,
	B_DESKBAR_RIGHT_BOTTOM = 5,
};

class BDeskbar {
public:
	BDeskbar() = default;

	BRect Frame() const;
	deskbar_location Location(bool* isExpanded = nullptr) const;
	bool IsExpanded() const;

private:
	struct State {
		deskbar_location location = B_DESKBAR_RIGHT_TOP;
		bool expanded = true;
		BRect frame;
	};

	static State Current();
};
