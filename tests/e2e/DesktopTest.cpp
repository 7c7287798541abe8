// The real program on real desktops: a window manager and its panel under
// a private X server, as their users have them. Each case starts its own
// server, session bus, manager and panel once, with a small X client
// holding the keyboard focus, as the terminal a user starts the program
// from would. The first window, started then, must take the focus at its
// first map (typed keys run a program), keep its own size (a tiling
// manager floats it), carry the names and identity that managers read,
// offer no minimising or maximising, and lie with its whole frame on the
// work area beside the panel; a second one must be reachable with Alt+Tab
// and end quietly when another client destroys it. Where the manager
// gives the window another size (full screen, tiling), the program takes
// it without asking back and paints it whole. Every wait polls the X
// server with a bound.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "OnPath.h"
#include "Sandbox.h"
#include "WaitFor.h"
#include "XvfbServer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTimeoutMs = 5000;
// How long a manager may take to do what it does at once when it works:
// focus a new window, place it, switch with Alt+Tab.
constexpr int kManagerMs = 2000;
constexpr long kScreenWidth = 1024;
constexpr long kScreenHeight = 768;

enum class Edge { kTop, kBottom, kRight, kNone };

struct DesktopCase {
	const char* name;
	std::vector<std::string> manager;
	const char* managerPackage;
	// None for a manager without one.
	const char* panel;
	Edge edge;
	// How the manager is made to give the window another size, for
	// xrequests: "fullscreen", or a command; none where it keeps it
	// (openbox holds a full-screen window to its fixed height).
	std::vector<std::string> resize;
	// It offers only the functions that the Motif hints allow. openbox
	// puts its minimise and maximise buttons on every frame (its allowed
	// actions list them too), whatever a client asks.
	bool motifFunctions = true;
};

// i3 floats the window at its own place and tiles it when told; its own
// panel takes no work area, so the case runs without one.
const std::vector<std::string> kI3Tiles = {"i3-msg", "[class=Ombrel] floating disable"};

// xfwm4's compositor is left off: it only slows the start, and nothing
// checked here goes through it.
const DesktopCase kCases[] = {
	{"OpenboxTint2Top", {"openbox"}, "openbox", "tint2", Edge::kTop, {}, false},
	{"OpenboxTint2Bottom", {"openbox"}, "openbox", "tint2", Edge::kBottom, {}, false},
	{"OpenboxTint2Right", {"openbox"}, "openbox", "tint2", Edge::kRight, {}, false},
	{"Xfwm4PanelTop", {"xfwm4", "--compositor=off"}, "xfwm4", "xfce4-panel", Edge::kTop,
		{"fullscreen"}},
	{"Xfwm4PanelBottom", {"xfwm4", "--compositor=off"}, "xfwm4", "xfce4-panel", Edge::kBottom,
		{"fullscreen"}},
	{"Xfwm4PanelRight", {"xfwm4", "--compositor=off"}, "xfwm4", "xfce4-panel", Edge::kRight,
		{"fullscreen"}},
	{"I3", {"i3"}, "i3-wm", nullptr, Edge::kNone, kI3Tiles},
};

// i3 has no Alt+Tab of its own; its users bind one, here to move the
// focus between the tiled windows and the floating ones.
const char kI3Config[]
	= "# i3 config file (v4)\nfont pango:DejaVu Sans 8\nbindsym Mod1+Tab focus mode_toggle\n";

// Names the case in failure messages instead of its bytes.
void PrintTo(const DesktopCase& c, std::ostream* out)
{
	*out << c.name;
}

// A tint2 panel of 30 px along the top or bottom, or a 160 px strip on the
// right, reserving its strut.
std::string Tint2Config(Edge edge)
{
	const char* position = edge == Edge::kTop ? "top center horizontal"
		: edge == Edge::kBottom               ? "bottom center horizontal"
											  : "center right vertical";
	return std::string("panel_items = T\npanel_size = 100% ")
		+ (edge == Edge::kRight ? "160" : "30") + "\npanel_position = " + position
		+ "\npanel_layer = top\nstrut_policy = follow_size\n";
}

