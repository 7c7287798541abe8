#include "X11Clipboard.h"

#include <algorithm>

#include "Message.h"
#include "OS.h"
#include "XText.h"

namespace {

// The largest piece of text put in one request (the server takes at
// least 256 KB in one); larger text goes in INCR pieces of this size.
const size_t kPiece = 64 * 1024;
// Text larger than this from another program is refused: it is far more
// than any command line the system can run, and it must not exhaust the
// memory.
const size_t kMaxText = 4 * 1024 * 1024;
// How long a read may take in all, however the owner sends its text.
const bigtime_t kReadPatience = 3000000;
// How long a requestor may leave a transfer before asking for its next
// piece, and how many transfers may run at once.
const bigtime_t kServePatience = 3000000;
const size_t kMaxTransfers = 32;
// The text targets asked for, in turn while the owner refuses them.
const size_t kTextTargets = 3;

uint8 EventType(const xcb_generic_event_t* event)
{
	return event->response_type & 0x7F;
}

} // namespace

X11Clipboard::X11Clipboard(xcb_connection_t* connection, XAtoms* atoms, xcb_window_t window)
	: fConnection(connection), fAtoms(atoms), fWindow(window)
{
}

xcb_atom_t X11Clipboard::SelectionAtom(display_selection selection)
{
	return selection == kDisplayPrimary ? xcb_atom_t(XCB_ATOM_PRIMARY)
										: (*fAtoms)[XAtom::kClipboard];
}

xcb_atom_t X11Clipboard::TextTarget(size_t index)
{
	switch (index) {
		case 0:
			return (*fAtoms)[XAtom::kUtf8String];
		case 1:
			return (*fAtoms)[XAtom::kTextPlainUtf8];
	}
	return XCB_ATOM_STRING;
}

bool X11Clipboard::IsText(xcb_atom_t type)
{
	for (size_t i = 0; i < kTextTargets; i++) {
		if (type == TextTarget(i))
			return true;
	}
	return false;
}

void X11Clipboard::SetText(display_selection selection, const std::string& text)
{
	fText[selection] = std::make_shared<const std::string>(text);
	fLatin1[selection].reset();
	// The server's own time: the last one we saw may be older than that of
	// the program that took the selection since, and the server would
	// refuse to give it back.
	xcb_set_selection_owner(fConnection, fWindow, SelectionAtom(selection), XCB_CURRENT_TIME);
}

void X11Clipboard::HandleEvent(const xcb_generic_event_t* event)
{
	switch (EventType(event)) {
		case XCB_SELECTION_REQUEST:
			Answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
			break;
		case XCB_SELECTION_NOTIFY:
			HandleAnswer(*reinterpret_cast<const xcb_selection_notify_event_t*>(event));
			break;
		case XCB_SELECTION_CLEAR: {
			const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
			for (const display_selection selection : {kDisplayClipboard, kDisplayPrimary}) {
				if (clear->owner == fWindow && clear->selection == SelectionAtom(selection)) {
					fText[selection].reset();
					fLatin1[selection].reset();
				}
			}
			break;
		}
		case XCB_PROPERTY_NOTIFY: {
			const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
			if (notify->window == fWindow && notify->atom == (*fAtoms)[XAtom::kTransfer]) {
				if (notify->state == XCB_PROPERTY_NEW_VALUE && !fReads.empty()
					&& fReads.front().incremental)
					HandlePiece();
				break;
			}
			auto found = fOutgoing.find({notify->window, notify->atom});
			if (notify->state == XCB_PROPERTY_DELETE && found != fOutgoing.end())
				SendPiece(found);
			break;
		}
		case XCB_DESTROY_NOTIFY: {
			const auto* destroy = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
			auto first = fOutgoing.lower_bound({destroy->window, 0});
			auto last = fOutgoing.lower_bound({destroy->window + 1, 0});
			fOutgoing.erase(first, last);
			break;
		}
	}
}

