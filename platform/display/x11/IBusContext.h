#pragma once

// IBusContext: an input context of the IBus daemon (or of Fcitx 5, which
// serves the same protocol), spoken to over its own D-Bus connection as
// the toolkits do rather than through its X input method server, whose
// default mode hands a key back before the text held before it.
//
// Each key press and release goes to the context; its answer says whether
// the method took it. The KeyQueue keeps the window's order: a key handed
// back is decoded once the keys before it are answered, and what the
// method commits, forwards or composes reaches the window as it arrives.
// The connection is polled by the display's loop, on the display's thread,
// where the keys are read, so there is no other thread to order against.
//
// Made after the first frame is on the screen (the D-Bus library is loaded
// then); the context is asked for without waiting, and until it exists the
// display decodes keys itself.

#include <list>
#include <memory>
#include <string>

#include <xcb/xcb.h>

#include "KeyQueue.h"
#include "OS.h"
#include "PixelRect.h"
#include "SdBus.h"

class IBusContext {
public:
	struct Hooks {
		std::function<void(const std::string& text)> commit;
		// Keys handed back or forwarded, to be decoded as usual.
		KeyQueue::Decode decode;
		// The composition, empty when there is none, and its caret as a
		// byte offset into it.
		std::function<void(const std::string& text, int32 caret)> preedit;
	};

	// Null when no daemon runs for the display, or the D-Bus library is
	// missing.
	static std::unique_ptr<IBusContext> Start(const std::string& display, Hooks hooks);
	~IBusContext();
	IBusContext(const IBusContext&) = delete;
	IBusContext& operator=(const IBusContext&) = delete;

	// The connection's socket, what to wait for on it and until when.
	int Fd() const;
	short Events() const;
	bigtime_t Due() const;
	// Reads what came and gives up on keys the method sat on too long.
	void Process(bigtime_t now);

	// Hands a key press or release to the method, with the keysym it
	// gives; false when there is no context (yet, or any more) and the
	// caller decodes the key itself.
	bool Forward(const xcb_key_press_event_t& event, uint32 keysym);
	void SetFocus(bool focused);
	// Where the method's own windows go: the caret's box on the screen.
	void SetCursorLocation(const PixelRect& caret);

private:
	struct Call {
		IBusContext* self;
		uint64_t serial;
	};

	IBusContext(const SdBus* library, sd_bus* bus, Hooks hooks);
	// A call on the context whose answer nobody waits for.
	void Tell(const char* method);
	void Stalled();
	void Lost();
	void Preedit(const std::string& text, int32 caret, bool visible);

	static int Created(sd_bus_message* reply, void* self, sd_bus_error* error);
	static int Answered(sd_bus_message* reply, void* call, sd_bus_error* error);
	static int Reset(sd_bus_message* reply, void* self, sd_bus_error* error);
	static int Received(sd_bus_message* message, void* self, sd_bus_error* error);

	const SdBus* fLibrary;
	sd_bus* fBus;
	Hooks fHooks;
	KeyQueue fQueue;
	std::string fPath;
	bool fFocused = false;
	PixelRect fCursor;
	xcb_key_press_event_t fLastKey = {};
	bool fLost = false;
	std::string fPreedit;
	int32 fPreeditCaret = 0;
	bool fPreeditShown = false;
	// The key calls awaiting their answer.
	std::list<Call> fCalls;
};