// One empty xfce4-panel of 30 px locked to the edge, as its settings
// daemon hands it over. Position p=6 is the top left corner, p=8 the bottom
// left, p=2 the top right; with the full length that makes a strip.
std::string XfcePanelConfig(Edge edge)
{
	const char* position = edge == Edge::kTop ? "p=6;x=0;y=0"
		: edge == Edge::kBottom               ? "p=8;x=0;y=0"
											  : "p=2;x=0;y=0";
	return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
					   "<channel name=\"xfce4-panel\" version=\"1.0\">\n"
					   " <property name=\"configver\" type=\"int\" value=\"2\"/>\n"
					   " <property name=\"panels\" type=\"array\">\n"
					   "  <value type=\"int\" value=\"1\"/>\n"
					   "  <property name=\"panel-1\" type=\"empty\">\n"
					   "   <property name=\"position\" type=\"string\" value=\"")
		+ position
		+ "\"/>\n"
		  "   <property name=\"mode\" type=\"uint\" value=\""
		+ (edge == Edge::kRight ? "1" : "0")
		+ "\"/>\n"
		  "   <property name=\"length\" type=\"uint\" value=\"100\"/>\n"
		  "   <property name=\"size\" type=\"uint\" value=\"30\"/>\n"
		  "   <property name=\"position-locked\" type=\"bool\" value=\"true\"/>\n"
		  "  </property>\n"
		  " </property>\n"
		  "</channel>\n";
}

// True when the work area leaves room for a panel along the edge.
bool ShrunkAlong(Edge edge, const std::vector<unsigned long>& area)
{
	if (area.size() < 4)
		return false;
	switch (edge) {
		case Edge::kTop:
			return area[1] > 0;
		case Edge::kBottom:
			return area[1] == 0 && area[3] < kScreenHeight;
		case Edge::kRight:
			return area[0] == 0 && area[2] < kScreenWidth;
		case Edge::kNone:
			return true;
	}
	return false;
}

// Why the bytes of a Latin-1 property are UTF-8 instead, or "" when they
// are not: a C1 control is no text in Latin-1 but is the middle of many
// UTF-8 sequences, and a lead byte followed by a continuation byte reads
// as one.
std::string Utf8Trace(const std::string& bytes)
{
	for (size_t i = 0; i < bytes.size(); i++) {
		const auto byte = static_cast<unsigned char>(bytes[i]);
		const auto next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
		if (byte >= 0x80 && byte <= 0x9F)
			return "a C1 control byte at " + std::to_string(i);
		if (byte >= 0xC2 && byte <= 0xF4 && next >= 0x80 && next <= 0xBF)
			return "a UTF-8 sequence at " + std::to_string(i);
	}
	return "";
}

std::string Describe(const ScreenArea& area)
{
	std::ostringstream text;
	text << area.width << "x" << area.height << "+" << area.x << "+" << area.y;
	return text.str();
}

} // namespace

class DesktopTest : public testing::TestWithParam<DesktopCase> {
protected:
	void SetUp() override
	{
		const DesktopCase& c = GetParam();
		const char* panel = c.panel != nullptr ? c.panel : "xlogo";
		const std::pair<const char*, const char*> needed[] = {{"Xvfb", "xvfb"},
			{"xdotool", "xdotool"}, {"xlogo", "x11-apps"}, {"dbus-daemon", "dbus-daemon"},
			{c.manager[0].c_str(), c.managerPackage}, {panel, panel}};
		for (const auto& [program, package] : needed) {
			if (!OnPath(program)) {
				GTEST_SKIP() << program << " is not installed (Debian package " << package
							 << "): the program is not tested under " << c.manager[0] << " with "
							 << panel;
			}
		}
		std::string error;
		ASSERT_TRUE(fServer.Start(&error)) << "no X server for the tests: " << error;
		fSandbox.WriteFile(std::string(Sandbox::kCommonBin) + "/markrun",
			"#!/bin/sh\necho ran > \"$MARKER\"\n", 0755);
		fSandbox.Symlink("/bin/sh", std::string(Sandbox::kBeosBin) + "/sh");
		StartDesktop();
	}

