#include "X11Display.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "AppDefs.h"
#include "Application.h"
#include "ColorMap.h"
#include "Deskbar.h"
#include "DisplayOpeners.h"
#include "InterfaceDefs.h"
#include "Looper.h"
#include "Message.h"
#include "Messenger.h"
#include "OnPath.h"
#include "OS.h"
#include "Point.h"
#include "Resources.h"
#include "Screen.h"
#include "TypeConstants.h"
#include "Window.h"
#include "CommandOutput.h"
#include "FakeIBusPanel.h"
#include "IBusDaemon.h"
#include "Sandbox.h"
#include "ScopedEnvironment.h"
#include "XProbe.h"
#include "XRequestCounter.h"
#include "WaitFor.h"
#include "XServerSuite.h"

// Under the leak checker: the X input method library keeps a copy of each
// key it forwards to a server in synchronous mode and never frees it, which
// no call of its interface can help.
extern "C" const char* __lsan_default_suppressions()
{
	return "leak:xcb_xim_forward_event\n";
}

namespace {

const char kTitle[] = "Run\xE2\x80\xA6";
const char kSignature[] = "application/x-vnd.ombrel-x11-test";
const bigtime_t kPatience = 5000000;
const std::chrono::milliseconds kPatienceMs(kPatience / 1000);

// Keeps every message that reaches it, the close request included (which it
// refuses, so that it stays to be asked).
class Recorder : public BLooper {
public:
	Recorder() : BLooper("recorder") {}

	void MessageReceived(BMessage* message) override
	{
		std::lock_guard<std::mutex> guard(fLock);
		fMessages.push_back(*message);
	}

	bool QuitRequested() override
	{
		std::lock_guard<std::mutex> guard(fLock);
		fMessages.emplace_back(B_QUIT_REQUESTED);
		return false;
	}

	std::vector<BMessage> Messages(uint32 what) const
	{
		std::lock_guard<std::mutex> guard(fLock);
		std::vector<BMessage> found;
		for (const BMessage& message : fMessages) {
			if (message.what == what)
				found.push_back(message);
		}
		return found;
	}

	void Clear()
	{
		std::lock_guard<std::mutex> guard(fLock);
		fMessages.clear();
	}

private:
	mutable std::mutex fLock;
	std::vector<BMessage> fMessages;
};

BPoint Where(const BMessage& message)
{
	BPoint where(-1, -1);
	message.FindPoint("where", &where);
	return where;
}

int32 Int32(const BMessage& message, const char* name)
{
	int32 value = -1;
	message.FindInt32(name, &value);
	return value;
}

uint32 Rgb(rgb_color color)
{
	return (uint32(color.red) << 16) | (uint32(color.green) << 8) | uint32(color.blue);
}

// The address sanitizer holds freed memory back (an event read from the
// server is one allocation), so a flood grows the process there whatever
// the display does.
#ifdef __SANITIZE_ADDRESS__
const bool kMeasuresMemory = false;
#else
const bool kMeasuresMemory = true;
#endif

// The test process's resident memory.
long ResidentKilobytes()
{
	long kilobytes = -1;
	FILE* status = fopen("/proc/self/status", "r");
	if (status == nullptr)
		return kilobytes;
	char line[256];
	while (fgets(line, sizeof(line), status) != nullptr) {
		if (sscanf(line, "VmRSS: %ld", &kilobytes) == 1)
			break;
	}
	fclose(status);
	return kilobytes;
}

// A shell command's standard output, trailing line break removed.
std::string Output(const std::string& command)
{
	std::string output = CommandOutput(command);
	while (!output.empty() && output.back() == '\n')
		output.pop_back();
	return output;
}

class XServerTest : public XServerSuite {
protected:
	// DISPLAY names the suite's server for the display, the probes and the
	// tools.
	static void SetUpTestSuite()
	{
		XServerSuite::SetUpTestSuite();
		if (!sSkipReason.empty() || !sStartError.empty())
			return;
		setenv("DISPLAY", sServer->Name().c_str(), 1);
		unsetenv("WAYLAND_DISPLAY");
		unsetenv("XMODIFIERS");
	}

	void SetUp() override
	{
		XServerSuite::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		ASSERT_TRUE(fProbe.Open());
	}

	XProbe fProbe;
};

// The display opened by the test itself, whose thread then owns the connection and
// pumps it while it waits; a recorder stands in for the window looper.
class X11DisplayTest : public XServerTest {
protected:
	void SetUp() override
	{
		XServerTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		std::string problem;
		ASSERT_EQ(X11Display::Open(&fDisplay, &problem), B_OK) << problem;
		fRecorder = new Recorder();
		ASSERT_GE(fRecorder->Run(), 0);
	}

	void TearDown() override
	{
		if (fDisplay != nullptr && fId >= 0)
			fDisplay->DestroyWindow(fId);
		if (fRecorder != nullptr && fRecorder->Lock())
			fRecorder->Quit();
		fDisplay.reset();
	}

	// A shown window of the given flags, and its id on the X server.
	void OpenWindow(uint32 flags)
	{
		ASSERT_EQ(
			fDisplay->CreateWindow(kTitle, PixelRect{100, 100, 301, 45}, flags, fRecorder, &fId),
			B_OK);
		ASSERT_EQ(fDisplay->ShowWindow(fId), B_OK);
		ASSERT_NO_FATAL_FAILURE(FindShownWindow());
	}

	// The window's id on the X server, once it is shown.
	void FindShownWindow()
	{
		const std::string found
			= Tool("timeout 10 xdotool search --sync --onlyvisible --name '^Run'");
		fXWindow = strtoul(found.c_str(), nullptr, 10);
		ASSERT_NE(fXWindow, 0u) << "no visible window titled Run";
	}

	// The limits of its size that the window manager is given, as
	// "min-max x min-max" of width and height.
	std::string HostSizeLimits()
	{
		int minWidth = 0;
		int minHeight = 0;
		int maxWidth = 0;
		int maxHeight = 0;
		if (!fProbe.SizeLimits(fXWindow, &minWidth, &minHeight, &maxWidth, &maxHeight))
			return "none";
		return std::to_string(minWidth) + "-" + std::to_string(maxWidth) + " x "
			+ std::to_string(minHeight) + "-" + std::to_string(maxHeight);
	}

	// Keeps the display going for that long.
	void PumpFor(bigtime_t duration)
	{
		const bigtime_t deadline = system_time() + duration;
		while (system_time() < deadline)
			fDisplay->WaitForEvents(10000);
	}

	// Keeps the display going until the condition holds; false when it
	// has not within the test's patience.
	template <class Condition>
	bool PumpUntil(Condition condition)
	{
		return WaitFor(
			[&] {
				if (condition())
					return true;
				fDisplay->WaitForEvents(10000);
				return false;
			},
			kPatienceMs, std::chrono::milliseconds(0));
	}

	// Has the server resize the window, as another client may, and keeps
	// the display going until the notice of a resize has come: whatever
	// the server sent before it has been handled by then.
	void ResizeAndWait(int width, int height)
	{
		ASSERT_TRUE(fProbe.Resize(fXWindow, width, height));
		ASSERT_TRUE(PumpUntil([&] {
			return !fRecorder->Messages(B_WINDOW_RESIZED).empty();
		}));
	}

	// Gives the shown window the keyboard focus.
	void Focus() { Tool("xdotool windowfocus --sync " + XId()); }

	// Runs work on a thread of its own while this thread keeps the display
	// going, as the program's main thread would, and gives its result.
	template <class Work>
	auto Pumped(Work work)
	{
		auto result = std::async(std::launch::async, work);
		while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
			fDisplay->WaitForEvents(10000);
		return result.get();
	}

	// A command's output, run the same way.
	std::string Tool(const std::string& command)
	{
		return Pumped([&] {
			return Output(command);
		});
	}

	struct Pasted {
		status_t status = B_ERROR;
		std::string text;
	};

	// Asks for a selection's text, as a text view does.
	void RequestPaste(display_selection selection)
	{
		fRecorder->Clear();
		ASSERT_EQ(
			fDisplay->RequestSelectionText(selection, BMessenger(fRecorder, fRecorder)), B_OK);
	}

	// The answer, once it has come; "no answer" when none came in time.
	Pasted Answer()
	{
		Pasted pasted;
		if (!PumpUntil([&] {
				return !fRecorder->Messages(B_SELECTION_TEXT).empty();
			})) {
			pasted.text = "no answer";
			return pasted;
		}
		const BMessage answer = fRecorder->Messages(B_SELECTION_TEXT).front();
		pasted.status = Int32(answer, "status");
		const void* data = nullptr;
		ssize_t size = 0;
		if (answer.FindData("text", B_RAW_TYPE, &data, &size) == B_OK)
			pasted.text.assign(static_cast<const char*>(data), size_t(size));
		return pasted;
	}

	Pasted Paste(display_selection selection)
	{
		RequestPaste(selection);
		return Answer();
	}

	std::string XId() const { return std::to_string(fXWindow); }

	// Presents a frame and waits until the screen shows it.
	void ShowFirstFrame()
	{
		PixelBuffer pixels;
		ASSERT_EQ(pixels.SetSize(301, 45, make_pixel(0, 0, 200)), B_OK);
		ASSERT_EQ(fDisplay->Present(fId, pixels), B_OK);
		uint32_t shown = 0;
		ASSERT_TRUE(PumpUntil([&] {
			return fProbe.PixelAt(fXWindow, 150, 30, &shown) && shown == 0x0000C8u;
		}));
	}

