/*
 * Drives an X input method client through library callbacks: Start registers them and asks for a
 * connection, Opened then asks for an input context, and ContextCreated makes it usable. Focus and
 * spot may be set before that, since fFocused keeps the one for ContextCreated and fSpot the other
 * for Opened. While fHasContext is false, Forward declines keys and the setters only record. The
 * callbacks get the object as a raw pointer, so it has to stay at one address while fIM lives.
 */
#include "X11InputMethod.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb-imdkit/encoding.h>
#include <xcb-imdkit/imclient.h>

std::string X11InputMethod::ServerName()
{
	const char* modifiers = getenv("XMODIFIERS");
	if (modifiers == nullptr)
		return std::string();
	const char* found = strstr(modifiers, "@im=");
	if (found == nullptr)
		return std::string();
	std::string name(found + 4);
	// The name ends at the next '@', as XMODIFIERS can hold several settings: "@im=fcitx@x=1"
	// gives "fcitx". Without a further '@', find gives npos and the whole rest is kept.
	name = name.substr(0, name.find('@'));
	return name == "none" ? std::string() : name;
}

std::unique_ptr<X11InputMethod> X11InputMethod::Start(
	xcb_connection_t* connection, int screen, xcb_window_t window, CommitHook commit, KeyHook key)
{
	const std::string name = ServerName();
	if (name.empty())
		return nullptr;
	std::unique_ptr<X11InputMethod> method(new X11InputMethod());
	method->fIM = xcb_xim_create(connection, screen, ("@im=" + name).c_str());
	// The destructor that runs on this return skips a null fIM.
	if (method->fIM == nullptr)
		return nullptr;
	method->fWindow = window;
	method->fCommit = std::move(commit);
	method->fKey = std::move(key);
	// Prepares the converter that Committed uses for text that is not UTF-8.
	xcb_compound_text_init();
	xcb_xim_set_use_utf8_string(method->fIM, true);
	xcb_xim_im_callback callbacks = {};
	callbacks.forward_event = &GaveBack;
	callbacks.commit_string = &Committed;
	callbacks.disconnected = &Disconnected;
	xcb_xim_set_im_callback(method->fIM, &callbacks, method.get());
	// Connects as the server's answers come, through Filter. False only
	// says that the server is not there yet: one that starts after the
	// program, or is slow to register, is connected to once it adds
	// itself to the root window's list of servers, which the library
	// watches meanwhile.
	xcb_xim_open(method->fIM, &Opened, true, method.get());
	return method;
}

X11InputMethod::~X11InputMethod()
{
	if (fIM == nullptr)
		return;
	xcb_xim_close(fIM);
	xcb_xim_destroy(fIM);
}

bool X11InputMethod::Filter(xcb_generic_event_t* event)
{
	return xcb_xim_filter_event(fIM, event);
}

bool X11InputMethod::Forward(const xcb_key_press_event_t& event)
{
	if (!fHasContext || event.event != fWindow)
		return false;
	xcb_key_press_event_t copy = event;
	return xcb_xim_forward_event(fIM, fContext, &copy);
}

void X11InputMethod::SetFocus(bool focused)
{
	fFocused = focused;
	if (!fHasContext)
		return;
	if (focused)
		xcb_xim_set_ic_focus(fIM, fContext);
	else
		xcb_xim_unset_ic_focus(fIM, fContext);
}

void X11InputMethod::SetSpot(int32_t x, int32_t y)
{
	const xcb_point_t spot = {int16_t(x), int16_t(y)};
	// Compared after narrowing to the 16 bits of an X point, so a caret that has not moved sends
	// nothing.
	if (spot.x == fSpot.x && spot.y == fSpot.y)
		return;
	fSpot = spot;
	if (!fHasContext)
		return;
	xcb_xim_nested_list attributes
		= xcb_xim_create_nested_list(fIM, XCB_XIM_XNSpotLocation, &fSpot, nullptr);
	xcb_xim_set_ic_values(
		fIM, fContext, nullptr, nullptr, XCB_XIM_XNPreeditAttributes, &attributes, nullptr);
	// The list's buffer is allocated by the library and left to the caller to free.
	free(attributes.data);
}

void X11InputMethod::Opened(_xcb_xim_t* im, void* self)
{
	auto* method = static_cast<X11InputMethod*>(self);
	// Over the spot: text comes only committed, and the server shows what
	// it composes in a window of its own at the spot, the caret.
	uint32_t style = XCB_IM_PreeditPosition | XCB_IM_StatusNothing;
	xcb_xim_nested_list attributes
		= xcb_xim_create_nested_list(im, XCB_XIM_XNSpotLocation, &method->fSpot, nullptr);
	xcb_xim_create_ic(im, &ContextCreated, self, XCB_XIM_XNInputStyle, &style,
		XCB_XIM_XNClientWindow, &method->fWindow, XCB_XIM_XNFocusWindow, &method->fWindow,
		XCB_XIM_XNPreeditAttributes, &attributes, nullptr);
	free(attributes.data);
}

void X11InputMethod::ContextCreated(_xcb_xim_t*, uint16_t context, void* self)
{
	auto* method = static_cast<X11InputMethod*>(self);
	method->fContext = context;
	method->fHasContext = true;
	// Sends the focus recorded while there was no context; fHasContext must be true by now, or
	// SetFocus would return before sending.
	method->SetFocus(method->fFocused);
}

void X11InputMethod::Committed(
	_xcb_xim_t* im, uint16_t, uint32_t, char* text, uint32_t length, uint32_t*, size_t, void* self)
{
	auto* method = static_cast<X11InputMethod*>(self);
	if (text == nullptr || length == 0)
		return;
	// The text is bounded by length, not by a terminator, in both encodings.
	if (xcb_xim_get_encoding(im) == XCB_XIM_UTF8_STRING) {
		method->fCommit(std::string(text, length));
		return;
	}
	size_t converted = 0;
	char* utf8 = xcb_compound_text_to_utf8(text, length, &converted);
	if (utf8 == nullptr)
		return;
	method->fCommit(std::string(utf8, converted));
	free(utf8);
}

void X11InputMethod::GaveBack(_xcb_xim_t*, uint16_t, xcb_key_press_event_t* event, void* self)
{
	// Goes to the hook and not through Forward, which would send the key to the server again.
	static_cast<X11InputMethod*>(self)->fKey(*event);
}

void X11InputMethod::Disconnected(_xcb_xim_t*, void* self)
{
	// From here Forward returns false, so the caller decodes keys itself; fFocused and fSpot stay
	// for a later context.
	static_cast<X11InputMethod*>(self)->fHasContext = false;
}
