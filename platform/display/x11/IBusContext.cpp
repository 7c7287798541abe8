#include "IBusContext.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include "SdBus.h"

namespace {

const char* const kService = "org.freedesktop.IBus";
const char* const kContextInterface = "org.freedesktop.IBus.InputContext";

// The capabilities the context is told of: the field draws the
// composition itself, and it knows when it has the focus.
const uint32_t kCapPreeditText = 1 << 0;
const uint32_t kCapFocus = 1 << 3;
// Marks a key release in the state a key is handed over with.
const uint32_t kReleaseMask = 1 << 30;

bool IsEmpty(const char* text)
{
	return text == nullptr || *text == '\0';
}

std::string FirstLine(const char* path)
{
	std::ifstream in(path);
	std::string line;
	std::getline(in, line);
	return line;
}

// The file the daemon writes for the session: named after the machine and
// the display ("host:number.screen", the host "unix" when local), or the
// Wayland display in a Wayland session, whose daemon serves its X clients
// too.
std::string AddressFile(const std::string& display)
{
	const char* named = getenv("IBUS_ADDRESS_FILE");
	if (!IsEmpty(named))
		return named;
	std::string machine = FirstLine("/etc/machine-id");
	if (machine.empty())
		machine = FirstLine("/var/lib/dbus/machine-id");
	std::string config;
	const char* xdgConfig = getenv("XDG_CONFIG_HOME");
	const char* home = getenv("HOME");
	if (!IsEmpty(xdgConfig))
		config = xdgConfig;
	else if (!IsEmpty(home))
		config = std::string(home) + "/.config";
	const size_t colon = display.rfind(':');
	if (machine.empty() || config.empty() || colon == std::string::npos)
		return std::string();
	const std::string directory = config + "/ibus/bus/" + machine + "-";
	const char* wayland = getenv("WAYLAND_DISPLAY");
	if (!IsEmpty(wayland))
		return directory + "unix-" + wayland;
	std::string host = display.substr(0, colon);
	if (host.empty())
		host = "unix";
	return directory + host + "-" + display.substr(colon + 1, display.find('.', colon) - colon - 1);
}

// The daemon's address; empty when none runs. The file outlives a daemon
// that did not end cleanly, so the process it names must still be there.
std::string DaemonAddress(const std::string& display)
{
	const char* given = getenv("IBUS_ADDRESS");
	if (!IsEmpty(given))
		return given;
	const std::string path = AddressFile(display);
	if (path.empty())
		return std::string();
	std::ifstream in(path);
	std::string address;
	long pid = 0;
	for (std::string line; std::getline(in, line);) {
		if (line.compare(0, 13, "IBUS_ADDRESS=") == 0)
			address = line.substr(13);
		else if (line.compare(0, 16, "IBUS_DAEMON_PID=") == 0)
			pid = strtol(line.c_str() + 16, nullptr, 10);
	}
	if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH)
		return std::string();
	return address;
}

// The text of an IBusText, which comes as a variant holding its name, its
// attachments, the text and its attributes.
bool ReadText(const SdBus* bus, sd_bus_message* message, std::string* text)
{
	const char* read = nullptr;
	if (bus->sd_bus_message_enter_container(message, 'v', "(sa{sv}sv)") <= 0
		|| bus->sd_bus_message_enter_container(message, 'r', "sa{sv}sv") <= 0
		|| bus->sd_bus_message_skip(message, "sa{sv}") < 0
		|| bus->sd_bus_message_read(message, "s", &read) < 0
		|| bus->sd_bus_message_skip(message, "v") < 0
		|| bus->sd_bus_message_exit_container(message) < 0
		|| bus->sd_bus_message_exit_container(message) < 0)
		return false;
	*text = read;
	return true;
}

// The byte offset of a character offset into UTF-8 text.
int32 ByteOffset(const std::string& text, uint32_t characters)
{
	size_t offset = 0;
	for (; offset < text.size() && characters > 0; characters--) {
		offset++;
		while (offset < text.size() && (uint8(text[offset]) & 0xC0) == 0x80)
			offset++;
	}
	return int32(offset);
}

} // namespace

