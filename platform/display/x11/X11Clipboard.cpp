#include "X11Clipboard.h"

#include <algorithm>

#include "OS.h"
#include "XText.h"

namespace {

// The largest piece of text put in one request (the server takes at
// least 256 KB in one); larger text goes in INCR pieces of this size.
const size_t kPiece = 64 * 1024;
// Text larger than this from another program is refused: nobody pastes
// it into a command line, and it must not exhaust the memory.
const size_t kMaxText = 16 * 1024 * 1024;
// How long an owner may keep us waiting for each answer.
const bigtime_t kPatience = 1000000;

} // namespace

X11Clipboard::X11Clipboard(xcb_connection_t* connection, XAtoms* atoms, xcb_window_t window)
	: fConnection(connection), fAtoms(atoms), fWindow(window)
{
}

void X11Clipboard::SetText(const std::string& text)
{
	fText = text;
	fOwned = true;
	// The server's own time: the last one we saw may be older than that of
	// the program that took the clipboard since, and the server would
	// refuse to give it back.
	xcb_set_selection_owner(fConnection, fWindow, (*fAtoms)[XAtom::kClipboard], XCB_CURRENT_TIME);
}

void X11Clipboard::HandleEvent(const xcb_generic_event_t* event)
{
	switch (event->response_type & 0x7F) {
		case XCB_SELECTION_REQUEST:
			Answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
			break;
		case XCB_SELECTION_CLEAR: {
			const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
			if (clear->owner == fWindow && clear->selection == (*fAtoms)[XAtom::kClipboard]) {
				fOwned = false;
				fText.clear();
			}
			break;
		}
		case XCB_PROPERTY_NOTIFY: {
			const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
			if (notify->state == XCB_PROPERTY_DELETE
				&& fOutgoing.count({notify->window, notify->atom}) != 0)
				SendPiece(notify->window, notify->atom);
			break;
		}
	}
}

void X11Clipboard::Answer(const xcb_selection_request_event_t& request)
{
	xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
	const xcb_atom_t utf8 = (*fAtoms)[XAtom::kUtf8String];
	const bool ours = fOwned && request.selection == (*fAtoms)[XAtom::kClipboard];
	if (!ours) {
		property = XCB_ATOM_NONE;
	} else if (request.target == (*fAtoms)[XAtom::kTargets]) {
		const xcb_atom_t targets[]
			= {(*fAtoms)[XAtom::kTargets], utf8, XCB_ATOM_STRING, (*fAtoms)[XAtom::kText]};
		xcb_change_property(fConnection, XCB_PROP_MODE_REPLACE, request.requestor, property,
			XCB_ATOM_ATOM, 32, 4, targets);
	} else if (request.target == utf8 || request.target == XCB_ATOM_STRING
		|| request.target == (*fAtoms)[XAtom::kText]) {
		Outgoing transfer;
		transfer.type = request.target == XCB_ATOM_STRING ? xcb_atom_t(XCB_ATOM_STRING) : utf8;
		transfer.data = transfer.type == XCB_ATOM_STRING ? Latin1FromUtf8(fText) : fText;
		if (transfer.data.size() <= kPiece) {
			xcb_change_property(fConnection, XCB_PROP_MODE_REPLACE, request.requestor, property,
				transfer.type, 8, uint32_t(transfer.data.size()), transfer.data.data());
		} else {
			// The requestor deletes the property to ask for each piece.
			const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
			xcb_change_window_attributes(
				fConnection, request.requestor, XCB_CW_EVENT_MASK, &events);
			const uint32_t size = uint32_t(transfer.data.size());
			xcb_change_property(fConnection, XCB_PROP_MODE_REPLACE, request.requestor, property,
				(*fAtoms)[XAtom::kIncr], 32, 1, &size);
			fOutgoing[{request.requestor, property}] = std::move(transfer);
		}
	} else {
		property = XCB_ATOM_NONE;
	}

	xcb_selection_notify_event_t notify = {};
	notify.response_type = XCB_SELECTION_NOTIFY;
	notify.time = request.time;
	notify.requestor = request.requestor;
	notify.selection = request.selection;
	notify.target = request.target;
	notify.property = property;
	xcb_send_event(fConnection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
		reinterpret_cast<const char*>(&notify));
	xcb_flush(fConnection);
}

