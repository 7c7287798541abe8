#include "XWmProtocol.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "XAtoms.h"
#include "XHandles.h"
#include "XText.h"

namespace {

// ICCCM's WM_NORMAL_HINTS and WM_HINTS.
enum : uint32_t {
	kUserPosition = 1,
	kProgramPosition = 4,
	kMinSize = 16,
	kMaxSize = 32,
	kWinGravity = 512,
	kStaticGravity = 10,
	kInputHint = 1,
	kStateHint = 2,
	kNormalState = 1,
};

// EWMH: a request from an ordinary application, not a pager.
const uint32_t kSourceApplication = 1;

// Motif's window manager hints, which most managers honour: the functions
// that the window's frame offers.
enum : uint32_t {
	kMotifFunctionsHint = 1,
	kMotifResize = 2,
	kMotifMove = 4,
	kMotifClose = 32,
};

// What a message to the root is sent as, so that the manager gets it.
const uint32_t kToManager
	= XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;

// The startup notification protocol's quoting of a value.
std::string QuotedValue(const std::string& value)
{
	std::string quoted = "\"";
	for (const char c : value) {
		if (c == '"' || c == '\\')
			quoted += '\\';
		quoted += c;
	}
	return quoted + "\"";
}

// A launcher's startup id ends in "_TIME" and the server time of the
// click or key that started us, which is our first user time.
xcb_timestamp_t StartupTime(const std::string& id)
{
	const size_t found = id.rfind("_TIME");
	if (found == std::string::npos)
		return XCB_CURRENT_TIME;
	return xcb_timestamp_t(strtoul(id.c_str() + found + 5, nullptr, 10));
}

} // namespace

XWmProtocol::XWmProtocol(
	xcb_connection_t* connection, xcb_window_t root, xcb_window_t utility, XAtoms* atoms)
	: fConnection(connection), fRoot(root), fUtility(utility), fAtoms(atoms)
{
	char host[256] = {};
	if (gethostname(host, sizeof(host) - 1) == 0)
		fHostName = host;
}

xcb_timestamp_t XWmProtocol::TakeStartupId()
{
	const char* startup = getenv("DESKTOP_STARTUP_ID");
	if (startup == nullptr || startup[0] == '\0')
		return XCB_CURRENT_TIME;
	fStartupId = startup;
	unsetenv("DESKTOP_STARTUP_ID");
	return StartupTime(fStartupId);
}

void XWmProtocol::SetProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
	uint8_t format, size_t count, const void* data)
{
	xcb_change_property(
		fConnection, XCB_PROP_MODE_REPLACE, window, property, type, format, uint32_t(count), data);
}

void XWmProtocol::Announce(xcb_window_t window, const std::string& title, const XSizeHints& hints,
	xcb_timestamp_t userTime, const std::vector<uint32_t>& icon)
{
	XAtoms& atoms = *fAtoms;
	SetNames(window, title);
	SetIdentity(window);
	SetSizeHints(window, hints);
	// A dialog, which tiling managers float at its own size, and whose
	// frame offers neither minimising nor maximising.
	const xcb_atom_t dialog = atoms[XAtom::kNetWmWindowTypeDialog];
	SetProperty(window, atoms[XAtom::kNetWmWindowType], XCB_ATOM_ATOM, 32, 1, &dialog);
	const uint32_t motif[5] = {kMotifFunctionsHint, kMotifResize | kMotifMove | kMotifClose};
	SetProperty(window, atoms[XAtom::kMotifWmHints], atoms[XAtom::kMotifWmHints], 32, 5, motif);
	if (!icon.empty())
		SetProperty(
			window, atoms[XAtom::kNetWmIcon], XCB_ATOM_CARDINAL, 32, icon.size(), icon.data());
	if (userTime != XCB_CURRENT_TIME)
		SetProperty(window, atoms[XAtom::kNetWmUserTime], XCB_ATOM_CARDINAL, 32, 1, &userTime);
	if (!fStartupId.empty())
		SetProperty(window, atoms[XAtom::kNetStartupId], atoms[XAtom::kUtf8String], 8,
			fStartupId.size(), fStartupId.data());
	// The manager says how large its frame will be before it maps the
	// window, so that the place can count it at once.
	const uint32_t none[5] = {};
	SendToRoot(window, atoms[XAtom::kNetRequestFrameExtents], none);
}

