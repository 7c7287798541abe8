#pragma once

// FakeIBusPanel: stands in for IBus's panel, the program that draws the
// candidate window, on a running daemon's bus: the daemon tells it where
// the focused context's caret is on the screen, which is where a real
// panel puts its window. Used on one thread, which calls Process while it
// waits.

#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "PixelRect.h"

class FakeIBusPanel {
public:
	FakeIBusPanel() = default;
	~FakeIBusPanel();
	FakeIBusPanel(const FakeIBusPanel&) = delete;
	FakeIBusPanel& operator=(const FakeIBusPanel&) = delete;

	// Takes the panel's name on the daemon's bus (`ibus address` gives
	// it); empty when it did, or why it did not.
	std::string Start(const std::string& address);
	// Handles the daemon's calls that came.
	void Process();

	// Whether the daemon has told it of a focused context.
	bool FocusedIn() const { return fFocusedIn; }
	// The caret's boxes on the screen, as the daemon passed them on.
	const std::vector<PixelRect>& Locations() const { return fLocations; }

private:
	static int Called(sd_bus_message* message, void* self, sd_bus_error* error);

	sd_bus* fBus = nullptr;
	sd_bus_slot* fSlot = nullptr;
	bool fFocusedIn = false;
	std::vector<PixelRect> fLocations;
};
