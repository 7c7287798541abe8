/*
 * Shows one window's tree of controls to assistive programs over AT-SPI. The window's hooks build
 * a snapshot of the tree on the window's thread and queue what changed; a second thread reads the
 * accessibility status, joins the accessibility bus, answers calls from the latest snapshot and
 * sends the queued changes as signals. A mutex guards the snapshot pointer, the queue and the
 * registered flag, and an eventfd wakes the second thread. When the status is off or the set-up
 * fails, that thread ends and the hooks stop building trees. The closing hook stops the thread and
 * waits for it.
 */
#include "Accessibility.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "AccessibleTree.h"
#include "Display.h"
#include "DisplayScale.h"
#include "OS.h"
#include "SdBus.h"
#include "Utf8.h"
#include "View.h"
#include "Window.h"

namespace {

// The application itself, which the code below numbers 0; a node's path is the prefix, a slash and
// its id, as PathOf writes it and Handle reads it back.
const char* const kRootPath = "/org/a11y/atspi/accessible/root";
const char* const kPathPrefix = "/org/a11y/atspi/accessible";
// Stands in a reference for "no object", as in the answer to a child index out of range.
const char* const kNullPath = "/org/a11y/atspi/null";
// Clients ask an application for its whole tree at once here; this one
// has none to give, and is asked node by node instead.
const char* const kCachePath = "/org/a11y/atspi/cache";
// No call to a bus waits longer, so that the window's end never waits
// longer for the thread.
const uint64_t kCallTimeout = 2000000;
// How long after the first frame the bridge waits before it sets up.
const int kSettleMs = 15;

const char* const kAccessible = "org.a11y.atspi.Accessible";
const char* const kApplication = "org.a11y.atspi.Application";
const char* const kComponent = "org.a11y.atspi.Component";
const char* const kText = "org.a11y.atspi.Text";
const char* const kAction = "org.a11y.atspi.Action";
const char* const kProperties = "org.freedesktop.DBus.Properties";

// The layers of Component.GetLayer.
const uint32 kLayerWidget = 3;
const uint32 kLayerWindow = 7;
// The coordinate types of Component and Text: the screen's, or the window's.
const uint32 kCoordScreen = 0;

// Text boundaries and granularities: a character, and the one line.
const uint32 kBoundaryChar = 0;
const uint32 kGranularityChar = 0;

// The names are the protocol's own and are not translated; a role without a case here is
// "unknown".
const char* RoleName(uint32 role)
{
	switch (role) {
		case kRoleApplication:
			return "application";
		case kRoleAlert:
			return "alert";
		case kRoleFrame:
			return "frame";
		case kRoleLabel:
			return "label";
		case kRolePushButton:
			return "push button";
		case kRoleEntry:
			return "entry";
	}
	return "unknown";
}

// The protocol counts text in characters while the strings hold UTF-8 bytes: "é€" is 5 bytes and 2
// characters.
int32 CharCount(const std::string& text)
{
	return Utf8CountChars(text.data(), int32(text.size()));
}

// The characters [start, end) of the text, clamped to it; a negative end is
// the text's end.
std::string CharSpan(const std::string& text, int32 start, int32 end)
{
	const int32 count = CharCount(text);
	// The start is clamped first because it is the lower bound for the end, and std::clamp needs
	// bounds in order. An end before the start therefore gives an empty string: in "abc", 2 to 1
	// becomes 2 to 2.
	start = std::clamp(start, 0, count);
	end = end < 0 ? count : std::clamp(end, start, count);
	const int32 from = AccessibleByteOffset(text, start);
	return text.substr(size_t(from), size_t(AccessibleByteOffset(text, end) - from));
}

// The program's name as the desktop shows it: the executable's, with a
// capital, as the window's class says it.
std::string ApplicationName()
{
	std::string name = program_invocation_short_name;
	// The cast to uint8 matters, since toupper is undefined for the negative values that a plain
	// char may hold.
	if (!name.empty())
		name[0] = char(toupper(uint8(name[0])));
	return name;
}

// A message to send, released with the scope.
class Message {
public:
	// Keeps the library's function table as well, because the destructor calls the unref function
	// through it.
	explicit Message(const SdBus* bus) : fBus(bus) {}
	~Message()
	{
		if (fMessage != nullptr)
			fBus->sd_bus_message_unref(fMessage);
	}
	// A copy would release the same reference twice.
	Message(const Message&) = delete;
	Message& operator=(const Message&) = delete;
	// Lets the object stand where sd-bus wants the address of a message pointer to fill. Use it on
	// an empty Message: filling one a second time would lose the reference it holds.
	sd_bus_message** operator&() { return &fMessage; }
	operator sd_bus_message*() const { return fMessage; }

private:
	const SdBus* fBus;
	sd_bus_message* fMessage = nullptr;
};

// One window's link to the accessibility bus. The public methods belong to the window's side,
// while Run and what it calls belong to the bridge's own thread. The two sides meet in the
// atomics, the wake descriptor and the fields under fLock.
class Bridge {
public:
	explicit Bridge(BWindow* window) : fWindow(window) {}
	~Bridge() { Stop(); }

	void Start();
	// On the window's thread: takes the window's tree and queues what
	// changed.
	void Refresh();
	void Stop();
	// False once the thread has given up or been stopped, which spares the window the cost of
	// building trees that nobody would read.
	bool Wanted() const { return fWanted.load(); }

private:
	void Run();
	// Reads the status from the session bus; the accessibility bus's
	// address when it is on.
	bool ReadStatus(std::string* address);
	bool Register(const std::string& address);
	void Loop();
	void SendEvents();