	// The text of the key messages that a command's keys give, up to the
	// F12 that the command is followed by.
	std::string Typed(const std::string& command)
	{
		fRecorder->Clear();
		Tool(command + " F12");
		std::string typed;
		if (!PumpUntil([&] {
				const std::vector<BMessage> keys = fRecorder->Messages(B_KEY_DOWN);
				return !keys.empty() && Int32(keys.back(), "raw_char") == B_FUNCTION_KEY;
			}))
			return "(no F12)";
		for (const BMessage& key : fRecorder->Messages(B_KEY_DOWN)) {
			const char* bytes = nullptr;
			if (Int32(key, "raw_char") != B_FUNCTION_KEY && key.FindString("bytes", &bytes) == B_OK)
				typed += bytes;
		}
		return typed;
	}

	std::unique_ptr<X11Display> fDisplay;
	Recorder* fRecorder = nullptr;
	display_window_id fId = -1;
	unsigned long fXWindow = 0;
};

} // namespace

TEST_F(X11DisplayTest, WindowShowsItsNamesAndTheApplicationsIconAndIsADialog)
{
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	EXPECT_EQ(Tool("xdotool getwindowname " + XId()), kTitle);
	// The legacy name in Latin-1, the class of the program's name, and the
	// properties a window manager and a task list want.
	const std::string properties = Tool("xprop -id " + XId()
		+ " WM_NAME _NET_WM_NAME WM_CLASS _NET_WM_PID WM_CLIENT_MACHINE WM_HINTS"
		  " _NET_WM_WINDOW_TYPE _MOTIF_WM_HINTS WM_PROTOCOLS");
	char host[256] = {};
	gethostname(host, sizeof(host) - 1);
	const std::string kExpected[] = {
		"WM_NAME(STRING) = \"Run...\"",
		"_NET_WM_NAME(UTF8_STRING) = \"Run\xE2\x80\xA6\"",
		"WM_CLASS(STRING) = \"X11DisplayTest\", \"X11DisplayTest\"",
		"_NET_WM_PID(CARDINAL) = " + std::to_string(getpid()),
		std::string("WM_CLIENT_MACHINE(STRING) = \"") + host + "\"",
		"Client accepts input or input focus: True",
		// A dialog, which tiling managers float, with no minimising or
		// maximising among the functions its frame offers.
		"_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG",
		"_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x1, 0x26, 0x0, 0x0, 0x0",
		"WM_PROTOCOLS(ATOM): protocols  WM_DELETE_WINDOW, _NET_WM_PING",
	};
	for (const std::string& line : kExpected)
		EXPECT_NE(properties.find(line), std::string::npos) << line << " in\n" << properties;
	// No group leader: none exists to name.
	EXPECT_EQ(properties.find("window id # of group leader"), std::string::npos) << properties;

	// This program carries the application's resources: flags 5 (a
	// background application, which still gets a task list entry, or
	// window managers leave it without the focus) and the large icon.
	const std::vector<std::string> states = fProbe.WindowStates(fXWindow);
	EXPECT_EQ(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"), states.end());

	BResources resources;
	ASSERT_EQ(resources.SetTo("/proc/self/exe"), B_OK);
	size_t size = 0;
	const auto* indices = static_cast<const uint8*>(resources.LoadResource('ICON', 101, &size));
	ASSERT_NE(indices, nullptr);
	ASSERT_EQ(size, 32u * 32u);
	std::vector<uint32_t> expected = {32, 32};
	for (size_t i = 0; i < size; i++) {
		const rgb_color color = system_colors()->color_list[indices[i]];
		expected.push_back((uint32_t(color.alpha) << 24) | Rgb(color));
	}
	const std::vector<uint32_t> icon = fProbe.Icon(fXWindow);
	EXPECT_EQ(icon, expected);
	// The corner is outside the picture: transparent.
	ASSERT_GT(icon.size(), 2u);
	EXPECT_EQ(icon[2] >> 24, 0u);
}

TEST_F(X11DisplayTest, KeysArriveAsKeyDownMessagesForTheInputTarget)
{
	const uint32 kHeld = B_SHIFT_KEY | B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY;
	struct Case {
		const char* keys;
		const char* bytes;
		int32 rawChar;
		// Bits that must be set in "modifiers"; the others of kHeld must not.
		uint32 modifiers;
	};
	const Case kCases[] = {
		{"a", "a", 'a', 0},
		{"shift+a", "A", 'A', B_SHIFT_KEY},
		{"ctrl+a", "a", 'a', B_COMMAND_KEY},
		{"ctrl+v", "v", 'v', B_COMMAND_KEY},
		{"ctrl+shift+z", "Z", 'Z', B_COMMAND_KEY | B_SHIFT_KEY},
		{"alt+x", "x", 'x', B_OPTION_KEY},
		{"space", " ", ' ', 0},
		{"eacute", "\xC3\xA9", 0xC3, 0},
		{"Return", "\n", B_ENTER, 0},
		{"KP_Enter", "\n", B_ENTER, 0},
		{"Tab", "\t", B_TAB, 0},
		{"shift+Tab", "\t", B_TAB, B_SHIFT_KEY},
		{"BackSpace", "\b", B_BACKSPACE, 0},
		{"Escape", "\x1B", B_ESCAPE, 0},
		{"shift+Escape", "\x1B", B_ESCAPE, B_SHIFT_KEY},
		{"Delete", "\x7F", B_DELETE, 0},
		{"Home", "\x01", B_HOME, 0},
		{"End", "\x04", B_END, 0},
		{"Prior", "\x0B", B_PAGE_UP, 0},
		{"Next", "\x0C", B_PAGE_DOWN, 0},
		{"Left", "\x1C", B_LEFT_ARROW, 0},
		{"Right", "\x1D", B_RIGHT_ARROW, 0},
		{"Up", "\x1E", B_UP_ARROW, 0},
		{"Down", "\x1F", B_DOWN_ARROW, 0},
		{"F5", "\x10", B_FUNCTION_KEY, 0},
	};
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	Focus();

	for (const Case& test : kCases) {
		SCOPED_TRACE(test.keys);
		fRecorder->Clear();
		// A last key that no case uses marks the end of what the case sent.
		Tool(std::string("xdotool key ") + test.keys + " F12");
		ASSERT_TRUE(PumpUntil([&] {
			return fRecorder->Messages(B_KEY_DOWN).size() >= 2;
		}));
		const std::vector<BMessage> keys = fRecorder->Messages(B_KEY_DOWN);
		ASSERT_EQ(keys.size(), 2u);
		const char* bytes = nullptr;
		ASSERT_EQ(keys[0].FindString("bytes", &bytes), B_OK);
		EXPECT_STREQ(bytes, test.bytes);
		EXPECT_EQ(Int32(keys[0], "raw_char"), test.rawChar);
		const uint32 modifiers = uint32(Int32(keys[0], "modifiers"));
		EXPECT_EQ(modifiers & kHeld, test.modifiers);
		int64 when = 0;
		EXPECT_EQ(keys[0].FindInt64("when", &when), B_OK);
		EXPECT_EQ(Int32(keys[1], "raw_char"), B_FUNCTION_KEY);
	}
}

TEST_F(X11DisplayTest, LockKeysSetTheirOwnBits)
{
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	Focus();
	Tool("xdotool key Caps_Lock a Caps_Lock F12");
	ASSERT_TRUE(PumpUntil([&] {
		return fRecorder->Messages(B_KEY_DOWN).size() >= 2;
	}));
	const std::vector<BMessage> keys = fRecorder->Messages(B_KEY_DOWN);
	ASSERT_EQ(keys.size(), 2u);
	EXPECT_EQ(Int32(keys[0], "raw_char"), 'A');
	const uint32 modifiers = uint32(Int32(keys[0], "modifiers"));
	EXPECT_NE(modifiers & B_CAPS_LOCK, 0u);
	EXPECT_EQ(modifiers & (B_SHIFT_KEY | B_COMMAND_KEY | B_OPTION_KEY), 0u);
}

TEST_F(X11DisplayTest, AClickAndADragArriveInContentCoordinates)
{
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	Tool("xdotool mousemove --window " + XId() + " 20 10 mousedown 1 mousemove --window " + XId()
		+ " 60 12 mouseup 1");
	ASSERT_TRUE(PumpUntil([&] {
		return !fRecorder->Messages(B_MOUSE_UP).empty();
	}));

	const std::vector<BMessage> downs = fRecorder->Messages(B_MOUSE_DOWN);
	ASSERT_EQ(downs.size(), 1u);
	EXPECT_EQ(Where(downs[0]), BPoint(20, 10));
	EXPECT_EQ(Int32(downs[0], "buttons"), B_PRIMARY_MOUSE_BUTTON);
	EXPECT_EQ(Int32(downs[0], "clicks"), 1);

	const std::vector<BMessage> moves = fRecorder->Messages(B_MOUSE_MOVED);
	ASSERT_FALSE(moves.empty());
	EXPECT_EQ(Where(moves.back()), BPoint(60, 12));
	EXPECT_EQ(Int32(moves.back(), "buttons"), B_PRIMARY_MOUSE_BUTTON);

	const std::vector<BMessage> ups = fRecorder->Messages(B_MOUSE_UP);
	ASSERT_EQ(ups.size(), 1u);
	EXPECT_EQ(Where(ups[0]), BPoint(60, 12));
}

TEST_F(X11DisplayTest, TwoQuickClicksAreADoubleClick)
{
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	Tool("xdotool mousemove --window " + XId() + " 30 20 click --repeat 2 --delay 50 1");
	ASSERT_TRUE(PumpUntil([&] {
		return fRecorder->Messages(B_MOUSE_UP).size() >= 2;
	}));
	const std::vector<BMessage> downs = fRecorder->Messages(B_MOUSE_DOWN);
	ASSERT_EQ(downs.size(), 2u);
	EXPECT_EQ(Int32(downs[0], "clicks"), 1);
	EXPECT_EQ(Int32(downs[1], "clicks"), 2);
}

TEST_F(X11DisplayTest, AWindowManagersPingIsAnswered)
{
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	ASSERT_TRUE(fProbe.WatchRoot());
	ASSERT_TRUE(fProbe.Ping(fXWindow, 777));
	// The answer goes back to the root, the rest of the message unchanged.
	const std::string answer
		= " " + std::to_string(fProbe.AtomNamed("_NET_WM_PING")) + " 777 " + XId();
	std::vector<std::string> events;
	EXPECT_TRUE(PumpUntil([&] {
		for (const std::string& event : fProbe.RootEvents())
			events.push_back(event);
		for (const std::string& event : events) {
			if (event.rfind("WM_PROTOCOLS ", 0) == 0 && event.find(answer) != std::string::npos)
				return true;
		}
		return false;
	}));
}

// What a window manager and a launcher see of the first show: the frame's
// size asked for before the map, then a request for the focus as the
// application with the launcher's time, and the launcher's startup
// notification ended.
TEST_F(X11DisplayTest, TheFirstMapAsksForTheFocusAndEndsTheLaunchersNotification)
{
	const char kStartupId[] = "launcher-42 \"x\"_TIME4242";
	fDisplay.reset();
	setenv("DESKTOP_STARTUP_ID", kStartupId, 1);
	std::string problem;
	ASSERT_EQ(X11Display::Open(&fDisplay, &problem), B_OK) << problem;
	// The programs it starts have launchers' ids of their own.
	EXPECT_EQ(getenv("DESKTOP_STARTUP_ID"), nullptr);
	ASSERT_TRUE(fProbe.WatchRoot());
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	std::string startupId;
	std::string type;
	EXPECT_TRUE(fProbe.Text(fXWindow, "_NET_STARTUP_ID", &startupId, &type));
	EXPECT_EQ(startupId, kStartupId);
	EXPECT_EQ(fProbe.Items(fXWindow, "_NET_WM_USER_TIME"), std::vector<unsigned long>{4242});

	std::vector<std::string> events;
	ASSERT_TRUE(PumpUntil([&] {
		for (const std::string& event : fProbe.RootEvents())
			events.push_back(event);
		return !events.empty() && events.back().rfind("startup ", 0) == 0;
	}));
	std::vector<std::string> ours;
	for (const std::string& event : events) {
		if (event.find(" " + XId()) != std::string::npos || event.rfind("startup ", 0) == 0)
			ours.push_back(event);
	}
	ASSERT_EQ(ours.size(), 4u) << testing::PrintToString(events);
	EXPECT_EQ(ours[0], "_NET_REQUEST_FRAME_EXTENTS " + XId() + " 0 0 0");
	EXPECT_EQ(ours[1], "map " + XId());
	EXPECT_EQ(ours[2].rfind("_NET_ACTIVE_WINDOW " + XId() + " 1 ", 0), 0u) << ours[2];
	EXPECT_NE(ours[2], "_NET_ACTIVE_WINDOW " + XId() + " 1 0 0");
	EXPECT_EQ(ours[3], "startup remove: ID=\"launcher-42 \\\"x\\\"_TIME4242\"");
}

TEST_F(X11DisplayTest, TheCloseButtonAsksTheWindowToQuit)
{
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	ASSERT_TRUE(fProbe.RequestClose(fXWindow));
	EXPECT_TRUE(PumpUntil([&] {
		return !fRecorder->Messages(B_QUIT_REQUESTED).empty();
	}));
}

// The fixed height is said in the size hints, and whatever size the host
// then gives (a tiling manager's, full screen, or here another client's,
// with no manager to hold it to the hints) is taken as it is: never asked
// back, which a manager that keeps its own size would answer for ever.
// What the frame does not cover has the first frame's colour.
TEST_F(X11DisplayTest, AnySizeTheServerGivesIsTakenAndPaintedWithoutAskingBack)
{
	ASSERT_EQ(fDisplay->CreateWindow(
				  kTitle, PixelRect{100, 100, 301, 45}, kDisplayResizableWidth, fRecorder, &fId),
		B_OK);
	ASSERT_EQ(fDisplay->SetSizeLimits(fId, 100, 2000, 45, 45), B_OK);
	PixelBuffer pixels;
	ASSERT_EQ(pixels.SetSize(301, 45, make_pixel(0, 0, 200)), B_OK);
	ASSERT_EQ(fDisplay->Present(fId, pixels), B_OK);
	ASSERT_EQ(fDisplay->ShowWindow(fId), B_OK);
	ASSERT_NO_FATAL_FAILURE(FindShownWindow());
	EXPECT_EQ(HostSizeLimits(), "100-2000 x 45-45");

	XRequestCounter configures;
	ASSERT_TRUE(configures.Start(fXWindow, XRequestCounter::kConfigureWindow))
		<< "no RECORD extension";
	const struct {
		int width;
		int height;
	} kSizes[] = {{401, 90}, {900, 600}, {250, 45}, {600, 30}};
	for (const auto& size : kSizes) {
		SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
		fRecorder->Clear();
		ASSERT_NO_FATAL_FAILURE(ResizeAndWait(size.width, size.height));
		const BMessage resized = fRecorder->Messages(B_WINDOW_RESIZED).back();
		float width = 0;
		float height = 0;
		ASSERT_EQ(resized.FindFloat("width", &width), B_OK);
		ASSERT_EQ(resized.FindFloat("height", &height), B_OK);
		EXPECT_EQ(width, float(size.width - 1));
		EXPECT_EQ(height, float(size.height - 1));
		uint32_t corner = 0;
		EXPECT_TRUE(PumpUntil([&] {
			return fProbe.PixelAt(fXWindow, size.width - 3, size.height - 3, &corner)
				&& corner == 0x0000C8u;
		})) << std::hex
			<< corner;
	}
	// Only the server's notices give the size: another client's sent one
	// (of a frame of 256 MB) is no size, and the next real one is.
	fRecorder->Clear();
	ASSERT_TRUE(fProbe.SendConfigure(fXWindow, 8000, 8000));
	ASSERT_NO_FATAL_FAILURE(ResizeAndWait(601, 30));
	// Time for an answer to have come, had there been one.
	PumpFor(300000);
	const std::vector<BMessage> resizes = fRecorder->Messages(B_WINDOW_RESIZED);
	ASSERT_EQ(resizes.size(), 1u);
	float width = 0;
	EXPECT_EQ(resizes[0].FindFloat("width", &width), B_OK);
	EXPECT_EQ(width, 600);
	EXPECT_EQ(configures.Count(), 0);
	int serverWidth = 0;
	int serverHeight = 0;
	ASSERT_TRUE(fProbe.Size(fXWindow, &serverWidth, &serverHeight));
	EXPECT_EQ(serverWidth, 601);
	EXPECT_EQ(serverHeight, 30);
}
// The host window is made by the first show, so whatever came before it
// (a new title, place, size, limits and a frame) must all be in it then.
TEST_F(X11DisplayTest, ChangesBeforeTheFirstShowAreWhatTheWindowOpensWith)
{
	ASSERT_EQ(fDisplay->CreateWindow(
				  "draft", PixelRect{100, 100, 301, 45}, kDisplayResizableWidth, fRecorder, &fId),
		B_OK);
	ASSERT_EQ(fDisplay->SetTitle(fId, kTitle), B_OK);
	ASSERT_EQ(fDisplay->MoveWindow(fId, 40, 60), B_OK);
	ASSERT_EQ(fDisplay->ResizeWindow(fId, 350, 45), B_OK);
	ASSERT_EQ(fDisplay->SetSizeLimits(fId, 200, 900, 45, 45), B_OK);
	PixelBuffer pixels;
	ASSERT_EQ(pixels.SetSize(350, 45, make_pixel(0, 0, 200)), B_OK);
	ASSERT_EQ(fDisplay->Present(fId, pixels), B_OK);
	ASSERT_EQ(fDisplay->ShowWindow(fId), B_OK);

	ASSERT_NO_FATAL_FAILURE(FindShownWindow()) << "the title set before the show is not on it";
	EXPECT_EQ(Tool("xdotool getwindowname " + XId()), kTitle);
	const std::string geometry = Tool("xdotool getwindowgeometry --shell " + XId());
	EXPECT_NE(geometry.find("X=40\n"), std::string::npos) << geometry;
	EXPECT_NE(geometry.find("Y=60\n"), std::string::npos) << geometry;
	int width = 0;
	int height = 0;
	ASSERT_TRUE(fProbe.Size(fXWindow, &width, &height));
	EXPECT_EQ(width, 350);
	EXPECT_EQ(height, 45);
	EXPECT_EQ(HostSizeLimits(), "200-900 x 45-45");
	uint32_t shown = 0;
	EXPECT_TRUE(PumpUntil([&] {
		return fProbe.PixelAt(fXWindow, 340, 40, &shown) && shown == 0x0000C8u;
	})) << std::hex
		<< shown;
}

TEST_F(X11DisplayTest, AFramePresentedOnAnotherThreadReachesTheScreen)
{
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	const rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
	PixelBuffer pixels;
	ASSERT_EQ(pixels.SetSize(301, 45, make_pixel(panel.red, panel.green, panel.blue)), B_OK);
	for (int32 y = 5; y < 15; y++) {
		for (int32 x = 5; x < 15; x++)
			pixels.SetPixel(x, y, make_pixel(200, 0, 0));
	}
	std::thread window([&] {
		EXPECT_EQ(fDisplay->Present(fId, pixels), B_OK);
	});
	uint32_t shown = 0;
	const bool arrived = PumpUntil([&] {
		return fProbe.PixelAt(fXWindow, 150, 30, &shown) && shown == Rgb(panel);
	});
	window.join();
	EXPECT_TRUE(arrived) << std::hex << shown;
	uint32_t square = 0;
	ASSERT_TRUE(fProbe.PixelAt(fXWindow, 9, 9, &square));
	EXPECT_EQ(square, 0xC80000u);
}

TEST_F(X11DisplayTest, ABeepFromAnotherThreadRingsTheBellOnce)
{
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	ASSERT_TRUE(fProbe.WatchBells());
	ASSERT_EQ(fProbe.TakeBells(), 0);
	std::atomic<bool> rung{false};
	std::thread window([&] {
		fDisplay->Beep();
		rung = true;
	});
	int bells = 0;
	EXPECT_TRUE(PumpUntil([&] {
		bells += fProbe.TakeBells();
		return rung && bells > 0;
	}));
	window.join();
	EXPECT_EQ(bells + fProbe.TakeBells(), 1);
}

// The keys of a German keyboard, given by their key codes as the keyboard
// sends them, with the layout set on the server as a user would set it.
TEST_F(X11DisplayTest, AGermanLayoutTypesItsOwnLettersAndItsDeadKeysCompose)
{
	if (!OnPath("setxkbmap") || !OnPath("xkbcomp"))
		GTEST_SKIP() << "setxkbmap and xkbcomp (Debian's x11-xkb-utils) set the layout";
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	// The Compose table loads once a first frame is on the screen.
	ASSERT_NO_FATAL_FAILURE(ShowFirstFrame());
	ASSERT_EQ(Tool("setxkbmap -layout de && echo done"), "done");
	struct LayoutGuard {
		~LayoutGuard() { Output("setxkbmap -layout us"); }
	} guard;
	Focus();

	struct Case {
		const char* keys;
		const char* typed;
	};
	// 47, 52 and 29 are where a US keyboard has ";", "z" and "y"; 21 is
	// its "=", a dead acute accent on a German one, and 26 is "e".
	const Case kCases[] = {
		{"47", "\xC3\xB6"},
		{"shift+47", "\xC3\x96"},
		{"52 29", "yz"},
		{"21 26", "\xC3\xA9"},
		// A dead key that nothing follows to compose with gives its own
		// character, as the Compose table has it.
		{"21 space", "'"},
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.keys);
		EXPECT_EQ(Typed(std::string("xdotool key ") + test.keys), test.typed);
	}
}

