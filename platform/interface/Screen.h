#pragma once

// BScreen: a screen's geometry as the display reports it. Only the main
// screen exists. A plain value that asks the display afresh on each call,
// from any thread.
//
// Its frame is in the kits' units and counts them as the old OS counted
// pixels: a screen of 1024 x 768 units is (0, 0, 1023, 767), and one of
// 2048 x 1536 pixels at twice the reference density is the same. In a sandbox (PLATFORM_ROOT set)
// the environment variable PLATFORM_SCREEN, "LEFT TOP RIGHT BOTTOM", fixes the frame, so that
// placement tests see the screen they describe.

#include "Rect.h"
#include "SupportDefs.h"

struct screen_id {
	int32 id;
};

constexpr screen_id B_MAIN_SCREEN_ID = {0};

class BScreen {
public:
	explicit BScreen(screen_id id = B_MAIN_SCREEN_ID);

	// False for any screen but the main one, and without a display.
	bool IsValid() const;
	// An invalid rectangle when the screen is not valid.
	BRect Frame() const;

private:
	screen_id fId;
};