void X11Clipboard::SendPiece(xcb_window_t requestor, xcb_atom_t property)
{
	auto found = fOutgoing.find({requestor, property});
	Outgoing& transfer = found->second;
	const size_t size = std::min(kPiece, transfer.data.size() - transfer.sent);
	xcb_change_property(fConnection, XCB_PROP_MODE_REPLACE, requestor, property, transfer.type, 8,
		uint32_t(size), transfer.data.data() + transfer.sent);
	transfer.sent += size;
	// The empty piece after the last one ends the transfer.
	if (size == 0) {
		fOutgoing.erase(found);
		const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
		xcb_change_window_attributes(fConnection, requestor, XCB_CW_EVENT_MASK, &none);
	}
	xcb_flush(fConnection);
}

status_t X11Clipboard::GetText(std::string* text, const WaitHook& wait)
{
	text->clear();
	// The server says whether we still own it: another program may have
	// taken it with its notice to us not read yet.
	if (fOwned) {
		XPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(fConnection,
			xcb_get_selection_owner(fConnection, (*fAtoms)[XAtom::kClipboard]), nullptr));
		if (owner != nullptr && owner->owner == fWindow) {
			*text = fText;
			return B_OK;
		}
	}
	bool refused = false;
	status_t status = Convert((*fAtoms)[XAtom::kUtf8String], text, &refused, wait);
	if (status != B_OK || !refused)
		return status;
	std::string latin1;
	status = Convert(XCB_ATOM_STRING, &latin1, &refused, wait);
	if (status == B_OK && !refused)
		*text = Utf8FromLatin1(latin1);
	return status;
}

status_t X11Clipboard::Convert(
	xcb_atom_t target, std::string* text, bool* refused, const WaitHook& wait)
{
	const xcb_atom_t clipboard = (*fAtoms)[XAtom::kClipboard];
	const xcb_atom_t transfer = (*fAtoms)[XAtom::kTransfer];
	xcb_convert_selection(fConnection, fWindow, clipboard, target, transfer, XCB_CURRENT_TIME);
	xcb_flush(fConnection);
	XEvent answer = wait(
		[&](const xcb_generic_event_t* event) {
			const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
			return (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY
				&& notify->requestor == fWindow && notify->selection == clipboard;
		},
		system_time() + kPatience);
	if (answer == nullptr)
		return B_TIMED_OUT;
	const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(answer.get());
	*refused = notify->property == XCB_ATOM_NONE;
	if (*refused)
		return B_OK;

	XPtr<xcb_get_property_reply_t> reply = TakeTransfer();
	if (reply == nullptr)
		return B_ERROR;
	if (reply->type == (*fAtoms)[XAtom::kIncr])
		return ReadIncrementally(text, wait);
	if (reply->bytes_after != 0)
		return B_NO_MEMORY;
	text->assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
		size_t(xcb_get_property_value_length(reply.get())));
	return B_OK;
}

XPtr<xcb_get_property_reply_t> X11Clipboard::TakeTransfer()
{
	// Read and deleted in one request: for an INCR transfer the deletion
	// is what asks the owner for the next piece.
	return XPtr<xcb_get_property_reply_t>(xcb_get_property_reply(fConnection,
		xcb_get_property(fConnection, 1, fWindow, (*fAtoms)[XAtom::kTransfer],
			XCB_GET_PROPERTY_TYPE_ANY, 0, uint32_t(kMaxText / 4)),
		nullptr));
}

status_t X11Clipboard::ReadIncrementally(std::string* text, const WaitHook& wait)
{
	const xcb_atom_t transfer = (*fAtoms)[XAtom::kTransfer];
	while (true) {
		XEvent piece = wait(
			[&](const xcb_generic_event_t* event) {
				const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
				return (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY
					&& notify->window == fWindow && notify->atom == transfer
					&& notify->state == XCB_PROPERTY_NEW_VALUE;
			},
			system_time() + kPatience);
		if (piece == nullptr)
			return B_TIMED_OUT;
		XPtr<xcb_get_property_reply_t> reply = TakeTransfer();
		if (reply == nullptr)
			return B_ERROR;
		const size_t length = size_t(xcb_get_property_value_length(reply.get()));
		if (length == 0)
			return B_OK;
		if (text->size() + length > kMaxText)
			return B_NO_MEMORY;
		text->append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
	}
}