void X11Clipboard::Answer(const xcb_selection_request_event_t& request)
{
	const xcb_atom_t property
		= Serve(request, request.property != XCB_ATOM_NONE ? request.property : request.target);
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

xcb_atom_t X11Clipboard::Serve(const xcb_selection_request_event_t& request, xcb_atom_t property)
{
	display_selection selection = kDisplayClipboard;
	if (request.selection == XCB_ATOM_PRIMARY)
		selection = kDisplayPrimary;
	else if (request.selection != SelectionAtom(kDisplayClipboard))
		return XCB_ATOM_NONE;
	if (fText[selection] == nullptr)
		return XCB_ATOM_NONE;

	const xcb_atom_t utf8 = (*fAtoms)[XAtom::kUtf8String];
	const xcb_atom_t text = (*fAtoms)[XAtom::kText];
	const xcb_atom_t plain = (*fAtoms)[XAtom::kTextPlainUtf8];
	if (request.target == (*fAtoms)[XAtom::kTargets]) {
		const xcb_atom_t targets[]
			= {(*fAtoms)[XAtom::kTargets], utf8, plain, XCB_ATOM_STRING, text};
		xcb_change_property(fConnection, XCB_PROP_MODE_REPLACE, request.requestor, property,
			XCB_ATOM_ATOM, 32, 5, targets);
		return property;
	}
	Outgoing transfer;
	if (request.target == XCB_ATOM_STRING) {
		if (fLatin1[selection] == nullptr)
			fLatin1[selection]
				= std::make_shared<const std::string>(Latin1FromUtf8(*fText[selection]));
		transfer.data = fLatin1[selection];
		transfer.type = XCB_ATOM_STRING;
	} else if (request.target == utf8 || request.target == plain || request.target == text) {
		transfer.data = fText[selection];
		transfer.type = request.target == plain ? plain : utf8;
	} else {
		return XCB_ATOM_NONE;
	}

	if (transfer.data->size() <= kPiece) {
		xcb_change_property(fConnection, XCB_PROP_MODE_REPLACE, request.requestor, property,
			transfer.type, 8, uint32_t(transfer.data->size()), transfer.data->data());
		return property;
	}
	if (fOutgoing.size() >= kMaxTransfers)
		return XCB_ATOM_NONE;
	// The requestor deletes the property to ask for each piece; the
	// destruction of its window ends the transfer.
	const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
	xcb_change_window_attributes(fConnection, request.requestor, XCB_CW_EVENT_MASK, &events);
	const uint32_t size = uint32_t(transfer.data->size());
	xcb_change_property(fConnection, XCB_PROP_MODE_REPLACE, request.requestor, property,
		(*fAtoms)[XAtom::kIncr], 32, 1, &size);
	transfer.deadline = system_time() + kServePatience;
	fOutgoing[{request.requestor, property}] = std::move(transfer);
	return property;
}

void X11Clipboard::SendPiece(Transfers::iterator found)
{
	Outgoing& transfer = found->second;
	const size_t size = std::min(kPiece, transfer.data->size() - transfer.sent);
	xcb_change_property(fConnection, XCB_PROP_MODE_REPLACE, found->first.first, found->first.second,
		transfer.type, 8, uint32_t(size), transfer.data->data() + transfer.sent);
	transfer.sent += size;
	transfer.deadline = system_time() + kServePatience;
	// The empty piece after the last one ends the transfer.
	if (size == 0)
		Drop(found);
	xcb_flush(fConnection);
}

X11Clipboard::Transfers::iterator X11Clipboard::Drop(Transfers::iterator transfer)
{
	const xcb_window_t requestor = transfer->first.first;
	transfer = fOutgoing.erase(transfer);
	// The requestor's window is left as it was once its last transfer ends.
	const bool more = transfer != fOutgoing.end() && transfer->first.first == requestor;
	const bool earlier
		= transfer != fOutgoing.begin() && std::prev(transfer)->first.first == requestor;
	if (!more && !earlier) {
		const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
		xcb_change_window_attributes(fConnection, requestor, XCB_CW_EVENT_MASK, &none);
	}
	return transfer;
}

void X11Clipboard::RequestText(display_selection selection, const BMessenger& target)
{
	// The server says whether we still own it: another program may have
	// taken it with its notice to us not read yet.
	if (fText[selection] != nullptr) {
		XPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
			fConnection, xcb_get_selection_owner(fConnection, SelectionAtom(selection)), nullptr));
		if (owner != nullptr && owner->owner == fWindow) {
			BMessage answer = Display::SelectionMessage(selection, B_OK, *fText[selection]);
			target.SendMessage(&answer);
			return;
		}
	}
	for (Read& read : fReads) {
		if (read.selection == selection) {
			read.targets.push_back(target);
			return;
		}
	}
	Read read;
	read.selection = selection;
	read.targets.push_back(target);
	read.deadline = system_time() + kReadPatience;
	fReads.push_back(std::move(read));
	if (fReads.size() == 1)
		Ask();
}

