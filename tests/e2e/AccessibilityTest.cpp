// The real program as a screen reader meets it: a private session bus with
// the desktop's accessibility bus launcher on it, the status set as the
// desktop's settings would set it, and pyatspi (through the atspiprobe
// helper) reading the program's tree and hearing its events while xdotool
// types, as a person would.

#include <algorithm>
#include <sstream>

#include "ProgramHarness.h"
#include "WaitFor.h"

namespace {

const char* const kLauncher = "/usr/libexec/at-spi-bus-launcher";
const char* const kPython = "/usr/bin/python3";

// One line of the probe's output, split at its tabs.
typedef std::vector<std::string> Fields;

std::vector<Fields> Lines(const std::string& output, const std::string& kind)
{
	std::vector<Fields> lines;
	std::istringstream in(output);
	for (std::string line; std::getline(in, line);) {
		Fields fields;
		std::istringstream parts(line);
		for (std::string field; std::getline(parts, field, '\t');)
			fields.push_back(field);
		// A line ending in empty fields keeps them.
		if (!line.empty() && line.back() == '\t')
			fields.push_back("");
		if (!fields.empty() && fields[0] == kind)
			lines.push_back(fields);
	}
	return lines;
}

// A node of the tree: its depth, role, name, states, relations, actions,
// text, caret, selections and extents on the screen.
struct Node {
	int depth = 0;
	std::string role, name, states, relations, actions, text, caret, selections, extents;
};

std::vector<Node> Nodes(const std::string& output)
{
	std::vector<Node> nodes;
	for (Fields f : Lines(output, "node")) {
		f.resize(11);
		nodes.push_back(
			{atoi(f[1].c_str()), f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]});
	}
	return nodes;
}

const Node* FindNode(const std::vector<Node>& nodes, const std::string& role)
{
	for (const Node& node : nodes) {
		if (node.role == role)
			return &node;
	}
	return nullptr;
}

bool HasState(const Node& node, const std::string& state)
{
	return ("," + node.states + ",").find("," + state + ",") != std::string::npos;
}

// An event: its type, the source's role and name, detail1, detail2, data.
struct Event {
	std::string type, role, name, detail1, detail2, data;
};

std::vector<Event> Events(const std::string& output)
{
	std::vector<Event> events;
	for (Fields f : Lines(output, "event")) {
		f.resize(7);
		events.push_back({f[1], f[2], f[3], f[4], f[5], f[6]});
	}
	return events;
}

std::vector<Event> EventsOf(const std::vector<Event>& events, const std::string& type)
{
	std::vector<Event> found;
	for (const Event& event : events) {
		if (event.type == type)
			found.push_back(event);
	}
	return found;
}

class AccessibilityTest : public ProgramHarness {
protected:
	static void SetUpTestSuite()
	{
		ProgramHarness::SetUpTestSuite();
		if (!sSkipReason.empty())
			return;
		if (access(kLauncher, X_OK) != 0 || !OnPath("dbus-daemon")) {
			sSkipReason = "the accessibility bus is not installed (Debian packages at-spi2-core, "
						  "dbus-daemon): accessibility is not tested";
			return;
		}
		if (!ChildProcess::Run({kPython, "-c", "import pyatspi"}, {}, kTimeoutMs)) {
			sSkipReason = "pyatspi is not installed (Debian package python3-pyatspi): "
						  "accessibility is not tested";
			return;
		}
		sDesktop = new Sandbox();
		const std::string runtime = sDesktop->Path("runtime");
		fs::create_directories(runtime);
		fs::permissions(runtime, fs::perms::owner_all);
		const std::string address = "unix:path=" + runtime + "/bus";
		sSessionBus = new ChildProcess();
		std::string error;
		if (!StartSessionBus(sSessionBus, runtime + "/bus", {}, &error)) {
			sStartError = "no session bus for the tests: " + error;
			return;
		}
		sBus = {"DBUS_SESSION_BUS_ADDRESS=" + address, "XDG_RUNTIME_DIR=" + runtime,
			"GSETTINGS_BACKEND=memory"};
		sLauncher = new ChildProcess();
		std::vector<std::string> environment = sBus;
		environment.push_back("HOME=" + sDesktop->Path("home"));
		if (!sLauncher->Start({kLauncher, "--launch-immediately"}, environment, false, &error)) {
			sStartError = "cannot start the accessibility bus: " + error;
			return;
		}
		// Until the launcher answers on the session bus, a client finds no
		// accessibility bus; on a busy machine that takes a while.
		if (!WaitFor([&] {
				return ChildProcess::Run(
					{"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
						"/org/a11y/bus", "org.a11y.Bus.GetAddress"},
					environment, kTimeoutMs);
			}))
			sStartError = "the accessibility bus never answered";
	}