	// sd-bus takes plain functions with a user pointer, so these static ones get the bridge back
	// from `self`.
	static int HandleCall(sd_bus_message* call, void* self, sd_bus_error*);
	static int HandleCacheCall(sd_bus_message* call, void* self, sd_bus_error*);
	int Handle(sd_bus_message* call);
	int HandleProperty(sd_bus_message* call, uint32 id, const AccessibleNode* node);
	// Adds the value as a variant and returns true, or adds nothing and returns false when the
	// interface has no such property for this node.
	bool AppendProperty(sd_bus_message* reply, uint32 id, const AccessibleNode* node,
		const std::string& interface, const std::string& name);
	int HandleAccessible(
		sd_bus_message* call, const std::string& member, uint32 id, const AccessibleNode* node);
	// The node's relations, as GetRelationSet answers them.
	void AppendRelations(sd_bus_message* reply, const AccessibleNode* node);
	int HandleComponent(
		sd_bus_message* call, const std::string& member, const AccessibleNode& node);
	// Text's methods, one handler for each group of them.
	int HandleText(sd_bus_message* call, const std::string& member, const AccessibleNode& node);
	int TextSpan(sd_bus_message* call, const std::string& member, const AccessibleNode& node);
	int TextCharacter(sd_bus_message* call, const std::string& member, const AccessibleNode& node);
	int TextAround(sd_bus_message* call, const std::string& member, const AccessibleNode& node);
	int TextSelection(sd_bus_message* call, const std::string& member, const AccessibleNode& node);
	int TextAttributes(sd_bus_message* call, const std::string& member, const AccessibleNode& node);
	int TextExtents(sd_bus_message* call, const std::string& member, const AccessibleNode& node);
	int HandleAction(sd_bus_message* call, const std::string& member, const AccessibleNode& node);

	std::string PathOf(uint32 id) const;
	void AppendReference(sd_bus_message* message, uint32 id);
	std::vector<uint32> ChildrenOf(uint32 id) const;
	// A null node means the application here, as it does in the handlers that take a node pointer.
	std::vector<const char*> InterfacesOf(const AccessibleNode* node) const;
	// The extents in the coordinates asked for: x, y, width, height.
	void Extents(const AccessibleNode& node, uint32 coordType, int32 extents[4]) const;

	// Read on the window's thread alone, when Refresh builds a tree; the bridge's thread works
	// from snapshots.
	BWindow* fWindow;
	// Window thread only.
	AccessibleTree::IdTable fIds;

	// True from the start, so that trees are built while the thread is still connecting and one is
	// there to describe on arrival.
	std::atomic<bool> fWanted{true};
	// Set by Stop and not cleared again, so a stopped bridge cannot be started anew.
	std::atomic<bool> fStopping{false};
	// An eventfd, written by Stop and by Refresh to end the thread's poll.
	int fWakeFd = -1;
	thread_id fThread = -1;

	// Guards the three fields below. It is held for short copies and comparisons, not while a tree
	// is built or a bus call waits.
	std::mutex fLock;
	std::shared_ptr<const AccessibleTree> fTree = std::make_shared<AccessibleTree>();
	std::vector<AccessibleEvent> fEvents;
	// Changes are queued only while this is set; before that, the arrival events will describe the
	// whole tree.
	bool fRegistered = false;

	// The bridge's thread only.
	const SdBus* fSd = nullptr;
	sd_bus* fBus = nullptr;
	std::string fUniqueName;
	std::string fDesktopName;
	std::string fDesktopPath = kNullPath;
	// The number the registry gives through a Set of "Id", handed back when that property is read.
	int32 fApplicationId = 0;
	// The tree a call is answered from.
	std::shared_ptr<const AccessibleTree> fAnswering;
};

void Bridge::Start()
{
	// Non-blocking because Loop reads it after each poll, also when it was the bus that woke the
	// thread; a blocking read would then hang.
	fWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (fWakeFd < 0) {
		// Without a descriptor or a thread the bridge stays idle, and the hooks skip it from here
		// on.
		fWanted = false;
		return;
	}
	fThread = spawn_thread(
		[](void* self) -> int32 {
			static_cast<Bridge*>(self)->Run();
			return 0;
		},
		"accessibility", B_NORMAL_PRIORITY, this);
	if (fThread < 0 || resume_thread(fThread) != B_OK)
		fWanted = false;
}

void Bridge::Stop()
{
	// The flag is set before the wake-up, so that the thread finds it when its poll returns. The
	// descriptor is closed after the thread has ended, since the thread polls and reads it until
	// then.
	fStopping = true;
	fWanted = false;
	// Makes a second call harmless, and covers a Start that got no thread.
	if (fThread >= 0) {
		const uint64_t one = 1;
		[[maybe_unused]] const ssize_t written = write(fWakeFd, &one, sizeof(one));
		status_t ignored = B_OK;
		wait_for_thread(fThread, &ignored);
		fThread = -1;
	}
	if (fWakeFd >= 0)
		close(fWakeFd);
	fWakeFd = -1;
}

void Bridge::Refresh()
{
	// Built before the lock is taken, so that the bridge's thread does not wait for it. The id
	// table is passed to each build and lives as long as the bridge.
	auto tree = std::make_shared<const AccessibleTree>(AccessibleTree::Build(fWindow, &fIds));
	bool wake = false;
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (fRegistered) {
			// Compared with the previous snapshot, which must still be in fTree here; it is
			// replaced just below.
			std::vector<AccessibleEvent> events = tree->ChangesSince(*fTree);
			fEvents.insert(fEvents.end(), events.begin(), events.end());
			wake = !events.empty();
		}
		fTree = tree;
	}
	if (wake) {
		// Written after the lock is released, so that the woken thread does not run straight into
		// it.
		const uint64_t one = 1;
		[[maybe_unused]] const ssize_t written = write(fWakeFd, &one, sizeof(one));
	}
}