	// The session bus the manager's settings come over, the manager, the
	// panel, and the client that has the focus when the program starts.
	void StartDesktop()
	{
		const DesktopCase& c = GetParam();
		std::string error;
		ASSERT_TRUE(StartSessionBus(&fBus, fSandbox.Path("bus"), Environment(), &error))
			<< "the session bus did not start: " << error;

		if (c.manager[0] == "i3")
			fSandbox.WriteFile("home/.config/i3/config", kI3Config);
		Start(&fManager, c.manager);
		ASSERT_TRUE(WaitFor(
			[&] {
				const auto check = fServer.Items(fServer.Root(), "_NET_SUPPORTING_WM_CHECK");
				return !check.empty() && fServer.Exists(check[0]);
			},
			std::chrono::milliseconds(kTimeoutMs)))
			<< c.manager[0] << " did not start";

		const std::string panel = c.panel != nullptr ? c.panel : "";
		if (panel == "tint2") {
			fSandbox.WriteFile("home/panel.rc", Tint2Config(c.edge));
			Start(&fPanel, {"tint2", "-c", fSandbox.Path("home/panel.rc")});
		} else if (!panel.empty()) {
			fSandbox.WriteFile("home/.config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml",
				XfcePanelConfig(c.edge));
			Start(&fPanel, {c.panel});
		}
		ASSERT_TRUE(WaitFor(
			[&] {
				return ShrunkAlong(c.edge, WorkArea());
			},
			std::chrono::milliseconds(kTimeoutMs)))
			<< panel << " reserved no strip along its edge";

		Start(&fOther, {"xlogo"});
		ASSERT_TRUE(WaitFor(
			[&] {
				fOtherWindow = fServer.FindWindow("xlogo");
				return fOtherWindow != 0 && HasFocus(fOtherWindow);
			},
			std::chrono::milliseconds(kTimeoutMs)))
			<< "the other window never got the focus";
	}

	std::vector<std::string> Environment() const
	{
		const std::string home = fSandbox.Path("home");
		return {"DISPLAY=" + fServer.Name(), "PLATFORM_ROOT=" + fSandbox.Root(), "HOME=" + home,
			"XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share",
			"XDG_CACHE_HOME=" + home + "/.cache",
			"DBUS_SESSION_BUS_ADDRESS=unix:path=" + fSandbox.Path("bus"),
			"MARKER=" + fSandbox.Path("marker"),
			// The panel's toolkit would start an accessibility bus of its
			// own beside ours.
			"NO_AT_BRIDGE=1",
			// So a line typed before the index is loaded still finds the
			// program.
			"PATH=" + fSandbox.Path(Sandbox::kCommonBin) + ":" + getenv("PATH")};
	}

	void Start(ChildProcess* child, const std::vector<std::string>& argv) const
	{
		std::string error;
		ASSERT_TRUE(child->Start(argv, Environment(), false, &error)) << argv[0] << ": " << error;
	}

	// Starts the program with its standard error collected and gives its
	// window once it is viewable; 0 when it never comes.
	unsigned long StartProgram(ChildProcess* program)
	{
		std::string error;
		EXPECT_TRUE(program->Start({OMBREL_PATH}, Environment(), false, true, &error)) << error;
		unsigned long window = 0;
		WaitFor(
			[&] {
				window = fServer.FindWindow("ombrel");
				return window != 0;
			},
			std::chrono::milliseconds(kTimeoutMs));
		return window;
	}

	// The manager's work area; the whole screen for one that sets none.
	std::vector<unsigned long> WorkArea()
	{
		const auto area = fServer.Items(fServer.Root(), "_NET_WORKAREA");
		if (area.empty() && GetParam().edge == Edge::kNone)
			return {0, 0, kScreenWidth, kScreenHeight};
		return area;
	}

	// The manager calls the window active, and the keys go to it.
	bool HasFocus(unsigned long window)
	{
		const auto active = fServer.Items(fServer.Root(), "_NET_ACTIVE_WINDOW");
		return !active.empty() && active[0] == window
			&& fServer.Contains(window, fServer.FocusedWindow());
	}

	void Xdotool(const std::vector<std::string>& args) const
	{
		std::vector<std::string> argv = {"xdotool"};
		argv.insert(argv.end(), args.begin(), args.end());
		EXPECT_TRUE(ChildProcess::Run(argv, Environment(), kTimeoutMs)) << args[0];
	}