TEST_F(X11DisplayTest, KeysTypedBeforeAndWhileTheInputSetsUpArriveAllInOrder)
{
	const std::string kText = "abcdefghijklmnopqrstuvwxyz0123456789";
	// Shown without a frame, the window decodes keys with the keymap alone;
	// its first frame, put up while the keys come, sets up the rest.
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	Focus();
	std::future<std::string> typing = std::async(
		std::launch::async, Output, "xdotool type --delay 3 " + kText + " && xdotool key F12");
	ASSERT_TRUE(PumpUntil([&] {
		return fRecorder->Messages(B_KEY_DOWN).size() >= 5;
	}));
	PixelBuffer pixels;
	ASSERT_EQ(pixels.SetSize(301, 45, make_pixel(0, 0, 200)), B_OK);
	ASSERT_EQ(fDisplay->Present(fId, pixels), B_OK);
	ASSERT_TRUE(PumpUntil([&] {
		const std::vector<BMessage> keys = fRecorder->Messages(B_KEY_DOWN);
		return !keys.empty() && Int32(keys.back(), "raw_char") == B_FUNCTION_KEY;
	}));
	typing.get();
	std::string typed;
	for (const BMessage& key : fRecorder->Messages(B_KEY_DOWN)) {
		const char* bytes = nullptr;
		if (key.FindString("bytes", &bytes) == B_OK && Int32(key, "raw_char") != B_FUNCTION_KEY)
			typed += bytes;
	}
	EXPECT_EQ(typed, kText);
}