std::unique_ptr<IBusContext> IBusContext::Start(const std::string& display, Hooks hooks)
{
	const std::string address = DaemonAddress(display);
	if (address.empty())
		return nullptr;
	const SdBus* library = SdBus::Get();
	if (library == nullptr)
		return nullptr;
	sd_bus* bus = nullptr;
	if (library->sd_bus_new(&bus) < 0)
		return nullptr;
	if (library->sd_bus_set_address(bus, address.c_str()) < 0
		|| library->sd_bus_set_bus_client(bus, 1) < 0 || library->sd_bus_start(bus) < 0) {
		library->sd_bus_flush_close_unref(bus);
		return nullptr;
	}
	std::unique_ptr<IBusContext> context(new IBusContext(library, bus, std::move(hooks)));
	if (library->sd_bus_call_method_async(bus, nullptr, kService, "/org/freedesktop/IBus", kService,
			"CreateInputContext", &Created, context.get(), "s", "Ombrel")
		< 0)
		return nullptr;
	return context;
}

IBusContext::IBusContext(const SdBus* library, sd_bus* bus, Hooks hooks)
	: fLibrary(library), fBus(bus), fHooks(std::move(hooks)), fQueue(fHooks.decode)
{
}

IBusContext::~IBusContext()
{
	// Closing drops the calls still waiting, without their callbacks.
	fLibrary->sd_bus_flush_close_unref(fBus);
}

int IBusContext::Fd() const
{
	return fLost ? -1 : fLibrary->sd_bus_get_fd(fBus);
}

short IBusContext::Events() const
{
	const int events = fLost ? 0 : fLibrary->sd_bus_get_events(fBus);
	return short(events < 0 ? 0 : events);
}

bigtime_t IBusContext::Due() const
{
	bigtime_t due = fQueue.Due();
	uint64_t busDue = 0;
	if (!fLost && fLibrary->sd_bus_get_timeout(fBus, &busDue) > 0 && busDue < uint64_t(due))
		due = bigtime_t(busDue);
	return due;
}

void IBusContext::Process(bigtime_t now)
{
	if (fLost)
		return;
	int result = 0;
	while ((result = fLibrary->sd_bus_process(fBus, nullptr)) > 0) {
	}
	if (result < 0) {
		Lost();
		return;
	}
	if (fQueue.Expire(now))
		Stalled();
}

bool IBusContext::Forward(const xcb_key_press_event_t& event, uint32 keysym)
{
	if (fLost || fPath.empty())
		return false;
	fLastKey = event;
	const uint64_t serial = fQueue.Push(event, system_time());
	if (serial == 0)
		return true;
	const bool released = (event.response_type & 0x7F) == XCB_KEY_RELEASE;
	Call& call = fCalls.emplace_back(Call{this, serial});
	if (fLibrary->sd_bus_call_method_async(fBus, nullptr, kService, fPath.c_str(),
			kContextInterface, "ProcessKeyEvent", &Answered, &call, "uuu", keysym,
			uint32_t(event.detail) - 8, uint32_t(event.state) | (released ? kReleaseMask : 0))
		< 0) {
		fCalls.pop_back();
		fQueue.Answer(serial, false);
	}
	return true;
}

void IBusContext::SetFocus(bool focused)
{
	fFocused = focused;
	if (fLost || fPath.empty())
		return;
	Tell(focused ? "FocusIn" : "FocusOut");
	// The daemon's panel follows the focused context's caret from its
	// next move on, so a context that comes back says where it is.
	if (focused)
		SetCursorLocation(fCursor);
}

void IBusContext::SetCursorLocation(const PixelRect& caret)
{
	fCursor = caret;
	if (fLost || fPath.empty())
		return;
	fLibrary->sd_bus_call_method_async(fBus, nullptr, kService, fPath.c_str(), kContextInterface,
		"SetCursorLocation", nullptr, nullptr, "iiii", caret.x, caret.y, caret.width, caret.height);
}

void IBusContext::Tell(const char* method)
{
	fLibrary->sd_bus_call_method_async(
		fBus, nullptr, kService, fPath.c_str(), kContextInterface, method, nullptr, nullptr, "");
}

void IBusContext::Stalled()
{
	// Whatever it composed is gone with the keys the window now has; once
	// it answers the reset, it has caught up.
	Preedit(std::string(), 0, false);
	fLibrary->sd_bus_call_method_async(
		fBus, nullptr, kService, fPath.c_str(), kContextInterface, "Reset", &Reset, this, "");
}