// Where sd-bus looks for the session bus; without one there is no status
// to read, and the library is not worth loading.
bool HasSessionBus()
{
	if (getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr)
		return true;
	const char* runtime = getenv("XDG_RUNTIME_DIR");
	return runtime != nullptr && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

void Bridge::Run()
{
	// The frames that follow the first (the focus arriving) come first:
	// loading the library maps memory, which holds up the window's thread
	// while it draws them. A stop ends the wait.
	pollfd stop = {fWakeFd, POLLIN, 0};
	// Refresh does not write to the descriptor before registration, so a wake-up during this wait
	// comes from Stop, which has already cleared fWanted.
	if (poll(&stop, 1, kSettleMs) != 0)
		return;
	fSd = HasSessionBus() ? SdBus::Get() : nullptr;
	std::string address;
	// The stop flag is looked at again between the two steps, because ReadStatus can spend up to
	// three call timeouts of two seconds each.
	if (fSd != nullptr && ReadStatus(&address) && !fStopping && Register(address))
		Loop();
	// Reached when a set-up step failed and when the loop ended. Clearing the flags and the queue
	// keeps Refresh from collecting events that no thread would send.
	fWanted = false;
	{
		std::lock_guard<std::mutex> guard(fLock);
		fRegistered = false;
		fEvents.clear();
	}
	// Register sets fBus before its later steps can fail, so a connection that got only halfway is
	// closed here too.
	if (fBus != nullptr)
		fSd->sd_bus_flush_close_unref(fBus);
	fBus = nullptr;
}

bool Bridge::ReadStatus(std::string* address)
{
	sd_bus* session = nullptr;
	if (fSd->sd_bus_open_user(&session) < 0)
		return false;
	// Makes one call to the accessibility launcher on the session bus. With a property it adds the
	// two arguments of Properties.Get; without one the call has no arguments.
	auto call = [&](const char* interface, const char* member, sd_bus_message** reply,
					const char* property) {
		Message message(fSd);
		if (fSd->sd_bus_message_new_method_call(
				session, &message, "org.a11y.Bus", "/org/a11y/bus", interface, member)
			< 0)
			return false;
		if (property != nullptr
			&& fSd->sd_bus_message_append(message, "ss", "org.a11y.Status", property) < 0)
			return false;
		sd_bus_error error = SD_BUS_ERROR_NULL;
		// The timeout is in microseconds, so this waits two seconds at most.
		const int result = fSd->sd_bus_call(session, message, kCallTimeout, &error, reply);
		fSd->sd_bus_error_free(&error);
		return result >= 0;
	};
	bool enabled = false;
	// Either property is enough to turn the bridge on. One that cannot be read counts as off and
	// does not spoil the other.
	for (const char* property : {"IsEnabled", "ScreenReaderEnabled"}) {
		Message reply(fSd);
		// sd-bus stores a boolean in an int, so a bool here would be overrun.
		int flag = 0;
		if (call(kProperties, "Get", &reply, property)
			&& fSd->sd_bus_message_read(reply, "v", "b", &flag) >= 0)
			enabled = enabled || flag != 0;
	}
	if (enabled) {
		Message reply(fSd);
		const char* text = nullptr;
		enabled = call("org.a11y.Bus", "GetAddress", &reply, nullptr)
			&& fSd->sd_bus_message_read(reply, "s", &text) >= 0 && text != nullptr;
		// The text belongs to the reply, which is released at the end of this block, so it is
		// copied out now.
		if (enabled)
			*address = text;
	}
	// Read once: the session bus is not kept.
	fSd->sd_bus_flush_close_unref(session);
	return enabled;
}

bool Bridge::Register(const std::string& address)
{
	// The connection is opened by hand because the address comes from ReadStatus. It must be
	// marked as a bus client before it starts: that makes sd-bus say Hello, which earns the unique
	// name asked for next.
	if (fSd->sd_bus_new(&fBus) < 0 || fSd->sd_bus_set_address(fBus, address.c_str()) < 0
		|| fSd->sd_bus_set_bus_client(fBus, 1) < 0 || fSd->sd_bus_start(fBus) < 0)
		return false;
	const char* unique = nullptr;
	if (fSd->sd_bus_get_unique_name(fBus, &unique) < 0)
		return false;
	fUniqueName = unique;
	// The fallback serves every path under the prefix, the root's included, so that nodes can come
	// and go without being registered one by one. The cache's path lies outside the prefix and
	// needs its own entry.
	if (fSd->sd_bus_add_fallback(fBus, nullptr, kPathPrefix, HandleCall, this) < 0
		|| fSd->sd_bus_add_object(fBus, nullptr, kCachePath, HandleCacheCall, this) < 0)
		return false;

	// Questions may come before the answer to Embed does: the tree is
	// ready from here on.
	Message embed(fSd);
	Message reply(fSd);
	sd_bus_error error = SD_BUS_ERROR_NULL;
	const char* desktopName = nullptr;
	const char* desktopPath = nullptr;
	// Embed hands the registry our root's reference and gets back that of the desktop, which
	// becomes the root's parent. The steps stop at the first failure, so the reply is read only if
	// there is one.
	const bool embedded
		= fSd->sd_bus_message_new_method_call(
			  fBus, &embed, "org.a11y.atspi.Registry", kRootPath, "org.a11y.atspi.Socket", "Embed")
			>= 0
		&& fSd->sd_bus_message_append(embed, "(so)", unique, kRootPath) >= 0
		&& fSd->sd_bus_call(fBus, embed, kCallTimeout, &error, &reply) >= 0
		&& fSd->sd_bus_message_read(reply, "(so)", &desktopName, &desktopPath) >= 0;
	fSd->sd_bus_error_free(&error);
	if (!embedded)
		return false;
	// Both strings point into the reply and must be copied before it is released.
	fDesktopName = desktopName;
	fDesktopPath = desktopPath;
	// The flag and the arrival events are set under one lock: a later Refresh compares with the
	// very tree that Arrival described, so a change in between is neither lost nor told twice.
	std::lock_guard<std::mutex> guard(fLock);
	fRegistered = true;
	fEvents = fTree->Arrival();
	return true;
}

void Bridge::Loop()
{
	// One round handles incoming calls, sends the queued events, then sleeps until the bus, a
	// wake-up or the library's own deadline.
	while (!fStopping) {
		int processed = 0;
		// A positive result means that something was done and more may be waiting, so it is called
		// until it has nothing left; sleeping earlier could leave a message unread in the
		// library's queue.
		while ((processed = fSd->sd_bus_process(fBus, nullptr)) > 0) {
		}
		if (processed < 0)
			return;
		SendEvents();
		// Replies and signals may still sit in the library's buffer; they go out before the thread
		// sleeps.
		fSd->sd_bus_flush(fBus);
		uint64_t timeout = UINT64_MAX;
		// The deadline is an absolute time in microseconds, with UINT64_MAX for none, in which
		// case poll waits without limit.
		fSd->sd_bus_get_timeout(fBus, &timeout);
		int milliseconds = -1;
		if (timeout != UINT64_MAX) {
			const uint64_t now = uint64_t(system_time());
			// Rounded up, so that poll does not return just before the deadline: 1500 microseconds
			// left become 2 milliseconds. A deadline already past gives 0, and a minute is the
			// longest single sleep.
			milliseconds
				= timeout > now ? int(std::min<uint64_t>((timeout - now) / 1000 + 1, 60000)) : 0;
		}
		pollfd ready[2] = {{fWakeFd, POLLIN, 0},
			{fSd->sd_bus_get_fd(fBus), short(fSd->sd_bus_get_events(fBus)), 0}};
		// An interrupted poll is no failure: the round goes on and the stop flag is checked again.
		if (poll(ready, 2, milliseconds) < 0 && errno != EINTR)
			return;
		uint64_t wakeUps = 0;
		// Resets the counter before the queue is taken in the next round. An event queued after
		// that point leaves the counter above zero, so the next poll returns at once and no event
		// is left waiting.
		[[maybe_unused]] const ssize_t got = read(fWakeFd, &wakeUps, sizeof(wakeUps));
	}
}

void Bridge::SendEvents()
{
	std::vector<AccessibleEvent> events;
	{
		std::lock_guard<std::mutex> guard(fLock);
		// The queue is taken whole, so the lock is free again while the signals are built and
		// sent.
		events.swap(fEvents);
	}
	for (const AccessibleEvent& event : events) {
		const std::string path = PathOf(event.source);
		const std::string interface = std::string("org.a11y.atspi.Event.") + event.kind;
		Message signal(fSd);
		if (fSd->sd_bus_message_new_signal(
				fBus, &signal, path.c_str(), interface.c_str(), event.member)
			< 0)
			continue;
		// The body is a detail string, two integers, one variant and a dictionary that stays
		// empty. The variant holds the event's string, else a reference to its child, else the
		// integer 0.
		int result = fSd->sd_bus_message_append(
			signal, "sii", event.detail.c_str(), event.detail1, event.detail2);
		if (event.hasString)
			result = std::min(
				result, fSd->sd_bus_message_append(signal, "v", "s", event.string.c_str()));
		else if (event.child != 0)
			result = std::min(result,
				fSd->sd_bus_message_append(
					signal, "v", "(so)", fUniqueName.c_str(), PathOf(event.child).c_str()));
		else
			result = std::min(result, fSd->sd_bus_message_append(signal, "v", "i", 0));
		// Taking the smaller result at each step keeps an earlier failure, which is negative, so
		// one check at the end is enough. A signal that failed is dropped and the next one is
		// still tried.
		result = std::min(result, fSd->sd_bus_message_append(signal, "a{sv}", 0));
		if (result >= 0)
			fSd->sd_bus_send(fBus, signal, nullptr);
	}
}

std::string Bridge::PathOf(uint32 id) const
{
	return id == 0 ? std::string(kRootPath) : std::string(kPathPrefix) + "/" + std::to_string(id);
}

void Bridge::AppendReference(sd_bus_message* message, uint32 id)
{
	fSd->sd_bus_message_append(message, "(so)", fUniqueName.c_str(), PathOf(id).c_str());
}

std::vector<uint32> Bridge::ChildrenOf(uint32 id) const
{
	return fAnswering->Children(id);
}

std::vector<const char*> Bridge::InterfacesOf(const AccessibleNode* node) const
{
	// The application has no place on the screen, so it offers no Component.
	if (node == nullptr)
		return {kAccessible, kApplication};
	std::vector<const char*> interfaces = {kAccessible, kComponent};
	// The same two conditions decide in Handle whether a call to Text or Action is accepted; keep
	// them alike, or a client is offered an interface that does not answer.
	if (node->hasText)
		interfaces.push_back(kText);
	if (node->action != nullptr)
		interfaces.push_back(kAction);
	return interfaces;
}

void Bridge::Extents(const AccessibleNode& node, uint32 coordType, int32 extents[4]) const
{
	// In the screen's pixels, as a screen reader's magnifier or pointer
	// wants them.
	const DisplayScale scale = DisplayScale::Current();
	// The window's frame is on the screen, the other nodes' frames are relative to the window. At
	// twice the reference scale, a button at (10, 20) in a window at (100, 50) is at (20, 40) in
	// the window and at (220, 140) on the screen.
	PixelRect pixels = scale.ToPixels(node.frame);
	const AccessibleNode* window = fAnswering->Find(1);
	// The window is its own origin in window coordinates; its size is kept.
	if (node.id == 1 && coordType != kCoordScreen) {
		pixels.x = 0;
		pixels.y = 0;
	} else if (node.id != 1 && coordType == kCoordScreen && window != nullptr) {
		pixels.x += scale.ToPixels(window->frame.left);
		pixels.y += scale.ToPixels(window->frame.top);
	}
	extents[0] = pixels.x;
	extents[1] = pixels.y;
	extents[2] = pixels.width;
	extents[3] = pixels.height;
}

int Bridge::HandleCacheCall(sd_bus_message* call, void* self, sd_bus_error*)
{
	const Bridge* bridge = static_cast<Bridge*>(self);
	const char* member = bridge->fSd->sd_bus_message_get_member(call);
	if (member == nullptr || strcmp(member, "GetItems") != 0)
		return 0;
	// The long signature describes one cache item, and the 0 is the array's length: an empty list,
	// which is still a valid answer.
	return bridge->fSd->sd_bus_reply_method_return(call, "a((so)(so)(so)iiassusau)", 0);
}

int Bridge::HandleCall(sd_bus_message* call, void* self, sd_bus_error*)
{
	return static_cast<Bridge*>(self)->Handle(call);
}

int Bridge::Handle(sd_bus_message* call)
{
	// Returning 0 from here or from a handler means "not ours", and sd-bus then answers the caller
	// with an error of its own.
	const char* path = fSd->sd_bus_message_get_path(call);
	const char* interface = fSd->sd_bus_message_get_interface(call);
	const char* member = fSd->sd_bus_message_get_member(call);
	if (path == nullptr || interface == nullptr || member == nullptr)
		return 0;
	{
		std::lock_guard<std::mutex> guard(fLock);
		// Holding the snapshot keeps the node pointers below valid for the whole call, even if the
		// window puts a new tree in place meanwhile. The tree is const, so it is read without the
		// lock.
		fAnswering = fTree;
	}
	uint32 id = 0;
	const std::string prefix = std::string(kPathPrefix) + "/";
	// The root's path gives id 0; a path ending in "/7" gives id 7.
	if (strcmp(path, kRootPath) != 0) {
		if (strncmp(path, prefix.c_str(), prefix.size()) != 0)
			return 0;
		id = uint32(strtoul(path + prefix.size(), nullptr, 10));
	}
	const AccessibleNode* node = id != 0 ? fAnswering->Find(id) : nullptr;
	// Clients may keep a reference to a node after it has left the tree, so this is an ordinary
	// answer.
	if (id != 0 && node == nullptr)
		return fSd->sd_bus_reply_method_errorf(
			call, "org.freedesktop.DBus.Error.UnknownObject", "%s is gone", path);

	const std::string name = interface;
	if (name == kProperties)
		return HandleProperty(call, id, node);
	if (name == kAccessible)
		return HandleAccessible(call, member, id, node);
	// From here on the handlers take a node by reference, so the application, which has none, must
	// be dealt with first.
	if (node == nullptr) {
		if (name == kApplication && strcmp(member, "GetLocale") == 0)
			return fSd->sd_bus_reply_method_return(call, "s", "");
		return 0;
	}
	if (name == kComponent)
		return HandleComponent(call, member, *node);
	if (name == kText && node->hasText)
		return HandleText(call, member, *node);
	if (name == kAction && node->action != nullptr)
		return HandleAction(call, member, *node);
	return 0;
}

int Bridge::HandleProperty(sd_bus_message* call, uint32 id, const AccessibleNode* node)
{
	const char* member = fSd->sd_bus_message_get_member(call);
	const char* interface = nullptr;
	const char* property = nullptr;
	if (strcmp(member, "Set") == 0) {
		// The registry numbers the applications it embeds.
		if (fSd->sd_bus_message_read(call, "ss", &interface, &property) >= 0 && node == nullptr
			&& strcmp(property, "Id") == 0)
			fSd->sd_bus_message_read(call, "v", "i", &fApplicationId);
		return fSd->sd_bus_reply_method_return(call, nullptr);
	}
	Message reply(fSd);
	if (fSd->sd_bus_message_new_method_return(call, &reply) < 0)
		return -ENOMEM;
	if (strcmp(member, "Get") == 0) {
		if (fSd->sd_bus_message_read(call, "ss", &interface, &property) < 0)
			return 0;
		// Nothing is sent when the property is unknown: the half-made reply is released with its
		// scope and an error goes out instead.
		if (!AppendProperty(reply, id, node, interface, property))
			return fSd->sd_bus_reply_method_errorf(
				call, "org.freedesktop.DBus.Error.UnknownProperty", "no %s", property);
		return fSd->sd_bus_send(nullptr, reply, nullptr);
	}
	if (strcmp(member, "GetAll") != 0 || fSd->sd_bus_message_read(call, "s", &interface) < 0)
		return 0;
	// The candidates for GetAll, from all the interfaces together. A property added to
	// AppendProperty must be named here too, or GetAll leaves it out.
	static const char* const kNames[] = {"Name", "Description", "Parent", "ChildCount", "Locale",
		"AccessibleId", "HelpText", "ToolkitName", "Version", "AtspiVersion", "Id",
		"CharacterCount", "CaretOffset", "NActions"};
	fSd->sd_bus_message_open_container(reply, 'a', "{sv}");
	for (const char* candidate : kNames) {
		// In a dictionary entry the name comes before the value, so it must be known beforehand
		// whether there is a value. The trial message takes it first and is thrown away.
		Message probe(fSd);
		// A property belongs to the interface when it can be given for it.
		if (fSd->sd_bus_message_new_method_return(call, &probe) < 0
			|| !AppendProperty(probe, id, node, interface, candidate))
			continue;
		fSd->sd_bus_message_open_container(reply, 'e', "sv");
		fSd->sd_bus_message_append_basic(reply, 's', candidate);
		AppendProperty(reply, id, node, interface, candidate);
		fSd->sd_bus_message_close_container(reply);
	}
	fSd->sd_bus_message_close_container(reply);
	return fSd->sd_bus_send(nullptr, reply, nullptr);
}

bool Bridge::AppendProperty(sd_bus_message* reply, uint32 id, const AccessibleNode* node,
	const std::string& interface, const std::string& name)
{
	// Both helpers return true so that a branch can add its value and report success in one
	// statement.
	auto string = [&](const std::string& value) {
		fSd->sd_bus_message_append(reply, "v", "s", value.c_str());
		return true;
	};
	auto number = [&](int32 value) {
		fSd->sd_bus_message_append(reply, "v", "i", value);
		return true;
	};
	if (interface == kAccessible) {
		if (name == "Name")
			return string(node != nullptr ? node->name : ApplicationName());
		if (name == "Description" || name == "Locale" || name == "AccessibleId"
			|| name == "HelpText")
			return string("");
		if (name == "ChildCount")
			return number(int32(ChildrenOf(id).size()));
		if (name == "Parent") {
			fSd->sd_bus_message_open_container(reply, 'v', "(so)");
			// The application's parent is the desktop, an object of another program, so its
			// reference carries that program's bus name instead of ours.
			if (node == nullptr)
				fSd->sd_bus_message_append(
					reply, "(so)", fDesktopName.c_str(), fDesktopPath.c_str());
			else
				AppendReference(reply, node->parent);
			fSd->sd_bus_message_close_container(reply);
			return true;
		}
	} else if (interface == kApplication && node == nullptr) {
		if (name == "ToolkitName")
			return string("Ombrel");
		if (name == "Version")
			return string("1.0");
		if (name == "AtspiVersion")
			return string("2.1");
		if (name == "Id")
			return number(fApplicationId);
	} else if (interface == kText && node != nullptr && node->hasText) {
		if (name == "CharacterCount")
			return number(CharCount(node->text));
		// The node's caret is converted to the character offset that clients expect, as the
		// selection's ends are in TextSelection.
		if (name == "CaretOffset")
			return number(AccessibleCharOffset(node->text, node->caret));
	} else if (interface == kAction && node != nullptr && node->action != nullptr) {
		if (name == "NActions")
			return number(1);
	}
	return false;
}

int Bridge::HandleAccessible(
	sd_bus_message* call, const std::string& member, uint32 id, const AccessibleNode* node)
{
	const uint32 role = node != nullptr ? node->role : kRoleApplication;
	if (member == "GetRole")
		return fSd->sd_bus_reply_method_return(call, "u", role);
	if (member == "GetRoleName" || member == "GetLocalizedRoleName")
		return fSd->sd_bus_reply_method_return(call, "s", RoleName(role));
	if (member == "GetIndexInParent") {
		// The application's siblings belong to the desktop and are not known here, hence -1.
		if (node == nullptr)
			return fSd->sd_bus_reply_method_return(call, "i", -1);
		const std::vector<uint32> siblings = ChildrenOf(node->parent);
		const auto at = std::find(siblings.begin(), siblings.end(), id);
		return fSd->sd_bus_reply_method_return(
			call, "i", at != siblings.end() ? int32(at - siblings.begin()) : -1);
	}

	// Created for the remaining methods together; a member that matches none of them returns 0 and
	// the unused reply is released.
	Message reply(fSd);
	if (fSd->sd_bus_message_new_method_return(call, &reply) < 0)
		return -ENOMEM;
	if (member == "GetChildAtIndex") {
		int32 index = 0;
		fSd->sd_bus_message_read(call, "i", &index);
		const std::vector<uint32> children = ChildrenOf(id);
		if (index >= 0 && size_t(index) < children.size())
			AppendReference(reply, children[size_t(index)]);
		else
			fSd->sd_bus_message_append(reply, "(so)", "", kNullPath);
	} else if (member == "GetChildren") {
		fSd->sd_bus_message_open_container(reply, 'a', "(so)");
		for (uint32 child : ChildrenOf(id))
			AppendReference(reply, child);
		fSd->sd_bus_message_close_container(reply);
	} else if (member == "GetRelationSet") {
		AppendRelations(reply, node);
	} else if (member == "GetState") {
		const uint64 states = node != nullptr ? node->states : 0;
		// The 64 state bits travel as two 32-bit words, the low one first: state 33 is bit 1 of
		// the second word.
		fSd->sd_bus_message_append(reply, "au", 2, uint32(states), uint32(states >> 32));
	} else if (member == "GetAttributes") {
		fSd->sd_bus_message_append(reply, "a{ss}", 0);
	} else if (member == "GetApplication") {
		AppendReference(reply, 0);
	} else if (member == "GetInterfaces") {
		fSd->sd_bus_message_open_container(reply, 'a', "s");
		for (const char* interface : InterfacesOf(node))
			fSd->sd_bus_message_append_basic(reply, 's', interface);
		fSd->sd_bus_message_close_container(reply);
	} else {
		return 0;
	}
	return fSd->sd_bus_send(nullptr, reply, nullptr);
}

void Bridge::AppendRelations(sd_bus_message* reply, const AccessibleNode* node)
{
	// The array is opened and closed for the application too, so that it gets an empty list of
	// relations, not a reply without a body.
	fSd->sd_bus_message_open_container(reply, 'a', "(ua(so))");
	if (node != nullptr) {
		const std::pair<uint32, uint32> relations[]
			= {{kRelationLabelFor, node->labelFor}, {kRelationLabelledBy, node->labelledBy}};
		for (const auto& [type, target] : relations) {
			// Id 0 marks a relation that the node does not have.
			if (target == 0)
				continue;
			fSd->sd_bus_message_open_container(reply, 'r', "ua(so)");
			fSd->sd_bus_message_append_basic(reply, 'u', &type);
			// The protocol allows several targets for a relation; here the list holds one.
			fSd->sd_bus_message_open_container(reply, 'a', "(so)");
			AppendReference(reply, target);
			fSd->sd_bus_message_close_container(reply);
			fSd->sd_bus_message_close_container(reply);
		}
	}
	fSd->sd_bus_message_close_container(reply);
}

int Bridge::HandleComponent(
	sd_bus_message* call, const std::string& member, const AccessibleNode& node)
{
	uint32 coordType = kCoordScreen;
	int32 extents[4];
	if (member == "GetExtents" || member == "GetPosition") {
		fSd->sd_bus_message_read(call, "u", &coordType);
		Extents(node, coordType, extents);
		// GetExtents answers with one structure of four numbers, GetPosition with two separate
		// ones. The signatures differ and clients check them.
		if (member == "GetExtents")
			return fSd->sd_bus_reply_method_return(
				call, "(iiii)", extents[0], extents[1], extents[2], extents[3]);
		return fSd->sd_bus_reply_method_return(call, "ii", extents[0], extents[1]);
	}
	if (member == "GetSize") {
		Extents(node, kCoordScreen, extents);
		return fSd->sd_bus_reply_method_return(call, "ii", extents[2], extents[3]);
	}
	// The point is read in the same coordinates as the extents. The right and bottom edges lie
	// outside: a box at x 10 with width 5 contains 10 to 14.
	if (member == "Contains") {
		int32 x = 0;
		int32 y = 0;
		fSd->sd_bus_message_read(call, "iiu", &x, &y, &coordType);
		Extents(node, coordType, extents);
		return fSd->sd_bus_reply_method_return(call, "b",
			x >= extents[0] && y >= extents[1] && x < extents[0] + extents[2]
				&& y < extents[1] + extents[3]);
	}
	if (member == "GetLayer")
		return fSd->sd_bus_reply_method_return(
			call, "u", node.id == 1 ? kLayerWindow : kLayerWidget);
	// Focus cannot be moved from here, and the answer says so.
	if (member == "GrabFocus")
		return fSd->sd_bus_reply_method_return(call, "b", 0);
	return 0;
}

int Bridge::HandleText(sd_bus_message* call, const std::string& member, const AccessibleNode& node)
{
	// The handlers share one signature and get the member's name, so that one of them can serve
	// several related methods and tell them apart.
	static const struct {
		const char* member;
		int (Bridge::*handler)(sd_bus_message*, const std::string&, const AccessibleNode&);
	} kMethods[] = {
		{"GetText", &Bridge::TextSpan},
		{"GetCharacterAtOffset", &Bridge::TextCharacter},
		{"GetTextAtOffset", &Bridge::TextAround},
		{"GetTextBeforeOffset", &Bridge::TextAround},
		{"GetTextAfterOffset", &Bridge::TextAround},
		{"GetStringAtOffset", &Bridge::TextAround},
		{"GetNSelections", &Bridge::TextSelection},
		{"GetSelection", &Bridge::TextSelection},
		{"GetDefaultAttributes", &Bridge::TextAttributes},
		{"GetDefaultAttributeSet", &Bridge::TextAttributes},
		{"GetAttributes", &Bridge::TextAttributes},
		{"GetAttributeRun", &Bridge::TextAttributes},
		{"GetCharacterExtents", &Bridge::TextExtents},
		{"GetRangeExtents", &Bridge::TextExtents},
	};
	for (const auto& method : kMethods) {
		if (member == method.member)
			return (this->*method.handler)(call, member, node);
	}
	return 0;
}

int Bridge::TextSpan(sd_bus_message* call, const std::string&, const AccessibleNode& node)
{
	int32 start = 0;
	int32 end = -1;
	// Sent as read: CharSpan does the clamping and takes an end of -1 as the text's end.
	fSd->sd_bus_message_read(call, "ii", &start, &end);
	return fSd->sd_bus_reply_method_return(call, "s", CharSpan(node.text, start, end).c_str());
}

int Bridge::TextCharacter(sd_bus_message* call, const std::string&, const AccessibleNode& node)
{
	int32 offset = 0;
	fSd->sd_bus_message_read(call, "i", &offset);
	const std::string character = CharSpan(node.text, offset, offset + 1);
	// The answer is the character's code point, or 0 past the end of the text.
	return fSd->sd_bus_reply_method_return(call, "i",
		character.empty() ? 0 : int32(Utf8Decode(character.data(), int32(character.size()))));
}

int Bridge::TextAround(sd_bus_message* call, const std::string& member, const AccessibleNode& node)
{
	const int32 count = CharCount(node.text);
	int32 offset = 0;
	uint32 unit = 0;
	fSd->sd_bus_message_read(call, "iu", &offset, &unit);
	// Characters one by one; any larger unit is the whole line, the
	// field's one line, which has nothing before or after it.
	const bool character
		= member == "GetStringAtOffset" ? unit == kGranularityChar : unit == kBoundaryChar;
	int32 start = 0;
	int32 end = count;
	if (character) {
		// The character before, at or after the offset: in "abc" at offset 1 these are "a", "b"
		// and "c".
		start = offset
			+ (member == "GetTextBeforeOffset"       ? -1
					: member == "GetTextAfterOffset" ? 1
													 : 0);
		end = start + 1;
	} else if (member == "GetTextBeforeOffset" || member == "GetTextAfterOffset") {
		start = end = member == "GetTextBeforeOffset" ? 0 : count;
	}
	// Past either end the answer is an empty string with equal offsets. In "abc", the character
	// before offset 0 starts at -1 and becomes 0 to 0; the one after offset 2 starts at 3 and
	// becomes 3 to 3. An empty text ends up here as well.
	if (start < 0 || start >= count)
		start = end = std::clamp(start, 0, count);
	end = std::min(end, count);
	return fSd->sd_bus_reply_method_return(
		call, "sii", CharSpan(node.text, start, end).c_str(), start, end);
}

int Bridge::TextSelection(
	sd_bus_message* call, const std::string& member, const AccessibleNode& node)
{
	const int32 start = AccessibleCharOffset(node.text, node.selectionStart);
	const int32 end = AccessibleCharOffset(node.text, node.selectionEnd);
	// There is one selection at most, and an empty one, which is just the caret, does not count.
	if (member == "GetNSelections")
		return fSd->sd_bus_reply_method_return(call, "i", start < end ? 1 : 0);
	int32 index = 0;
	fSd->sd_bus_message_read(call, "i", &index);
	if (index != 0 || start == end)
		return fSd->sd_bus_reply_method_return(call, "ii", 0, 0);
	return fSd->sd_bus_reply_method_return(call, "ii", start, end);
}

int Bridge::TextAttributes(
	sd_bus_message* call, const std::string& member, const AccessibleNode& node)
{
	// These two also want the range over which the attributes hold. The first 0 is the length of
	// the empty dictionary; the run is then 0 to the text's end.
	if (member == "GetAttributes" || member == "GetAttributeRun")
		return fSd->sd_bus_reply_method_return(call, "a{ss}ii", 0, 0, CharCount(node.text));
	return fSd->sd_bus_reply_method_return(call, "a{ss}", 0);
}

int Bridge::TextExtents(sd_bus_message* call, const std::string& member, const AccessibleNode& node)
{
	// The field's whole box: the kit does not say where each character is.
	uint32 coordType = kCoordScreen;
	int32 ignored[2];
	// The two methods pass one or two offsets before the coordinate type. The offsets have to be
	// read to get past them, though the answer does not depend on them.
	if (member == "GetCharacterExtents")
		fSd->sd_bus_message_read(call, "iu", &ignored[0], &coordType);
	else
		fSd->sd_bus_message_read(call, "iiu", &ignored[0], &ignored[1], &coordType);
	int32 extents[4];
	Extents(node, coordType, extents);
	return fSd->sd_bus_reply_method_return(
		call, "iiii", extents[0], extents[1], extents[2], extents[3]);
}

int Bridge::HandleAction(
	sd_bus_message* call, const std::string& member, const AccessibleNode& node)
{
	if (member == "GetName" || member == "GetLocalizedName")
		return fSd->sd_bus_reply_method_return(call, "s", "click");
	if (member == "GetDescription" || member == "GetKeyBinding")
		return fSd->sd_bus_reply_method_return(call, "s", "");
	// A list of one action: its name, then an empty description and an empty key binding.
	if (member == "GetActions")
		return fSd->sd_bus_reply_method_return(call, "a(sss)", 1, "click", "", "");
	if (member != "DoAction")
		return 0;
	int32 index = -1;
	fSd->sd_bus_message_read(call, "i", &index);
	// Action 0 is the single one there is, and a disabled control refuses it. The index starts at
	// -1, so an argument that cannot be read is refused too.
	if (index != 0 || !node.Has(kStateEnabled))
		return fSd->sd_bus_reply_method_return(call, "b", 0);
	// As the button's own Invoke() sends it.
	BMessage message(*node.action);
	// BMessage adds a second value under a name it already has, so an old "when" must go first.
	// This works on a copy, since the node belongs to a shared snapshot.
	message.RemoveName("when");
	message.AddInt64("when", system_time());
	// True means that the message was sent to its target, not that the action has been carried
	// out.
	return fSd->sd_bus_reply_method_return(
		call, "b", node.actionTarget.SendMessage(&message) == B_OK ? 1 : 0);
}

// The one bridge of the process, made by the first window that presents a
// frame on a desktop; its window's hooks use it from that window's thread.
std::atomic<bool> sStarted{false};
// The window that owns the bridge. A hook compares this before it touches sBridge, which is not
// atomic and belongs to that window's thread.
std::atomic<BWindow*> sWindow{nullptr};
std::unique_ptr<Bridge> sBridge;

} // namespace

