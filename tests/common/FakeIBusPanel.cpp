/*
 * Joins a bus under the panel's name and records the calls made to it. Start registers Called as a
 * filter with this object as its context; Process then dispatches waiting messages to Called,
 * which sets the flag and adds the boxes that the accessors give.
 */
#include "FakeIBusPanel.h"

#include <cstring>

namespace {

const char* const kPanelName = "org.freedesktop.IBus.Panel";

} // namespace

FakeIBusPanel::~FakeIBusPanel()
{
	sd_bus_slot_unref(fSlot);
	sd_bus_flush_close_unref(fBus);
}

std::string FakeIBusPanel::Start(const std::string& address)
{
	if (sd_bus_new(&fBus) < 0 || sd_bus_set_address(fBus, address.c_str()) < 0
		|| sd_bus_set_bus_client(fBus, 1) < 0 || sd_bus_start(fBus) < 0)
		return "cannot connect to the daemon's bus at " + address;
	// Every message, of which the panel's calls are looked at: the daemon
	// calls many, and only two matter here.
	if (sd_bus_add_filter(fBus, &fSlot, &Called, this) < 0)
		return "cannot read the daemon's calls";
	// Requested only once the filter is in place, so that no call to the name goes unrecorded.
	if (sd_bus_request_name(fBus, kPanelName, 0) < 0)
		return std::string("cannot take the name ") + kPanelName;
	return std::string();
}

void FakeIBusPanel::Process()
{
	while (fBus != nullptr && sd_bus_process(fBus, nullptr) > 0) {
	}
}

int FakeIBusPanel::Called(sd_bus_message* message, void* self, sd_bus_error*)
{
	auto* panel = static_cast<FakeIBusPanel*>(self);
	if (!sd_bus_message_is_method_call(message, kPanelName, nullptr))
		return 0;
	const char* member = sd_bus_message_get_member(message);
	if (member != nullptr && strcmp(member, "FocusIn") == 0) {
		panel->fFocusedIn = true;
	} else if (member != nullptr && strcmp(member, "SetCursorLocation") == 0) {
		PixelRect box;
		if (sd_bus_message_read(message, "iiii", &box.x, &box.y, &box.width, &box.height) >= 0)
			panel->fLocations.push_back(box);
	}
	// Unknown members are answered too: a caller that expects a reply would otherwise wait until
	// its timeout.
	if (sd_bus_message_get_expect_reply(message) > 0)
		sd_bus_reply_method_return(message, "");
	return 1;
}
