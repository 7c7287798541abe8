/*
 * Finds the desktop's scale in two steps, a request and a later wait for its reply, whose text
 * goes to a parser that needs no server. A missing reply, a wrong type or an unusable number gives
 * a default DisplayScale.
 */
#include "XResources.h"

#include <charconv>

#include "XHandles.h"

namespace {

// Far more than any desktop's database; a longer one is read this far.
const uint32_t kMaxDatabaseWords = 256 * 1024;

std::string_view Trimmed(std::string_view text)
{
	const size_t first = text.find_first_not_of(" \t\r");
	if (first == std::string_view::npos)
		return std::string_view();
	return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

xcb_get_property_cookie_t RequestResourceDatabase(xcb_connection_t* connection, xcb_window_t root)
{
	// The length counts 32-bit words, so the limit comes to 1 MiB of text.
	return xcb_get_property(
		connection, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, kMaxDatabaseWords);
}

DisplayScale ReadResourceScale(xcb_connection_t* connection, xcb_get_property_cookie_t cookie)
{
	XPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
	if (reply == nullptr || reply->type != XCB_ATOM_STRING || reply->format != 8)
		return DisplayScale();
	// The view points into the reply, which stays alive until the parse has returned.
	return ScaleFromResources(
		std::string_view(static_cast<const char*>(xcb_get_property_value(reply.get())),
			size_t(xcb_get_property_value_length(reply.get()))));
}

DisplayScale ScaleFromResources(std::string_view database)
{
	// Lines are "name: value"; "!" begins a comment and "#" a directive,
	// neither of which has a colon that could count.
	std::string_view value;
	while (!database.empty()) {
		const size_t end = database.find('\n');
		const std::string_view line = database.substr(0, end);
		database = end == std::string_view::npos ? std::string_view() : database.substr(end + 1);
		const size_t colon = line.find(':');
		if (colon != std::string_view::npos && Trimmed(line.substr(0, colon)) == "Xft.dpi") {
			// A later line replaces an earlier one, even with an empty value, which then gives the
			// default.
			value = Trimmed(line.substr(colon + 1));
		}
	}
	if (value.empty())
		return DisplayScale();
	double dpi = 0;
	const char* last = value.data() + value.size();
	const std::from_chars_result parsed = std::from_chars(value.data(), last, dpi);
	// The number must fill the whole value: "96dpi" stops at the "d" and gives the default.
	if (parsed.ec != std::errc() || parsed.ptr != last)
		return DisplayScale();
	return DisplayScale::FromDpi(dpi);
}