TEST_F(X11DisplayTest, AWindowDestroyedByAnotherProgramIsAskedToQuit)
{
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	Tool("xdotool windowclose " + XId());
	EXPECT_TRUE(PumpUntil([&] {
		return !fRecorder->Messages(B_QUIT_REQUESTED).empty();
	}));
	// What the window does as it quits meets no window on the server.
	EXPECT_EQ(fDisplay->HideWindow(fId), B_OK);
	EXPECT_EQ(fDisplay->MoveWindow(fId, 10, 10), B_OK);
	PixelBuffer pixels;
	ASSERT_EQ(pixels.SetSize(301, 45), B_OK);
	EXPECT_EQ(fDisplay->Present(fId, pixels), B_OK);
	fDisplay->DestroyWindow(fId);
	fId = -1;
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
}

// Requests sent before the display learnt that another program destroyed
// the window fail on the server: each kind is said once, with the request.
TEST_F(X11DisplayTest, AnXErrorIsSaidOnceForItsKindWithTheRequestThatCausedIt)
{
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	// Not pumped: the display has not seen the window go when it sends.
	Output("xdotool windowclose " + XId());
	for (const char* title : {"one", "two"})
		EXPECT_EQ(fDisplay->SetTitle(fId, title), B_OK);
	EXPECT_EQ(fDisplay->MoveWindow(fId, 10, 10), B_OK);
	// A round trip, after which the server's answers to all of them are in.
	fDisplay->UsableFrame();
	testing::internal::CaptureStderr();
	fDisplay->WaitForEvents(0);
	const std::string said = testing::internal::GetCapturedStderr();
	char window[16];
	snprintf(window, sizeof(window), "0x%lx", fXWindow);
	const std::string me = program_invocation_short_name;
	EXPECT_EQ(said,
		me + ": X error BadWindow (3) from request 18.0 on " + window + "\n" + me
			+ ": X error BadWindow (3) from request 12.0 on " + window + "\n");
	EXPECT_TRUE(PumpUntil([&] {
		return !fRecorder->Messages(B_QUIT_REQUESTED).empty();
	}));
}

const char* const kSelectionNames[] = {"clipboard", "primary"};

// Text of at least `size` bytes, too large for one request: lines with a
// character outside ASCII.
std::string LargeText(size_t size)
{
	std::string text;
	for (int line = 0; text.size() < size; line++)
		text += "make -C ~/src/caf\xC3\xA9 line " + std::to_string(line) + "\n";
	return text;
}

// Through xclip, another program as a user has it, for both selections: a
// short text and one too large for a single request, which goes in INCR
// pieces.
TEST_F(X11DisplayTest, TheSelectionsTradeTextWithXclip)
{
	if (!OnPath("xclip"))
		GTEST_SKIP() << "xclip (Debian's xclip) is the other program";
	const std::string kTexts[] = {"ls -l ~/caf\xC3\xA9", LargeText(600 * 1024)};
	Sandbox sandbox;
	const std::string file = sandbox.Path("text");
	for (const display_selection selection : {kDisplayClipboard, kDisplayPrimary}) {
		const std::string name = kSelectionNames[selection];
		const std::string atom = selection == kDisplayPrimary ? "PRIMARY" : "CLIPBOARD";
		for (const std::string& text : kTexts) {
			SCOPED_TRACE(name + ", " + std::to_string(text.size()) + " bytes");
			sandbox.WriteFile("text", text);

			// xclip serves one request, in the foreground of its shell.
			const unsigned long before = fProbe.SelectionOwner(atom.c_str());
			std::future<std::string> serving = std::async(std::launch::async, Output,
				"timeout 10 xclip -selection " + name + " -quiet -loops 1 -i " + file);
			ASSERT_TRUE(PumpUntil([&] {
				const unsigned long owner = fProbe.SelectionOwner(atom.c_str());
				return owner != 0 && owner != before;
			}));
			const Pasted pasted = Paste(selection);
			EXPECT_EQ(pasted.status, B_OK);
			EXPECT_TRUE(pasted.text == text) << pasted.text.size() << " bytes pasted";
			serving.get();

			// Ours, to us as to xclip; the other selection is not touched.
			ASSERT_EQ(fDisplay->SetSelectionText(selection, text), B_OK);
			EXPECT_TRUE(Paste(selection).text == text);
			const std::string copied = Tool("timeout 10 xclip -selection " + name
				+ " -o -t UTF8_STRING > " + file + " && cat " + file + " && echo .");
			// The shell's last line break is gone; the "." keeps the text's.
			EXPECT_TRUE(copied == text + ".") << copied.size() << " bytes read";
		}
	}
	ASSERT_EQ(fDisplay->SetSelectionText(kDisplayClipboard, "one"), B_OK);
	ASSERT_EQ(fDisplay->SetSelectionText(kDisplayPrimary, "two"), B_OK);
	EXPECT_EQ(Tool("timeout 10 xclip -selection clipboard -o"), "one");
	EXPECT_EQ(Tool("timeout 10 xclip -selection primary -o"), "two");
}