	static void TearDownTestSuite()
	{
		// The launcher takes its accessibility bus and registry with it
		// when the session bus goes, not when it is itself stopped.
		delete sSessionBus;
		sSessionBus = nullptr;
		int exitCode = 0;
		if (sLauncher != nullptr)
			sLauncher->Wait(kTimeoutMs, &exitCode);
		delete sLauncher;
		sLauncher = nullptr;
		delete sDesktop;
		sDesktop = nullptr;
		ProgramHarness::TearDownTestSuite();
	}

	void SetUp() override
	{
		ProgramHarness::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		fExtraEnvironment = sBus;
		SetStatus(true, false);
	}

	void Populate(const std::string& root) const override
	{
		ProgramHarness::Populate(root);
		// The one program beginning with "x", which marks that it ran.
		WriteFile(root + "/" + Sandbox::kBeosBin + "/xlogo", kMarkRun, fs::perms(0755));
	}

	// The desktop's accessibility settings, as its control panel sets them.
	void SetStatus(bool enabled, bool screenReader) const
	{
		std::string reply;
		// What is turned on first: with both off for a moment between, the
		// launcher would take the accessibility bus down and start it again
		// while the next probe looks for it.
		std::vector<std::pair<const char*, bool>> settings
			= {{"IsEnabled", enabled}, {"ScreenReaderEnabled", screenReader}};
		std::stable_partition(settings.begin(), settings.end(), [](const auto& setting) {
			return setting.second;
		});
		for (const auto& [property, value] : settings) {
			ASSERT_TRUE(
				ChildProcess::Run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
									  "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
									  "string:org.a11y.Status", std::string("string:") + property,
									  std::string("variant:boolean:") + (value ? "true" : "false")},
					Environment(fRoot), kTimeoutMs, &reply))
				<< "the status could not be set";
		}
	}

	// The probe's output for the running program, after it has run the
	// command and let the events settle.
	std::string Probe(
		const ChildProcess& program, int settleMs, std::vector<std::string> command) const
	{
		std::vector<std::string> argv = {kPython, ATSPIPROBE_PATH, "tree",
			std::to_string(program.Pid()), std::to_string(settleMs)};
		argv.insert(argv.end(), command.begin(), command.end());
		std::string output;
		EXPECT_TRUE(ChildProcess::Run(argv, Environment(fRoot), 3 * kTimeoutMs, &output))
			<< "the probe failed:\n"
			<< output;
		return output;
	}

	// The program's window, focused for typing; 0 when it never came.
	unsigned long StartAndFocus(ChildProcess* program) const
	{
		StartProgram(program);
		const unsigned long window = WaitForWindow(*program);
		if (window != 0)
			Focus(window);
		return window;
	}

	// How many connections the program holds: on the session bus, on the
	// accessibility bus, and sockets of any kind.
	void Connections(
		const ChildProcess& program, int* session, int* accessibility, int* sockets) const
	{
		std::string output;
		EXPECT_TRUE(ChildProcess::Run(
			{kPython, ATSPIPROBE_PATH, "connections", std::to_string(program.Pid())},
			Environment(fRoot), kTimeoutMs, &output));
		std::istringstream in(output);
		std::string word;
		*session = *accessibility = -1;
		in >> word >> *session >> word >> *accessibility;
		*sockets = 0;
		for (const auto& fd :
			fs::directory_iterator("/proc/" + std::to_string(program.Pid()) + "/fd")) {
			std::error_code error;
			if (fs::read_symlink(fd.path(), error).string().rfind("socket:", 0) == 0)
				(*sockets)++;
		}
	}

	static inline Sandbox* sDesktop = nullptr;
	static inline ChildProcess* sLauncher = nullptr;
	static inline ChildProcess* sSessionBus = nullptr;
	static inline std::vector<std::string> sBus;
};