void XWmProtocol::SetIdentity(xcb_window_t window)
{
	XAtoms& atoms = *fAtoms;
	// WM_CLASS: the program's name, and the same capitalised as its class.
	std::string instance = program_invocation_short_name;
	std::string classes = instance + '\0' + instance + '\0';
	classes[instance.size() + 1] = char(toupper(uint8_t(classes[instance.size() + 1])));
	SetProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, classes.size(), classes.data());
	SetProperty(
		window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8, fHostName.size(), fHostName.data());
	const uint32_t pid = uint32_t(getpid());
	SetProperty(window, atoms[XAtom::kNetWmPid], XCB_ATOM_CARDINAL, 32, 1, &pid);
	const xcb_atom_t protocols[] = {atoms[XAtom::kWmDeleteWindow], atoms[XAtom::kNetWmPing]};
	SetProperty(window, atoms[XAtom::kWmProtocols], XCB_ATOM_ATOM, 32, 2, protocols);
	// Input wanted, shown normally, and no group leader.
	const uint32_t wmHints[9] = {kInputHint | kStateHint, 1, kNormalState};
	SetProperty(window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wmHints);
}

void XWmProtocol::SetNames(xcb_window_t window, const std::string& title)
{
	const std::string latin1 = Latin1FromUtf8(title);
	SetProperty(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, latin1.size(), latin1.data());
	SetProperty(window, (*fAtoms)[XAtom::kNetWmName], (*fAtoms)[XAtom::kUtf8String], 8,
		title.size(), title.data());
}