// Another program's owner: plays the script on a thread of its own from
// the moment it owns the selection until it goes.
class OtherOwner {
public:
	explicit OtherOwner(
		const XProbe::OwnerScript& script, bool answers = true, const char* selection = "CLIPBOARD")
	{
		// One that never answers holds the selection with its connection
		// alone.
		fOwned = fProgram.Open() && fProgram.Own(selection);
		if (fOwned && answers) {
			fThread = std::thread([this, script] {
				fProgram.PlayOwner(script, fStop);
			});
		}
	}
	~OtherOwner()
	{
		fStop = true;
		if (fThread.joinable())
			fThread.join();
	}
	bool Owns() const { return fOwned; }

private:
	XProbe fProgram;
	std::atomic<bool> fStop{false};
	bool fOwned = false;
	std::thread fThread;
};

// Only text is taken: the text targets in turn, Latin-1 made UTF-8, INCR
// pieces joined, and an answer of another type refused.
TEST_F(X11DisplayTest, OnlyTextIsPastedFromAnotherOwner)
{
	struct Case {
		const char* name;
		XProbe::OwnerScript script;
		status_t status;
		std::string text;
	};
	const std::string kText = "make -C ~/src/caf\xC3\xA9";
	const Case kCases[] = {
		{"UTF8_STRING", {{"UTF8_STRING"}, "", kText}, B_OK, kText},
		{"text/plain only", {{"text/plain;charset=utf-8"}, "", kText}, B_OK, kText},
		{"Latin-1 only", {{"STRING"}, "", "caf\xE9"}, B_OK, "caf\xC3\xA9"},
		{"INCR pieces", {{"UTF8_STRING"}, "", kText, 5}, B_OK, kText},
		{"no text target", {{"image/png", "TEXT"}, "", kText}, B_OK, ""},
		{"an image for text", {{"UTF8_STRING"}, "image/png", kText}, B_BAD_TYPE, ""},
		{"an INCR of images", {{"UTF8_STRING"}, "image/png", kText, 5}, B_BAD_TYPE, ""},
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		OtherOwner owner(test.script);
		ASSERT_TRUE(owner.Owns());
		const Pasted pasted = Paste(kDisplayClipboard);
		EXPECT_EQ(pasted.status, test.status);
		EXPECT_EQ(pasted.text, test.text);
	}
}

// An owner that never answers, or whose INCR pieces never end, costs the
// paste a few seconds at most and nothing else: keys and frames go on
// meanwhile, and what was read is thrown away.
TEST_F(X11DisplayTest, AnOwnerThatNeverFinishesHoldsNothingBack)
{
	struct Case {
		const char* name;
		bool answers;
		XProbe::OwnerScript script;
		status_t status;
	};
	const std::string kDrip = "0123456789abcdef";
	const std::string kFlood(64 * 1024, 'x');
	const Case kCases[] = {
		{"an owner that never answers", false, {}, B_TIMED_OUT},
		{"endless small pieces", true, {{"UTF8_STRING"}, "", kDrip, kDrip.size(), true, 20},
			B_TIMED_OUT},
		{"endless large pieces", true, {{"UTF8_STRING"}, "", kFlood, kFlood.size(), true},
			B_NO_MEMORY},
	};
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	Focus();
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		OtherOwner owner(test.script, test.answers);
		ASSERT_TRUE(owner.Owns());
		ASSERT_NO_FATAL_FAILURE(RequestPaste(kDisplayClipboard));
		if (test.status == B_TIMED_OUT) {
			Tool("xdotool key a");
			EXPECT_TRUE(PumpUntil([&] {
				return !fRecorder->Messages(B_KEY_DOWN).empty();
			}));
			// A frame presented meanwhile reaches the screen.
			PixelBuffer pixels;
			const uint8 blue = test.answers ? 100 : 200;
			ASSERT_EQ(pixels.SetSize(301, 45, make_pixel(0, 0, blue)), B_OK);
			ASSERT_EQ(fDisplay->Present(fId, pixels), B_OK);
			uint32_t shown = 0;
			EXPECT_TRUE(PumpUntil([&] {
				return fProbe.PixelAt(fXWindow, 150, 30, &shown) && shown == blue;
			}));
			EXPECT_TRUE(fRecorder->Messages(B_SELECTION_TEXT).empty()) << "the key waited";
		}
		const Pasted pasted = Answer();
		EXPECT_EQ(pasted.status, test.status);
		EXPECT_EQ(pasted.text, "");
	}
}

// Requests that come while a read is under way wait for it, or share it
// when they are for the same selection; each is answered once.
TEST_F(X11DisplayTest, ReadsOfBothSelectionsAreAnsweredInTurn)
{
	XProbe::OwnerScript clipboard;
	clipboard.text = LargeText(200 * 1024);
	clipboard.piece = 64 * 1024;
	XProbe::OwnerScript primary;
	primary.text = "echo primary";
	OtherOwner clipboardOwner(clipboard);
	OtherOwner primaryOwner(primary, true, "PRIMARY");
	ASSERT_TRUE(clipboardOwner.Owns());
	ASSERT_TRUE(primaryOwner.Owns());

	fRecorder->Clear();
	const BMessenger target(fRecorder, fRecorder);
	for (const display_selection selection :
		{kDisplayClipboard, kDisplayPrimary, kDisplayClipboard})
		ASSERT_EQ(fDisplay->RequestSelectionText(selection, target), B_OK);
	ASSERT_TRUE(PumpUntil([&] {
		return fRecorder->Messages(B_SELECTION_TEXT).size() >= 3;
	}));
	int answered[2] = {};
	for (const BMessage& answer : fRecorder->Messages(B_SELECTION_TEXT)) {
		const int32 selection = Int32(answer, "selection");
		ASSERT_TRUE(selection == kDisplayClipboard || selection == kDisplayPrimary);
		answered[selection]++;
		EXPECT_EQ(Int32(answer, "status"), B_OK);
		const void* data = nullptr;
		ssize_t size = 0;
		ASSERT_EQ(answer.FindData("text", B_RAW_TYPE, &data, &size), B_OK);
		const std::string& expected = selection == kDisplayPrimary ? primary.text : clipboard.text;
		EXPECT_TRUE(std::string(static_cast<const char*>(data), size_t(size)) == expected)
			<< size << " bytes for selection " << selection;
	}
	EXPECT_EQ(answered[kDisplayClipboard], 2);
	EXPECT_EQ(answered[kDisplayPrimary], 1);
	// None more comes.
	PumpFor(100000);
	EXPECT_EQ(fRecorder->Messages(B_SELECTION_TEXT).size(), 3u);
}

// A requestor that starts a thousand INCR transfers of our text and takes
// none up, or destroys its windows, costs no copy of the text each, and
// its transfers are dropped: another program gets the text again, at once
// when the windows went, within a few seconds when they stay.
TEST_F(X11DisplayTest, TransfersNobodyTakesUpAreDropped)
{
	if (!OnPath("xclip"))
		GTEST_SKIP() << "xclip (Debian's xclip) is the other program";
	const std::string text = LargeText(256 * 1024);
	for (const bool destroy : {true, false}) {
		SCOPED_TRACE(destroy ? "windows destroyed" : "windows left");
		ASSERT_EQ(fDisplay->SetSelectionText(kDisplayClipboard, text), B_OK);
		const long before = ResidentKilobytes();
		XProbe requestor;
		ASSERT_TRUE(requestor.Open());
		const int started = Pumped([&] {
			return requestor.AbandonTransfers("CLIPBOARD", 1000, destroy);
		});
		EXPECT_GT(started, 0);
		EXPECT_LE(ResidentKilobytes(), 2 * before);

		// The "." keeps the text's last line break from the shell.
		const std::string command = "timeout 10 xclip -selection clipboard -o 2>/dev/null; echo .";
		std::string read;
		EXPECT_TRUE(WaitFor(
			[&] {
				read = Tool(command);
				return read == text + ".";
			},
			destroy ? std::chrono::milliseconds(0) : kPatienceMs, std::chrono::milliseconds(100)))
			<< read.size() << " bytes read";
	}
}

TEST_F(X11DisplayTest, TheScreenAndTheDeskbarFollowTheWorkArea)
{
	unsetenv("PLATFORM_ROOT");
	ASSERT_TRUE(fProbe.SetWorkArea(0, 0, 870, 768));
	EXPECT_EQ(fDisplay->ScreenFrame(), (PixelRect{0, 0, 1024, 768}));
	EXPECT_EQ(fDisplay->UsableFrame(), (PixelRect{0, 0, 870, 768}));
	EXPECT_EQ(BScreen().Frame(), BRect(0, 0, 1023, 767));
	BDeskbar deskbar;
	bool expanded = false;
	EXPECT_EQ(deskbar.Location(&expanded), B_DESKBAR_RIGHT_TOP);
	EXPECT_TRUE(expanded);
	EXPECT_EQ(deskbar.Frame(), BRect(870, 0, 1023, 767));
	ASSERT_TRUE(fProbe.SetWorkArea(0, 0, 1024, 768));
}