// Either setting turns it on; the window is there as a screen reader
// lists it, with the focus told as it arrives.
TEST_F(AccessibilityTest, TheWindowIsThereWithItsFieldLabelAndButton)
{
	const std::pair<bool, bool> settings[] = {{true, false}, {false, true}};
	for (const auto& [enabled, screenReader] : settings) {
		SCOPED_TRACE(std::string("IsEnabled ") + (enabled ? "on" : "off") + ", ScreenReaderEnabled "
			+ (screenReader ? "on" : "off"));
		SetStatus(enabled, screenReader);
		std::string output;
		std::vector<std::string> argv = {kPython, ATSPIPROBE_PATH, "launch", "300", OMBREL_PATH};
		ASSERT_TRUE(ChildProcess::Run(argv, Environment(fRoot), 3 * kTimeoutMs, &output)) << output;

		const std::vector<Node> nodes = Nodes(output);
		ASSERT_EQ(nodes.size(), 5u) << output;
		EXPECT_EQ(nodes[0].role, "application");
		EXPECT_EQ(nodes[0].name, "Ombrel");
		EXPECT_EQ(nodes[1].role, "frame");
		EXPECT_EQ(nodes[1].name, "Run\u2026");
		EXPECT_EQ(nodes[1].depth, 1);
		for (size_t i = 2; i < nodes.size(); i++)
			EXPECT_EQ(nodes[i].depth, 2) << nodes[i].role << " is not in the frame";

		const Node* entry = FindNode(nodes, "entry");
		const Node* label = FindNode(nodes, "label");
		const Node* button = FindNode(nodes, "push button");
		ASSERT_TRUE(entry != nullptr && label != nullptr && button != nullptr) << output;
		EXPECT_EQ(entry->name, "Command:");
		for (const char* state : {"editable", "focusable", "focused", "single line", "showing"})
			EXPECT_TRUE(HasState(*entry, state)) << "the entry is not " << state;
		EXPECT_EQ(entry->relations, "labelled-by:Command:");
		EXPECT_EQ(entry->text, "");
		EXPECT_EQ(label->name, "Command:");
		EXPECT_EQ(label->relations, "label-for:Command:");
		EXPECT_FALSE(HasState(*label, "focusable"));
		EXPECT_EQ(button->name, "OK");
		EXPECT_EQ(button->actions, "click");
		EXPECT_TRUE(HasState(*button, "is default"));
		EXPECT_FALSE(HasState(*button, "focused"));

		const std::vector<Event> events = Events(output);
		const std::vector<Event> focused = EventsOf(events, "object:state-changed:focused");
		ASSERT_EQ(focused.size(), 1u) << output;
		EXPECT_EQ(focused[0].role, "entry");
		EXPECT_EQ(focused[0].detail1, "1");
		EXPECT_EQ(EventsOf(events, "focus:").size(), 1u);
		EXPECT_EQ(EventsOf(events, "window:activate").size(), 1u);
	}
}

