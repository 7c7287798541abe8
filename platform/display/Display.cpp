/*
 * Keeps a process-wide pointer to the display in use and builds the messages that backends post.
 * Construction publishes the pointer and destruction withdraws it; Default() reads it without a
 * lock and does not keep the display alive. TextMessages cuts text into characters and passes each
 * to KeyDownMessage.
 */
#include "Display.h"

#include <atomic>
#include <string>

#include "AppDefs.h"
#include "Message.h"
#include "OS.h"
#include "Point.h"
#include "TypeConstants.h"
#include "Utf8.h"

static std::atomic<Display*> sDefault{nullptr};

Display::Display()
{
	sDefault.store(this);
}

Display::~Display()
{
	Display* self = this;
	// Clears the pointer only while it still names this object, so a display registered since
	// stays the default.
	sDefault.compare_exchange_strong(self, nullptr);
}

bigtime_t Display::CaretBlinkInterval()
{
	return 600000;
}

Display* Display::Default()
{
	return sDefault.load();
}

BMessage Display::KeyDownMessage(const char* bytes, int32 length, int32 rawChar, uint32 modifiers)
{
	BMessage message(B_KEY_DOWN);
	message.AddInt64("when", system_time());
	// The character may sit inside a longer text with no NUL after it, so exactly length bytes are
	// copied first.
	message.AddString("bytes", std::string(bytes, size_t(length)).c_str());
	message.AddInt32("raw_char", rawChar);
	message.AddInt32("modifiers", int32(modifiers));
	return message;
}

std::vector<BMessage> Display::TextMessages(const std::string& text, uint32 modifiers)
{
	std::vector<BMessage> messages;
	const int32 total = int32(text.size());
	for (int32 offset = 0, length = 0; offset < total; offset += length) {
		length = Utf8CharLength(text.data() + offset, total - offset);
		// Through unsigned char a first byte of 0xC3 gives 195; a signed char would give -61.
		const int32 lead = static_cast<unsigned char>(text[offset]);
		messages.push_back(KeyDownMessage(text.data() + offset, length, lead, modifiers));
	}
	return messages;
}

BMessage Display::MouseMessage(
	uint32 what, float x, float y, int32 buttons, int32 clicks, uint32 modifiers)
{
	BMessage message(what);
	message.AddInt64("when", system_time());
	message.AddPoint("where", BPoint(x, y));
	if (what != B_MOUSE_UP)
		message.AddInt32("buttons", buttons);
	if (what == B_MOUSE_DOWN)
		message.AddInt32("clicks", clicks);
	if (what != B_MOUSE_MOVED)
		message.AddInt32("modifiers", int32(modifiers));
	return message;
}

BMessage Display::SelectionMessage(
	display_selection selection, status_t status, const std::string& text)
{
	BMessage message(B_SELECTION_TEXT);
	message.AddInt32("selection", selection);
	message.AddInt32("status", status);
	// Raw data carries its size, so NULs inside the text do not cut it short.
	if (status == B_OK)
		message.AddData("text", B_RAW_TYPE, text.data(), ssize_t(text.size()));
	return message;
}