// Exposures (from the server, or sent by another client, as fast as it
// can for a second) each used to put the whole frame; now every batch
// that waits costs one image. A frame presented during the flood reaches
// the screen before it ends, a key typed after it arrives, and the process
// does not grow with it.
TEST_F(X11DisplayTest, AFloodOfExposuresIsMergedAndInputArrivesAfterIt)
{
	const struct {
		const char* name;
		int (XProbe::*flood)(unsigned long, int);
	} kFloods[] = {
		{"sent with SendEvent", &XProbe::FloodSentExposes},
		{"from a window mapped over it", &XProbe::FloodRealExposes},
	};
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	ASSERT_NO_FATAL_FAILURE(ShowFirstFrame());
	Focus();
	uint32_t colour = 0x0000C8u;
	for (const auto& test : kFloods) {
		SCOPED_TRACE(test.name);
		XRequestCounter images;
		ASSERT_TRUE(images.Start(fXWindow, XRequestCounter::kPutImage)) << "no RECORD extension";
		const long before = ResidentKilobytes();
		std::future<int> caused = std::async(std::launch::async, [&] {
			XProbe flooder;
			return flooder.Open() ? (flooder.*test.flood)(fXWindow, 1000) : 0;
		});
		// Another colour each time, from the window's own thread.
		colour = colour == 0x0000C8u ? 0x00C800u : 0x0000C8u;
		PixelBuffer pixels;
		ASSERT_EQ(pixels.SetSize(301, 45, make_pixel(0, uint8(colour >> 8), uint8(colour))), B_OK);
		// A tenth of a second into the flood, on purpose: the frame is one
		// presented while the flood goes on.
		std::thread window([&] {
			snooze(100000);
			fDisplay->Present(fId, pixels);
		});
		bool shownDuringTheFlood = false;
		while (caused.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
			fDisplay->WaitForEvents(10000);
			uint32_t shown = 0;
			if (!shownDuringTheFlood && fProbe.PixelAt(fXWindow, 150, 30, &shown))
				shownDuringTheFlood = shown == colour;
		}
		window.join();
		const int exposures = caused.get();
		EXPECT_TRUE(shownDuringTheFlood);
		EXPECT_EQ(Typed("xdotool key a"), "a");
		const int put = images.Count();
		ASSERT_GT(exposures, 1000) << "the flood was no flood";
		EXPECT_LT(put, exposures / 4) << put << " images for " << exposures << " exposures";
		EXPECT_GT(put, 0);
		if (kMeasuresMemory) {
			EXPECT_LT(ResidentKilobytes() - before, 32 * 1024);
		}
		uint32_t shown = 0;
		EXPECT_TRUE(PumpUntil([&] {
			return fProbe.PixelAt(fXWindow, 150, 30, &shown) && shown == colour;
		}));
	}
}

// Another client may send key and mouse events to the window (SendEvent
// sets their sent bit): they would type, paste with a middle click and
// click OK, which runs what is in the field. Keys and clicks from the
// devices, XTEST's among them, still arrive.
TEST_F(X11DisplayTest, InputSentByAnotherClientIsIgnored)
{
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	Focus();
	const struct {
		const char* name;
		std::function<void()> send;
	} kSenders[] = {
		{"keys from a client of the test's",
			[&] {
				ASSERT_TRUE(fProbe.SendKey(fXWindow, "x"));
				ASSERT_TRUE(fProbe.SendKey(fXWindow, "Return"));
			}},
		{"keys from xdotool aimed at the window",
			[&] {
				Tool("xdotool type --window " + XId() + " xyz");
				Tool("xdotool key --window " + XId() + " Return");
			}},
		{"clicks and a move from a client of the test's",
			[&] {
				ASSERT_TRUE(fProbe.SendClick(fXWindow, 2, 20, 10));
				ASSERT_TRUE(fProbe.SendClick(fXWindow, 1, 280, 20));
			}},
		{"a click from xdotool aimed at the window",
			[&] {
				Tool("xdotool click --window " + XId() + " 1");
			}},
	};
	for (const auto& sender : kSenders) {
		SCOPED_TRACE(sender.name);
		fRecorder->Clear();
		sender.send();
		EXPECT_EQ(Typed("xdotool key b"), "b");
		for (const uint32 what : {B_MOUSE_DOWN, B_MOUSE_UP, B_MOUSE_MOVED})
			EXPECT_TRUE(fRecorder->Messages(what).empty());
	}
	// The devices' click still comes.
	Tool("xdotool mousemove --window " + XId() + " 30 20 click 1");
	EXPECT_TRUE(PumpUntil([&] {
		return !fRecorder->Messages(B_MOUSE_UP).empty();
	}));
}

// The window is told when it gains and loses the keyboard focus, so that
// it can look active or not; a grab that takes the keyboard for a moment
// (a manager's key binding, a menu) tells it nothing.
TEST_F(X11DisplayTest, TheWindowIsToldOfTheFocusButNotOfAGrab)
{
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	const struct {
		const char* name;
		std::function<void()> act;
		std::vector<bool> told;
	} kSteps[] = {
		// Focused since its first map.
		{"another window focused first",
			[&] {
				ASSERT_TRUE(fProbe.TakeFocus());
			},
			{false}},
		{"focused",
			[&] {
				Focus();
			},
			{true}},
		{"grabbed",
			[&] {
				ASSERT_TRUE(fProbe.GrabKeyboard());
			},
			{}},
		{"released",
			[&] {
				fProbe.UngrabKeyboard();
			},
			{}},
		{"another window focused",
			[&] {
				ASSERT_TRUE(fProbe.TakeFocus());
			},
			{false}},
		{"focused again",
			[&] {
				Focus();
			},
			{true}},
	};
	int width = 301;
	for (const auto& step : kSteps) {
		SCOPED_TRACE(step.name);
		fRecorder->Clear();
		step.act();
		// A resize by the probe comes after what the step caused.
		ASSERT_NO_FATAL_FAILURE(ResizeAndWait(++width, 45));
		std::vector<bool> told;
		for (const BMessage& message : fRecorder->Messages(B_WINDOW_ACTIVATED)) {
			bool active = false;
			EXPECT_EQ(message.FindBool("active", &active), B_OK);
			told.push_back(active);
		}
		EXPECT_EQ(told, step.told);
	}
}

// With two monitors set on the one screen, the screen of the placement is
// the primary monitor (the one at the origin when none is), and the panel
// is the strip of it outside the work area.
TEST_F(X11DisplayTest, TheScreenIsThePrimaryMonitorAndThePanelLiesWithinIt)
{
	if (!OnPath("xrandr"))
		GTEST_SKIP() << "xrandr (Debian's x11-xserver-utils) sets the monitors";
	unsetenv("PLATFORM_ROOT");
	const struct {
		const char* name;
		const char* monitors;
		PixelRect screen;
		BRect deskbar;
	} kCases[] = {
		{"the primary on the right",
			"xrandr --setmonitor L 512/135x768/203+0+0 screen"
			" && xrandr --setmonitor '*R' 512/135x768/203+512+0 none",
			PixelRect{512, 0, 512, 768}, BRect(512, 740, 1023, 767)},
		{"none primary",
			"xrandr --setmonitor R 512/135x768/203+512+0 none"
			" && xrandr --setmonitor L 512/135x768/203+0+0 screen",
			PixelRect{0, 0, 512, 768}, BRect(0, 740, 511, 767)},
		{"one monitor", "true", PixelRect{0, 0, 1024, 768}, BRect(0, 740, 1023, 767)},
	};
	ASSERT_TRUE(fProbe.SetWorkArea(0, 0, 1024, 740));
	for (const auto& test : kCases) {
		SCOPED_TRACE(test.name);
		ASSERT_EQ(Output("(" + std::string(test.monitors) + ") >/dev/null && echo done"), "done");
		// The monitors are read when the display opens.
		fDisplay.reset();
		std::string problem;
		ASSERT_EQ(X11Display::Open(&fDisplay, &problem), B_OK) << problem;
		Output("(xrandr --delmonitor R; xrandr --delmonitor L) >/dev/null 2>&1");
		EXPECT_EQ(fDisplay->ScreenFrame(), test.screen);
		PixelRect usable = test.screen;
		usable.height = 740;
		EXPECT_EQ(fDisplay->UsableFrame(), usable);
		EXPECT_EQ(
			BScreen().Frame(), BRect(float(test.screen.x), 0, float(test.screen.Right() - 1), 767));
		BDeskbar deskbar;
		EXPECT_EQ(deskbar.Location(), B_DESKBAR_BOTTOM);
		EXPECT_EQ(deskbar.Frame(), test.deskbar);
	}
	ASSERT_TRUE(fProbe.SetWorkArea(0, 0, 1024, 768));
}