	void ExpectNamed(unsigned long window, pid_t pid)
	{
		std::string bytes;
		std::string type;
		ASSERT_TRUE(fServer.Text(window, "WM_NAME", &bytes, &type)) << "no WM_NAME";
		EXPECT_EQ(type, "STRING") << "WM_NAME must be Latin-1";
		EXPECT_EQ(bytes.substr(0, 3), "Run") << "WM_NAME is \"" << bytes << "\"";
		EXPECT_EQ(Utf8Trace(bytes), "") << "WM_NAME holds UTF-8: \"" << bytes << "\"";

		ASSERT_TRUE(fServer.Text(window, "_NET_WM_NAME", &bytes, &type)) << "no _NET_WM_NAME";
		EXPECT_EQ(type, "UTF8_STRING");
		EXPECT_EQ(bytes, "Run\xE2\x80\xA6");

		ASSERT_TRUE(fServer.Text(window, "WM_CLASS", &bytes, &type)) << "no WM_CLASS";
		EXPECT_EQ(bytes, std::string("ombrel\0Ombrel\0", 14));

		EXPECT_EQ(fServer.Items(window, "_NET_WM_PID"), std::vector<unsigned long>{unsigned(pid)});

		char host[256] = {};
		gethostname(host, sizeof(host) - 1);
		ASSERT_TRUE(fServer.Text(window, "WM_CLIENT_MACHINE", &bytes, &type))
			<< "no WM_CLIENT_MACHINE";
		EXPECT_EQ(bytes, host);

		// WM_HINTS: flags first, the group leader ninth, valid with bit 6.
		const auto hints = fServer.Items(window, "WM_HINTS");
		if (hints.size() >= 9 && (hints[0] & (1u << 6)) != 0) {
			EXPECT_TRUE(fServer.Exists(hints[8]))
				<< "the group leader 0x" << std::hex << hints[8] << " is no window";
		}
	}

	// Its own size (a tiling manager would stretch it to a tile; i3 gives
	// a floating window at least 50 px of height), and no minimising or
	// maximising where the manager says what its frame offers.
	void ExpectOwnSizeAndADialogsFrame(unsigned long window)
	{
		// Flags, place, the size the program gave, then the limits.
		const auto hints = fServer.Items(window, "WM_NORMAL_HINTS");
		ASSERT_GE(hints.size(), 9u) << "no WM_NORMAL_HINTS";
		EXPECT_EQ(hints[6], hints[8]) << "the height is not fixed";
		const long width = long(hints[3]);
		const long height
			= GetParam().manager[0] == "i3" ? std::max(long(hints[4]), 50L) : long(hints[4]);
		PixelBuffer content;
		EXPECT_TRUE(WaitFor(
			[&] {
				return fServer.Capture(window, &content) && content.Width() == width
					&& content.Height() == height;
			},
			std::chrono::milliseconds(kManagerMs)))
			<< "the window is " << content.Width() << "x" << content.Height() << ", not " << width
			<< "x" << height;
		if (!GetParam().motifFunctions)
			return;
		for (unsigned long action : fServer.Items(window, "_NET_WM_ALLOWED_ACTIONS")) {
			const std::string name = fServer.AtomName(action);
			EXPECT_TRUE(name != "_NET_WM_ACTION_MINIMIZE" && name != "_NET_WM_ACTION_MAXIMIZE_HORZ"
				&& name != "_NET_WM_ACTION_MAXIMIZE_VERT")
				<< "the frame offers " << name;
		}
	}

	// The whole frame, the manager's decorations included, on the work area
	// that the panel's strut leaves.
	void ExpectOnTheWorkArea(unsigned long window)
	{
		ScreenArea frame;
		ScreenArea area;
		const bool inside = WaitFor(
			[&] {
				const auto workArea = WorkArea();
				if (workArea.size() < 4 || !fServer.Frame(window, &frame))
					return false;
				area = {long(workArea[0]), long(workArea[1]), long(workArea[2]), long(workArea[3])};
				return frame.x >= area.x && frame.y >= area.y
					&& frame.x + frame.width <= area.x + area.width
					&& frame.y + frame.height <= area.y + area.height;
			},
			std::chrono::milliseconds(kManagerMs));
		EXPECT_TRUE(inside) << "the frame " << Describe(frame) << " leaves the work area "
							<< Describe(area);
	}

	XvfbServer fServer;
	Sandbox fSandbox;
	ChildProcess fBus;
	ChildProcess fManager;
	ChildProcess fPanel;
	ChildProcess fOther;
	unsigned long fOtherWindow = 0;
};