void Accessibility::WindowDrawn(BWindow* window)
{
	// The plain load keeps later frames cheap, and the exchange lets a single window win when
	// several draw their first frame together. The flag stays set even if the display is no
	// desktop, so the attempt is made once in the process.
	if (!sStarted.load() && !sStarted.exchange(true)) {
		Display* display = Display::Default();
		if (display == nullptr || !display->IsDesktop())
			return;
		sBridge = std::make_unique<Bridge>(window);
		sWindow = window;
		sBridge->Start();
	}
	// The frame that creates the bridge also gives it its first tree, without waiting for a
	// change.
	if (sWindow.load() == window && sBridge->Wanted())
		sBridge->Refresh();
}

void Accessibility::WindowChanged(BWindow* window)
{
	if (sWindow.load() == window && sBridge->Wanted())
		sBridge->Refresh();
}

void Accessibility::ViewChanged(BView* view)
{
	BWindow* window = view->Window();
	// The null check is needed: sWindow is null while there is no bridge, so a view without a
	// window would match it and reach an empty sBridge.
	if (window != nullptr && sWindow.load() == window && sBridge->Wanted())
		sBridge->Refresh();
}

void Accessibility::WindowClosing(BWindow* window)
{
	if (window == nullptr || sWindow.load() != window)
		return;
	// Cleared first, so that the hooks no longer match while the bridge is torn down. Its
	// destructor then waits for the thread. sStarted stays set, so a later window does not get a
	// bridge of its own.
	sWindow = nullptr;
	sBridge.reset();
}