// A work area and frame extents of any 32-bit value (another client writes
// them) are bounded by the screen before any sum, and the window lands on
// the screen where the bounded values put it. Under the undefined-
// behaviour sanitizer an overflow would end the test.
TEST_F(X11DisplayTest, HugeWorkAreasAndFrameExtentsLeaveTheWindowOnTheScreen)
{
	const struct {
		const char* name;
		std::vector<unsigned long> area;
		std::vector<unsigned long> extents;
		int32 x;
		int32 y;
		// The place; its x less the window's width when it lies against
		// the right edge.
		int placedX;
		bool againstTheRight;
		int placedY;
	} kCases[] = {
		{"the largest signed work area", {2147483647, 2147483647, 2147483647, 2147483647},
			{10, 10, 20, 10}, 2000, 2000, 1024 - 10, true, 768 - 10 - 45},
		{"extents of the smallest signed value", {0, 0, 1024, 740},
			{0x80000000, 0x80000000, 0x80000000, 0x80000000}, 100, 120, 100, false, 120},
		{"a top extent past the screen", {0, 0, 1024, 740}, {0, 0, 0x7FFFFFFF, 0}, 2000, 50, 1024,
			true, 50},
		{"the largest unsigned work area", {0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF}, {1, 1, 18, 1},
			-500, -500, 1, false, 18},
	};
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	int width = 301;
	for (const auto& test : kCases) {
		SCOPED_TRACE(test.name);
		ASSERT_TRUE(fProbe.SetRootCardinals("_NET_WORKAREA", test.area));
		ASSERT_TRUE(fProbe.SetCardinals(fXWindow, "_NET_FRAME_EXTENTS", test.extents));
		// The resize's notice comes after the extents' and the placement
		// they caused.
		fRecorder->Clear();
		width = width == 301 ? 302 : 301;
		ASSERT_NO_FATAL_FAILURE(ResizeAndWait(width, 45));
		ASSERT_EQ(fDisplay->MoveWindow(fId, test.x, test.y), B_OK);
		const int placedX = test.againstTheRight ? test.placedX - width : test.placedX;
		int x = 0;
		int y = 0;
		EXPECT_TRUE(PumpUntil([&] {
			return fProbe.Position(fXWindow, &x, &y) && x == placedX && y == test.placedY;
		})) << "at "
			<< x << "," << y;
	}
	ASSERT_TRUE(fProbe.SetWorkArea(0, 0, 1024, 768));
}

// A window manager's notice about a window it has not framed yet says
// where it has not yet put it (one sends its first from the screen's
// corner): the window keeps the place the kit gave it, and the frame's
// extents, coming after, are weighed against that place.
TEST_F(X11DisplayTest, ANoticeBeforeTheFrameLeavesTheWindowWhereTheKitPutIt)
{
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	fRecorder->Clear();
	ASSERT_TRUE(fProbe.SendConfigure(fXWindow, 301, 45, 1, 22));
	ASSERT_TRUE(fProbe.SetWorkArea(0, 30, 1024, 738));
	ASSERT_TRUE(fProbe.SetCardinals(fXWindow, "_NET_FRAME_EXTENTS", {1, 1, 22, 5}));
	// Time for a move to have come, had there been one.
	PumpFor(300000);
	EXPECT_TRUE(fRecorder->Messages(B_WINDOW_MOVED).empty());
	int x = 0;
	int y = 0;
	ASSERT_TRUE(fProbe.Position(fXWindow, &x, &y));
	EXPECT_EQ(x, 100);
	EXPECT_EQ(y, 100);
	ASSERT_TRUE(fProbe.SetWorkArea(0, 0, 1024, 768));
}

// With no window manager, nobody else gives a new window the keyboard:
// it takes it at its first map, wherever the pointer is, so that what the
// user types reaches it.
TEST_F(X11DisplayTest, AWindowNoManagerFramedTakesTheFocusAtItsFirstMap)
{
	Tool("xdotool mousemove 0 0");
	ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
	EXPECT_TRUE(PumpUntil([&] {
		return strtoul(Tool("xdotool getwindowfocus 2>/dev/null").c_str(), nullptr, 10) == fXWindow;
	}));
}

namespace {

// Ends the application when it closes, as a program's only window does.
class LastWindow : public BWindow {
public:
	LastWindow() : BWindow(BRect(100, 100, 400, 144), kTitle, B_TITLED_WINDOW, 0) {}

	bool QuitRequested() override
	{
		be_app->PostMessage(B_QUIT_REQUESTED);
		return true;
	}
};

} // namespace

TEST_F(XServerTest, TheApplicationOpensTheDisplayAndRunsUntilItsWindowIsClosed)
{
	BApplication::SetEventSourceOpener(&open_x11_display);
	BApplication application(kSignature);
	BApplication::SetEventSourceOpener(nullptr);
	ASSERT_NE(Display::Default(), nullptr);
	BWindow* window = new LastWindow();
	window->Show();

	const uint32_t panel = Rgb(ui_color(B_PANEL_BACKGROUND_COLOR));
	uint32_t shown = 0;
	std::thread user([&] {
		const unsigned long id = strtoul(
			Output("timeout 10 xdotool search --sync --onlyvisible --name '^Run'").c_str(), nullptr,
			10);
		XProbe probe;
		ASSERT_TRUE(probe.Open());
		WaitFor(
			[&] {
				return probe.PixelAt(id, 150, 22, &shown) && shown == panel;
			},
			kPatienceMs);
		EXPECT_TRUE(probe.RequestClose(id));
	});
	application.Run();
	user.join();
	EXPECT_EQ(shown, panel);
}

// Each case runs in a child process whose environment names no display
// that can be opened.
struct NoDisplayCase {
	const char* name;
	const char* display;
	const char* wayland;
	// What the application says on standard error.
	const char* message;
};

class NoDisplayTest : public testing::TestWithParam<NoDisplayCase> {
protected:
	// As a program's main() does; the death tests' children run this too.
	void SetUp() override
	{
		GTEST_FLAG_SET(death_test_style, "threadsafe");
		BApplication::SetEventSourceOpener(&open_x11_display);
	}
	void TearDown() override { BApplication::SetEventSourceOpener(nullptr); }

	// In the child: the case's environment.
	void ForgetDisplay() const
	{
		const char* display = GetParam().display;
		const char* wayland = GetParam().wayland;
		if (wayland == nullptr)
			unsetenv("WAYLAND_DISPLAY");
		else
			setenv("WAYLAND_DISPLAY", wayland, 1);
		if (display == nullptr)
			unsetenv("DISPLAY");
		else
			setenv("DISPLAY", display, 1);
	}
};

TEST_P(NoDisplayTest, TheApplicationEndsWithOneLineAndStatusOne)
{
	EXPECT_EXIT(
		{
			ForgetDisplay();
			BApplication application(kSignature);
			_exit(0);
		},
		testing::ExitedWithCode(1), GetParam().message);
}

TEST_P(NoDisplayTest, TheReportingConstructorGivesTheErrorInstead)
{
	EXPECT_EXIT(
		{
			ForgetDisplay();
			status_t error = B_OK;
			{
				BApplication application(kSignature, &error);
				if (application.InitCheck() != error || Display::Default() != nullptr)
					_exit(3);
			}
			_exit(error == B_NO_INIT ? 2 : 3);
		},
		testing::ExitedWithCode(2), "^$");
}

INSTANTIATE_TEST_SUITE_P(Displays, NoDisplayTest,
	testing::Values(NoDisplayCase{"Unset", nullptr, nullptr,
						"^X11DisplayTest: cannot open the display \\(DISPLAY is not set\\)\n$"},
		// No server listens on this number.
		NoDisplayCase{"NoServer", ":4093", nullptr,
			"^X11DisplayTest: cannot open the display :4093 [^\n]*\n$"},
		// A Wayland desktop without its X server.
		NoDisplayCase{"WaylandOnly", nullptr, "wayland-x",
			"^X11DisplayTest: needs an X server; on Wayland start it under XWayland\n$"},
		NoDisplayCase{"WaylandAndNoServer", ":4093", "wayland-x",
			"^X11DisplayTest: cannot open the display :4093 [^\n]*; on Wayland start it under "
			"XWayland\n$"}),
	[](const testing::TestParamInfo<NoDisplayCase>& info) {
		return info.param.name;
	});

namespace {

const char kEngine[] = "m17n:ru:translit";

// The display under a real IBus daemon of the test's own, with the
// Russian transliteration, which holds a letter back while the next may
// change it ("z" then "h" is "ж"). The display finds the daemon the
// default way, by the file it writes in the home's settings.
class IBusTest : public X11DisplayTest {
protected:
	void SetUp() override
	{
		X11DisplayTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		const std::string home = fSandbox.Path("home");
		fEnvironment.Set("HOME", home.c_str());
		fEnvironment.Set("XDG_CONFIG_HOME", (home + "/.config").c_str());
		fEnvironment.Set("IBUS_ADDRESS", nullptr);
		fEnvironment.Set("IBUS_ADDRESS_FILE", nullptr);
		fEnvironment.Set("XMODIFIERS", XimName().empty() ? nullptr : ("@im=" + XimName()).c_str());
		const std::string problem = StartDaemon(home);
		if (!problem.empty())
			GTEST_SKIP() << problem;
		ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
		Focus();
		ASSERT_NO_FATAL_FAILURE(ShowFirstFrame());
		if (XimComesLate()) {
			// The display has looked for its method since the first frame;
			// it decodes the keys itself until the server is there.
			ASSERT_EQ(Typed("xdotool key a"), "a");
			const std::string late = Pumped([&] {
				return fDaemon.StartXim(XimName());
			});
			if (!late.empty())
				GTEST_SKIP() << late;
		}
		// The method takes keys once its context is there, which on a busy
		// machine takes a while after the daemon has started.
		ASSERT_TRUE(WaitFor(
			[&] {
				return Typed("xdotool key a") == kCyrillicA;
			},
			std::chrono::seconds(20), std::chrono::milliseconds(0)))
			<< "the input method never took a key";
		fRecorder->Clear();
	}