TEST_P(DesktopTest, RunWindowUnderTheManagerBesideItsPanel)
{
	{
		ChildProcess program;
		const unsigned long window = StartProgram(&program);
		ASSERT_NE(window, 0u) << "no window";
		EXPECT_TRUE(WaitFor(
			[&] {
				return HasFocus(window);
			},
			std::chrono::milliseconds(kManagerMs)))
			<< "the window did not take the focus from the other window at its first map";
		ExpectOwnSizeAndADialogsFrame(window);
		ExpectOnTheWorkArea(window);
		ExpectNamed(window, program.Pid());

		// Typed at once, as a user does: the keys must reach the field.
		Xdotool({"type", "markrun"});
		Xdotool({"key", "Return"});
		int exitCode = -1;
		EXPECT_TRUE(program.Wait(kTimeoutMs, &exitCode)) << "typed keys did not run markrun";
		EXPECT_EQ(exitCode, 0);
		EXPECT_EQ(fSandbox.ReadFile("marker"), "ran\n");
	}
	// A program still running goes with its object, and its window with it.
	ASSERT_TRUE(WaitFor(
		[&] {
			return fServer.FindWindow("ombrel") == 0;
		},
		std::chrono::milliseconds(kTimeoutMs)));

	ChildProcess program;
	const unsigned long window = StartProgram(&program);
	ASSERT_NE(window, 0u) << "no window";
	const auto clients = fServer.Items(fServer.Root(), "_NET_CLIENT_LIST");
	EXPECT_NE(std::find(clients.begin(), clients.end(), window), clients.end())
		<< "the window is not in the manager's client list";
	for (unsigned long state : fServer.Items(window, "_NET_WM_STATE"))
		EXPECT_NE(fServer.AtomName(state), "_NET_WM_STATE_SKIP_TASKBAR");
	Xdotool({"windowactivate", "--sync", std::to_string(fOtherWindow)});
	Xdotool({"key", "alt+Tab"});
	EXPECT_TRUE(WaitFor(
		[&] {
			return HasFocus(window);
		},
		std::chrono::milliseconds(kManagerMs)))
		<< "Alt+Tab from the other window does not reach the window";

	// Destroyed by another client, as a task bar's or a script's close
	// does: the program ends as by its close button, with nothing to say.
	Xdotool({"windowclose", std::to_string(window)});
	int exitCode = -1;
	ASSERT_TRUE(program.Wait(kTimeoutMs, &exitCode)) << "the program outlived its window";
	EXPECT_EQ(exitCode, 0);
	EXPECT_EQ(program.Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopTest, testing::ValuesIn(kCases),
	[](const testing::TestParamInfo<DesktopCase>& info) {
		return std::string(info.param.name);
	});

// The manager gives the window another size (full screen, a tile): the
// program takes it as it is, with fewer than a few configure requests
// after it (one asking back for its own height would be answered with the
// manager's size, for ever), paints all of it in its panel colour, and its
// views follow the right edge as their resizing modes say.
TEST_P(DesktopTest, TheSizeTheManagerGivesIsTakenAndPaintedWhole)
{
	const DesktopCase& c = GetParam();
	if (c.resize.empty())
		GTEST_SKIP() << c.manager[0] << " keeps a fixed height";
	ChildProcess program;
	const unsigned long window = StartProgram(&program);
	ASSERT_NE(window, 0u) << "no window";
	PixelBuffer before;
	ASSERT_TRUE(WaitFor(
		[&] {
			return HasFocus(window) && fServer.Capture(window, &before);
		},
		std::chrono::milliseconds(kManagerMs)));

	std::vector<std::string> argv = {XREQUESTS_PATH, std::to_string(window), "1000"};
	argv.insert(argv.end(), c.resize.begin(), c.resize.end());
	std::string output;
	ASSERT_TRUE(ChildProcess::Run(argv, Environment(), kTimeoutMs, &output)) << output;
	int requests = -1;
	int width = 0;
	int height = 0;
	ASSERT_EQ(sscanf(output.c_str(), "%d %dx%d", &requests, &width, &height), 3) << output;
	EXPECT_GT(height, before.Height()) << "the manager gave no other size";
	EXPECT_LT(requests, 10) << "configure requests after the manager's size";

	// The corner far from the views shows the colour of the one near them,
	// and the OK button with its margin (the strip of 85 px along the right
	// edge) is where it was against that edge.
	PixelBuffer after;
	int32 moved = -1;
	EXPECT_TRUE(WaitFor(
		[&] {
			if (!fServer.Capture(window, &after) || after.Width() != width
				|| after.Height() != height
				|| after.Pixel(width - 2, height - 2) != before.Pixel(1, 1))
				return false;
			moved = 0;
			for (int32 y = 0; y < before.Height(); y++) {
				for (int32 x = 1; x <= 85; x++)
					moved += after.Pixel(width - x, y) != before.Pixel(before.Width() - x, y);
			}
			return moved == 0;
		},
		std::chrono::milliseconds(kTimeoutMs)))
		<< "the window is not painted whole at " << width << "x" << height << ", or " << moved
		<< " pixels of its button differ";

	Xdotool({"windowclose", std::to_string(window)});
	int exitCode = -1;
	ASSERT_TRUE(program.Wait(kTimeoutMs, &exitCode));
	EXPECT_EQ(exitCode, 0);
}