void X11Clipboard::Ask()
{
	const Read& read = fReads.front();
	xcb_convert_selection(fConnection, fWindow, SelectionAtom(read.selection),
		TextTarget(read.target), (*fAtoms)[XAtom::kTransfer], XCB_CURRENT_TIME);
	xcb_flush(fConnection);
}

void X11Clipboard::HandleAnswer(const xcb_selection_notify_event_t& notify)
{
	if (fReads.empty() || notify.requestor != fWindow)
		return;
	Read& read = fReads.front();
	if (read.incremental || notify.selection != SelectionAtom(read.selection)
		|| notify.target != TextTarget(read.target))
		return;
	if (notify.property == XCB_ATOM_NONE) {
		// Refused: the next text target, or nothing to paste once none is
		// left.
		if (++read.target < kTextTargets)
			Ask();
		else
			Finish(B_OK);
		return;
	}
	XPtr<xcb_get_property_reply_t> reply = TakeTransfer();
	if (reply == nullptr) {
		Finish(B_ERROR);
		return;
	}
	// Deleting the property has asked for the first piece.
	if (reply->type == (*fAtoms)[XAtom::kIncr]) {
		read.incremental = true;
		return;
	}
	const status_t status = Append(*reply);
	Finish(status);
}

void X11Clipboard::HandlePiece()
{
	XPtr<xcb_get_property_reply_t> reply = TakeTransfer();
	if (reply == nullptr) {
		Finish(B_ERROR);
		return;
	}
	// The empty piece ends the transfer.
	if (xcb_get_property_value_length(reply.get()) == 0) {
		Finish(B_OK);
		return;
	}
	const status_t status = Append(*reply);
	if (status != B_OK)
		Finish(status);
}

status_t X11Clipboard::Append(const xcb_get_property_reply_t& reply)
{
	Read& read = fReads.front();
	if (!IsText(reply.type) || reply.format != 8)
		return B_BAD_TYPE;
	const size_t length = size_t(xcb_get_property_value_length(&reply));
	if (reply.bytes_after != 0 || read.text.size() + length > kMaxText)
		return B_NO_MEMORY;
	read.type = reply.type;
	read.text.append(static_cast<const char*>(xcb_get_property_value(&reply)), length);
	return B_OK;
}

void X11Clipboard::Finish(status_t status)
{
	Read read = std::move(fReads.front());
	fReads.pop_front();
	const std::string text
		= read.type == XCB_ATOM_STRING ? Utf8FromLatin1(read.text) : std::move(read.text);
	BMessage answer = Display::SelectionMessage(read.selection, status, text);
	for (const BMessenger& target : read.targets)
		target.SendMessage(&answer);
	if (!fReads.empty())
		Ask();
}

XPtr<xcb_get_property_reply_t> X11Clipboard::TakeTransfer()
{
	// Read and deleted in one request: for an INCR transfer the deletion
	// is what asks the owner for the next piece. A round trip to the
	// server, which answers at once, not to the owner.
	return XPtr<xcb_get_property_reply_t>(xcb_get_property_reply(fConnection,
		xcb_get_property(fConnection, 1, fWindow, (*fAtoms)[XAtom::kTransfer],
			XCB_GET_PROPERTY_TYPE_ANY, 0, uint32_t(kMaxText / 4)),
		nullptr));
}

void X11Clipboard::Expire(bigtime_t now)
{
	for (auto transfer = fOutgoing.begin(); transfer != fOutgoing.end();) {
		if (transfer->second.deadline <= now)
			transfer = Drop(transfer);
		else
			++transfer;
	}
	// Reads are queued in the order of their deadlines.
	while (!fReads.empty() && fReads.front().deadline <= now)
		Finish(B_TIMED_OUT);
}

bigtime_t X11Clipboard::Due() const
{
	bigtime_t due = fReads.empty() ? B_INFINITE_TIMEOUT : fReads.front().deadline;
	for (const auto& transfer : fOutgoing)
		due = std::min(due, transfer.second.deadline);
	return due;
}