	virtual std::string XimName() const { return std::string(); }
	// Whether the X input method server starts only once the window is up.
	virtual bool XimComesLate() const { return false; }

	// Pumped, so that the window keeps answering its X server meanwhile.
	std::string StartDaemon(const std::string& home)
	{
		return Pumped([&] {
			return fDaemon.Start(home, kEngine, XimComesLate() ? std::string() : XimName());
		});
	}

	// The compositions that reached the input target, in order.
	std::vector<std::string> Preedits() const
	{
		std::vector<std::string> texts;
		for (const BMessage& message : fRecorder->Messages(B_INPUT_METHOD_PREEDIT)) {
			const char* text = nullptr;
			message.FindString("text", &text);
			texts.push_back(std::string(text != nullptr ? text : "(none)") + "|"
				+ std::to_string(Int32(message, "caret")));
		}
		return texts;
	}

	// A stand-in for the daemon's panel, which places the candidate
	// window where the daemon says the caret is.
	void StartPanel(FakeIBusPanel* panel)
	{
		std::string address = Tool("ibus address");
		address = address.substr(0, address.find('\n'));
		ASSERT_EQ(panel->Start(address), "");
		ASSERT_TRUE(PumpUntil([&] {
			panel->Process();
			return panel->FocusedIn();
		})) << "the daemon never told the panel of the focused context";
	}

	// Whether the panel is told of that place, as the last one, in time.
	bool Told(FakeIBusPanel* panel, const PixelRect& expected)
	{
		const bool told = PumpUntil([&] {
			panel->Process();
			return !panel->Locations().empty() && panel->Locations().back() == expected;
		});
		if (!told && !panel->Locations().empty()) {
			const PixelRect& last = panel->Locations().back();
			ADD_FAILURE() << "last told " << last.x << "," << last.y << " " << last.width << "x"
						  << last.height;
		}
		return told;
	}

	static constexpr const char* kCyrillicA = "\xD0\xB0";

	Sandbox fSandbox;
	ScopedEnvironment fEnvironment;
	IBusDaemon fDaemon;
};

// The same with the daemon's X input method server under another name,
// which XMODIFIERS names, as another input method's server would be.
class OtherXimServerTest : public IBusTest {
protected:
	std::string XimName() const override { return "ombreltest"; }
};

// The same server, started only after the window has looked for it, as
// when the program starts with the session before its input method does,
// or the method is slow to register.
class LateXimServerTest : public OtherXimServerTest {
protected:
	bool XimComesLate() const override { return true; }
};

} // namespace

TEST_F(IBusTest, TypedTextKeepsTheOrderOfTheKeysWhateverTheEngineHoldsBack)
{
	for (const char* delay : {"0", "50"}) {
		SCOPED_TRACE(delay);
		EXPECT_EQ(
			Typed(std::string("xdotool type --delay ") + delay + " 'zhuk sok' && xdotool key"),
			"\xD0\xB6\xD1\x83\xD0\xBA \xD1\x81\xD0\xBE\xD0\xBA");
	}
}

TEST_F(IBusTest, KeysAfterAHeldBackLetterComeAfterIt)
{
	struct Case {
		const char* keys;
		const char* typed;
	};
	const Case kCases[] = {
		{"z Return", "\xD0\xB7\n"},
		{"z Tab", "\xD0\xB7\t"},
		// The engine ends its composition at keys that it does not use.
		{"z BackSpace", "\xD0\xB7\b"},
		{"z Escape", "\xD0\xB7\x1B"},
		{"z ctrl+a",
			"\xD0\xB7"
			"a"},
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.keys);
		EXPECT_EQ(Typed(std::string("xdotool key ") + test.keys), test.typed);
	}
}

TEST_F(IBusTest, TheCompositionReachesTheInputTargetWithItsCaret)
{
	// "z" is held as "з" until "h" makes it "ж", which is final; "u" is
	// held until the key after it.
	EXPECT_EQ(Typed("xdotool key z h u"), "\xD0\xB6\xD1\x83");
	std::vector<std::string> shown;
	for (const std::string& preedit : Preedits()) {
		if (preedit != "|0" && (shown.empty() || shown.back() != preedit))
			shown.push_back(preedit);
	}
	const std::vector<std::string> expected = {"\xD0\xB7|2", "\xD1\x83|2"};
	EXPECT_EQ(shown, expected);
	ASSERT_FALSE(Preedits().empty());
	EXPECT_EQ(Preedits().back(), "|0");
}

TEST_F(IBusTest, ADaemonThatStopsAnsweringHoldsNoKeyBackForLong)
{
	ASSERT_EQ(Typed("xdotool key z h u"), "\xD0\xB6\xD1\x83");
	ASSERT_EQ(kill(fDaemon.DaemonPid(), SIGSTOP), 0);
	const bigtime_t start = system_time();
	const std::string typed = Typed("xdotool type --delay 0 abcdefghij && xdotool key");
	const bigtime_t took = system_time() - start;
	kill(fDaemon.DaemonPid(), SIGCONT);
	// The first key waits out the patience; the rest no longer wait.
	EXPECT_EQ(typed, "abcdefghij");
	EXPECT_LT(took, 1000000);
	// Once the daemon is back, it takes keys again.
	EXPECT_TRUE(WaitFor([&] {
		return Typed("xdotool key a") == kCyrillicA;
	}));
}

TEST_F(IBusTest, TheMethodHearsWhereTheCaretStandsOnTheScreen)
{
	FakeIBusPanel panel;
	ASSERT_NO_FATAL_FAILURE(StartPanel(&panel));
	auto told = [&](const PixelRect& expected) {
		return Told(&panel, expected);
	};
	// The window's content is at 100, 100 on the screen, 301 x 45.
	ASSERT_EQ(fDisplay->SetTextCursor(fId, PixelRect{40, 12, 1, 18}), B_OK);
	EXPECT_TRUE(told(PixelRect{140, 112, 1, 18}));
	ASSERT_EQ(fDisplay->SetTextCursor(fId, PixelRect{47, 12, 1, 18}), B_OK);
	EXPECT_TRUE(told(PixelRect{147, 112, 1, 18}));
	// The window moves, and the caret with it.
	ASSERT_EQ(fDisplay->MoveWindow(fId, 220, 150), B_OK);
	EXPECT_TRUE(told(PixelRect{267, 162, 1, 18}));
	// No caret: the method's windows go by the window.
	ASSERT_EQ(fDisplay->SetTextCursor(fId, PixelRect{}), B_OK);
	EXPECT_TRUE(told(PixelRect{220, 150, 301, 45}));
	// Telling the same place again sends nothing.
	const size_t locations = panel.Locations().size();
	ASSERT_EQ(fDisplay->SetTextCursor(fId, PixelRect{}), B_OK);
	ASSERT_EQ(fDisplay->SetTextCursor(fId, PixelRect{5, 12, 1, 18}), B_OK);
	EXPECT_TRUE(told(PixelRect{225, 162, 1, 18}));
	EXPECT_EQ(panel.Locations().size(), locations + 1);
	EXPECT_EQ(fDisplay->SetTextCursor(fId + 1, PixelRect{5, 12, 1, 18}), B_BAD_VALUE);
	// Another window takes the keyboard and gives it back: the panel, which
	// followed the other window's caret meanwhile, hears of this one again.
	ASSERT_TRUE(fProbe.TakeFocus());
	Focus();
	EXPECT_TRUE(PumpUntil([&] {
		panel.Process();
		return panel.Locations().size() > locations + 1;
	}));
	EXPECT_TRUE(told(PixelRect{225, 162, 1, 18}));
}

TEST_F(OtherXimServerTest, ItIsSpokenToOverXim)
{
	EXPECT_EQ(Typed("xdotool key z h"), "\xD0\xB6");
	// Over XIM the server shows the composition itself.
	EXPECT_TRUE(Preedits().empty());
}

// The fixture has seen the first key that the late server composed.
TEST_F(LateXimServerTest, ItIsSpokenToOnceItComes)
{
	EXPECT_EQ(Typed("xdotool key z h"), "\xD0\xB6");
	EXPECT_TRUE(Preedits().empty());
}

TEST_F(OtherXimServerTest, TheSpotFollowsTheCaret)
{
	FakeIBusPanel panel;
	ASSERT_NO_FATAL_FAILURE(StartPanel(&panel));
	// The spot is the caret's foot, in the window; the server passes it
	// on to the daemon on the screen. The window's content is at 100, 100.
	ASSERT_EQ(fDisplay->SetTextCursor(fId, PixelRect{40, 12, 1, 18}), B_OK);
	EXPECT_TRUE(Told(&panel, PixelRect{140, 130, 0, 0}));
	ASSERT_EQ(fDisplay->SetTextCursor(fId, PixelRect{47, 12, 1, 18}), B_OK);
	EXPECT_TRUE(Told(&panel, PixelRect{147, 130, 0, 0}));
}