// Each typed character is told as inserted where it went, each offer as
// the rest of the name inserted behind it and removed again by the next
// key; the offered tail is the selection, and the caret stands at the end.
TEST_F(AccessibilityTest, TypingAndTheOfferAreToldAndReadable)
{
	ChildProcess program;
	const unsigned long window = StartAndFocus(&program);
	ASSERT_NE(window, 0u);
	const std::string output = Probe(program, 500, {"xdotool", "type", "--delay", "100", "xlo"});

	std::vector<std::string> inserted;
	std::vector<std::string> deleted;
	for (const Event& event : EventsOf(Events(output), "object:text-changed:insert"))
		inserted.push_back(event.detail1 + ":" + event.data);
	for (const Event& event : EventsOf(Events(output), "object:text-changed:delete"))
		deleted.push_back(event.detail1 + ":" + event.data);
	EXPECT_EQ(inserted, (std::vector<std::string>{"0:x", "1:logo", "1:l", "2:ogo", "2:o", "3:go"}))
		<< output;
	EXPECT_EQ(deleted, (std::vector<std::string>{"1:logo", "2:ogo"})) << output;
	const std::vector<Event> carets = EventsOf(Events(output), "object:text-caret-moved");
	ASSERT_FALSE(carets.empty());
	EXPECT_EQ(carets.back().detail1, "5");
	EXPECT_FALSE(EventsOf(Events(output), "object:text-selection-changed").empty());

	const std::vector<Node> nodes = Nodes(output);
	const Node* entry = FindNode(nodes, "entry");
	ASSERT_NE(entry, nullptr) << output;
	EXPECT_EQ(entry->text, "xlogo");
	EXPECT_EQ(entry->caret, "5");
	EXPECT_EQ(entry->selections, "3-5");

	// What a screen reader reads of the field, character by character and
	// as its one line; offsets past either end give nothing there. The
	// characters have the field's box, and there is one attribute run.
	std::vector<std::string> reads;
	for (const Fields& line : Lines(output, "reads")) {
		if (line.size() > 1 && line[1] == "entry")
			reads.assign(line.begin() + 2, line.end());
	}
	EXPECT_EQ(reads,
		(std::vector<std::string>{"l@1-2", "x@0-1", "o@2-3", "@0-0", "@5-5", "xlogo@0-5", "@0-0",
			"@5-5", "o@4-5", "o", "0-5", entry->extents, entry->extents}))
		<< output;

	// The frame is where the window is on the screen, the field inside it.
	int x = 0, y = 0, width = 0, height = 0;
	ASSERT_TRUE(sServer->Position(window, &x, &y) && sServer->Size(window, &width, &height));
	const Node* frame = FindNode(nodes, "frame");
	ASSERT_NE(frame, nullptr);
	EXPECT_EQ(frame->extents,
		std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + ","
			+ std::to_string(height));
	int ex = 0, ey = 0, ew = 0, eh = 0;
	ASSERT_EQ(sscanf(entry->extents.c_str(), "%d,%d,%d,%d", &ex, &ey, &ew, &eh), 4)
		<< entry->extents;
	EXPECT_TRUE(ex > x && ey > y && ex + ew < x + width && ey + eh < y + height && ew > 0 && eh > 0)
		<< "the field at " << entry->extents << " is not inside the window at " << frame->extents;

	// It holds the accessibility bus, and only that: the session bus was
	// read once and left.
	int session = 0;
	int accessibility = 0;
	int sockets = 0;
	Connections(program, &session, &accessibility, &sockets);
	EXPECT_EQ(session, 0);
	EXPECT_EQ(accessibility, 1);
}

// The button's action does what a click does: the offered command runs.
TEST_F(AccessibilityTest, TheClickActionRunsTheCommand)
{
	ChildProcess program;
	ASSERT_NE(StartAndFocus(&program), 0u);
	Type("xlo");
	Probe(program, 0, {"click", "OK"});
	EXPECT_EQ(WaitForExit(&program), 0);
	ASSERT_TRUE(Exists(fMarker)) << "the command did not run";
	EXPECT_EQ(ReadFile(fMarker), fRoot + "/" + Sandbox::kBeosBin + "/xlogo\n");
}