void IBusContext::Lost()
{
	fLost = true;
	fQueue.Expire(B_INFINITE_TIMEOUT);
	Preedit(std::string(), 0, false);
}

void IBusContext::Preedit(const std::string& text, int32 caret, bool visible)
{
	const std::string shown = visible ? text : std::string();
	const std::string before = fPreeditShown ? fPreedit : std::string();
	fPreedit = text;
	fPreeditShown = visible;
	if (shown == before && caret == fPreeditCaret)
		return;
	fPreeditCaret = caret;
	fHooks.preedit(shown, shown.empty() ? 0 : caret);
}

int IBusContext::Created(sd_bus_message* reply, void* self, sd_bus_error*)
{
	auto* context = static_cast<IBusContext*>(self);
	const SdBus* bus = context->fLibrary;
	const char* path = nullptr;
	if (bus->sd_bus_message_is_method_error(reply, nullptr)
		|| bus->sd_bus_message_read(reply, "o", &path) < 0)
		return 0;
	context->fPath = path;
	// IBus's own bus sends the context's signals to its owner alone; a
	// session bus, where Fcitx serves the protocol, only to those who
	// asked. Asked before any call that may cause one.
	bus->sd_bus_match_signal_async(context->fBus, nullptr, nullptr, path, kContextInterface,
		nullptr, &Received, nullptr, context);
	bus->sd_bus_call_method_async(context->fBus, nullptr, kService, path, kContextInterface,
		"SetCapabilities", nullptr, nullptr, "u", kCapPreeditText | kCapFocus);
	if (context->fFocused)
		context->SetFocus(true);
	return 0;
}

int IBusContext::Answered(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
	Call* call = static_cast<Call*>(userdata);
	IBusContext* context = call->self;
	const uint64_t serial = call->serial;
	context->fCalls.remove_if([call](const Call& entry) {
		return &entry == call;
	});
	int taken = 0;
	if (context->fLibrary->sd_bus_message_is_method_error(reply, nullptr)
		|| context->fLibrary->sd_bus_message_read(reply, "b", &taken) < 0)
		taken = 0;
	context->fQueue.Answer(serial, taken != 0);
	return 0;
}

int IBusContext::Reset(sd_bus_message*, void* self, sd_bus_error*)
{
	static_cast<IBusContext*>(self)->fQueue.Recovered();
	return 0;
}

int IBusContext::Received(sd_bus_message* message, void* self, sd_bus_error*)
{
	auto* context = static_cast<IBusContext*>(self);
	const SdBus* bus = context->fLibrary;
	const char* name = bus->sd_bus_message_get_member(message);
	if (name == nullptr)
		return 0;
	const std::string member = name;
	std::string text;
	if (member == "CommitText") {
		if (ReadText(bus, message, &text)) {
			context->fQueue.Signal([&] {
				context->fHooks.commit(text);
			});
		}
	} else if (member == "ForwardKeyEvent") {
		uint32_t keysym = 0;
		uint32_t keycode = 0;
		uint32_t state = 0;
		if (bus->sd_bus_message_read(message, "uuu", &keysym, &keycode, &state) >= 0) {
			// The window and time of the key that it answers.
			xcb_key_press_event_t event = context->fLastKey;
			event.response_type = (state & kReleaseMask) != 0 ? XCB_KEY_RELEASE : XCB_KEY_PRESS;
			event.detail = xcb_keycode_t(keycode + 8);
			event.state = uint16_t(state);
			context->fQueue.Signal([&] {
				context->fHooks.decode(event);
			});
		}
	} else if (member == "UpdatePreeditText") {
		uint32_t cursor = 0;
		int visible = 0;
		if (ReadText(bus, message, &text)
			&& bus->sd_bus_message_read(message, "ub", &cursor, &visible) >= 0) {
			context->fQueue.Signal([&] {
				context->Preedit(text, ByteOffset(text, cursor), visible != 0);
			});
		}
	} else if (member == "ShowPreeditText" || member == "HidePreeditText") {
		context->fQueue.Signal([&] {
			context->Preedit(context->fPreedit, context->fPreeditCaret, member[0] == 'S');
		});
	}
	return 0;
}