void XWmProtocol::SetSizeHints(xcb_window_t window, const XSizeHints& size)
{
	// The content's place, kept by the manager with the frame around it.
	uint32_t hints[18] = {};
	hints[0] = kUserPosition | kProgramPosition | kMinSize | kMaxSize | kWinGravity;
	hints[1] = uint32_t(size.frame.x);
	hints[2] = uint32_t(size.frame.y);
	hints[3] = uint32_t(size.frame.width);
	hints[4] = uint32_t(size.frame.height);
	hints[5] = uint32_t(size.minWidth);
	hints[6] = uint32_t(size.minHeight);
	hints[7] = uint32_t(size.maxWidth);
	hints[8] = uint32_t(size.maxHeight);
	hints[17] = kStaticGravity;
	SetProperty(window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
}

void XWmProtocol::RequestActivation(xcb_window_t window, xcb_timestamp_t time)
{
	// Asked for as the launched application, with the latest time we
	// know: a window manager that keeps new windows from taking the focus
	// gives it to one that the user has just asked for.
	const uint32_t activate[5] = {kSourceApplication, time, XCB_WINDOW_NONE, 0, 0};
	SendToRoot(window, (*fAtoms)[XAtom::kNetActiveWindow], activate);
}

void XWmProtocol::SendToRoot(xcb_window_t window, xcb_atom_t type, const uint32_t data[5])
{
	xcb_client_message_event_t message = {};
	message.response_type = XCB_CLIENT_MESSAGE;
	message.format = 32;
	message.window = window;
	message.type = type;
	memcpy(message.data.data32, data, sizeof(message.data.data32));
	xcb_send_event(fConnection, 0, fRoot, kToManager, reinterpret_cast<const char*>(&message));
}

void XWmProtocol::EndStartup()
{
	if (fStartupId.empty())
		return;
	// The message goes in pieces of 20 bytes, its final NUL included; the
	// first piece says where it begins.
	const std::string text = "remove: ID=" + QuotedValue(fStartupId);
	const size_t total = text.size() + 1;
	for (size_t offset = 0; offset < total; offset += 20) {
		xcb_client_message_event_t message = {};
		message.response_type = XCB_CLIENT_MESSAGE;
		message.format = 8;
		message.window = fUtility;
		message.type
			= (*fAtoms)[offset == 0 ? XAtom::kNetStartupInfoBegin : XAtom::kNetStartupInfo];
		memcpy(message.data.data8, text.c_str() + offset, std::min<size_t>(20, total - offset));
		xcb_send_event(fConnection, 0, fRoot, XCB_EVENT_MASK_PROPERTY_CHANGE,
			reinterpret_cast<const char*>(&message));
	}
	fStartupId.clear();
}

void XWmProtocol::Withdraw(xcb_window_t window)
{
	xcb_unmap_notify_event_t withdrawn = {};
	withdrawn.response_type = XCB_UNMAP_NOTIFY;
	withdrawn.event = fRoot;
	withdrawn.window = window;
	xcb_send_event(fConnection, 0, fRoot, kToManager, reinterpret_cast<const char*>(&withdrawn));
}

bool XWmProtocol::HandleClientMessage(const xcb_client_message_event_t& event)
{
	if (event.type != (*fAtoms)[XAtom::kWmProtocols] || event.format != 32)
		return false;
	const xcb_atom_t protocol = event.data.data32[0];
	if (protocol == (*fAtoms)[XAtom::kNetWmPing]) {
		xcb_client_message_event_t pong = event;
		pong.response_type = XCB_CLIENT_MESSAGE;
		pong.window = fRoot;
		xcb_send_event(fConnection, 0, fRoot, kToManager, reinterpret_cast<const char*>(&pong));
	}
	return protocol == (*fAtoms)[XAtom::kWmDeleteWindow];
}

bool XWmProtocol::IsFrameExtents(const xcb_property_notify_event_t& event)
{
	return event.atom == (*fAtoms)[XAtom::kNetFrameExtents]
		&& event.state == XCB_PROPERTY_NEW_VALUE;
}

bool XWmProtocol::ReadFrameExtents(
	xcb_window_t window, const PixelRect& root, FrameExtents* extents)
{
	XPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(fConnection,
		xcb_get_property(
			fConnection, 0, window, (*fAtoms)[XAtom::kNetFrameExtents], XCB_ATOM_CARDINAL, 0, 4),
		nullptr));
	if (reply == nullptr || xcb_get_property_value_length(reply.get()) != 16)
		return false;
	*extents
		= BoundedExtents(static_cast<const uint32_t*>(xcb_get_property_value(reply.get())), root);
	return true;
}

bool XWmProtocol::ReadWorkArea(const PixelRect& root, PixelRect* area)
{
	const xcb_get_property_cookie_t desktopCookie = xcb_get_property(
		fConnection, 0, fRoot, (*fAtoms)[XAtom::kNetCurrentDesktop], XCB_ATOM_CARDINAL, 0, 1);
	const xcb_get_property_cookie_t areaCookie = xcb_get_property(
		fConnection, 0, fRoot, (*fAtoms)[XAtom::kNetWorkarea], XCB_ATOM_CARDINAL, 0, 4 * 64);
	XPtr<xcb_get_property_reply_t> desktop(
		xcb_get_property_reply(fConnection, desktopCookie, nullptr));
	XPtr<xcb_get_property_reply_t> areas(xcb_get_property_reply(fConnection, areaCookie, nullptr));
	if (areas == nullptr)
		return false;
	uint32_t index = 0;
	if (desktop != nullptr && xcb_get_property_value_length(desktop.get()) == 4)
		index = *static_cast<const uint32_t*>(xcb_get_property_value(desktop.get()));
	const size_t count = size_t(xcb_get_property_value_length(areas.get())) / 16;
	if (count == 0)
		return false;
	if (index >= count)
		index = 0;
	const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(areas.get()));
	*area = BoundedArea(values + 4 * index, root);
	return true;
}