// A command that cannot run: the message comes as an alert, told as it
// arrives and as it shows with the window again.
TEST_F(AccessibilityTest, AFailureIsAnnounced)
{
	ChildProcess program;
	ASSERT_NE(StartAndFocus(&program), 0u);
	Type("nosuchcmd");
	const std::string output = Probe(program, 1000, {"xdotool", "key", "Return"});

	const std::vector<Node> nodes = Nodes(output);
	const Node* alert = FindNode(nodes, "alert");
	ASSERT_NE(alert, nullptr) << output;
	EXPECT_NE(alert->name.find("nosuchcmd"), std::string::npos) << alert->name;
	EXPECT_EQ(alert->text, alert->name);
	const std::vector<Event> events = Events(output);
	const std::vector<Event> added = EventsOf(events, "object:children-changed:add");
	ASSERT_EQ(added.size(), 1u) << output;
	EXPECT_EQ(added[0].role, "frame");
	EXPECT_EQ(added[0].data, alert->name);
	const std::vector<Event> inserted = EventsOf(events, "object:text-changed:insert");
	ASSERT_EQ(inserted.size(), 1u) << output;
	EXPECT_EQ(inserted[0].data, alert->name);
	bool shown = false;
	for (const Event& event : EventsOf(events, "object:state-changed:showing"))
		shown = shown || (event.role == "alert" && event.detail1 == "1");
	EXPECT_TRUE(shown) << output;
	EXPECT_EQ(EventsOf(events, "window:activate").size(), 1u) << output;
	EndWithEscape(&program);
}

// Whether the session bus, as dbus-monitor logged it, saw a connection ask
// for org.a11y.Status and then saw that connection go.
bool StatusReadAndLeft(const std::string& log)
{
	std::istringstream in(log);
	std::string asker;
	std::string header;
	std::vector<std::string> arguments;
	// A message is its header line and its indented argument lines.
	auto message = [&] {
		if (header.find("member=Get") != std::string::npos && !arguments.empty()
			&& arguments[0] == "string \"org.a11y.Status\"") {
			const size_t from = header.find(" sender=") + 8;
			asker = header.substr(from, header.find(' ', from) - from);
		}
		const std::string name = "string \"" + asker + "\"";
		return !asker.empty() && header.find("member=NameOwnerChanged") != std::string::npos
			&& arguments == std::vector<std::string>{name, name, "string \"\""};
	};
	for (std::string line; std::getline(in, line);) {
		if (line.empty() || line[0] != ' ') {
			if (message())
				return true;
			header = line;
			arguments.clear();
		} else {
			arguments.push_back(line.substr(line.find_first_not_of(' ')));
		}
	}
	return message();
}

// Whether the process has a thread of that name.
bool HasThread(pid_t pid, const std::string& name)
{
	std::error_code error;
	for (const auto& task :
		fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
		if (ReadFile(task.path().string() + "/comm") == name + "\n")
			return true;
	}
	return false;
}

// With accessibility off the status is read and nothing is kept: no
// connection to either bus, no socket but the X server's. An absence is
// only seen once what could have made it a presence is over: the session
// bus, watched from before the start, sees the program's connection ask
// for the status and go again, and then the bridge's thread ends, the one
// thread that would connect.
TEST_F(AccessibilityTest, OffKeepsNoConnection)
{
	SetStatus(false, false);
	const std::string log = fSandbox.Path("session bus");
	ChildProcess monitor;
	std::string error;
	ASSERT_TRUE(monitor.Start({"sh", "-c", "exec dbus-monitor --session > \"$0\"", log},
		Environment(fRoot), false, &error))
		<< error;
	// It says so once it listens: the bus takes its name as it turns into
	// a monitor.
	ASSERT_TRUE(WaitFor([&] {
		return ReadFile(log).find("member=NameLost") != std::string::npos;
	})) << "dbus-monitor never listened";

	ChildProcess program;
	ASSERT_NE(StartAndFocus(&program), 0u);
	EXPECT_TRUE(WaitFor([&] {
		return StatusReadAndLeft(ReadFile(log));
	})) << "the program never read the status and left the session bus:\n"
		<< ReadFile(log);
	EXPECT_TRUE(WaitFor([&] {
		return !HasThread(program.Pid(), "accessibility");
	})) << "the accessibility thread goes on";
	int session = -1;
	int accessibility = -1;
	int sockets = -1;
	Connections(program, &session, &accessibility, &sockets);
	EXPECT_EQ(session, 0);
	EXPECT_EQ(accessibility, 0);
	EXPECT_EQ(sockets, 1);
	EndWithEscape(&program);
}

} // namespace
