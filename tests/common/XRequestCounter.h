#pragma once

// XRequestCounter: counts the core requests of one kind that one X client
// sends, as the X server's RECORD extension reports them, so that a test
// sees what a program asks of the server (how many times it resized its
// window, how many images it put) without standing between the two. Owns
// two connections of its own (RECORD's data goes over a second one); one
// thread at a time. Sources that use it link Xlib and libXtst.

struct _XDisplay;

class XRequestCounter {
public:
	// The core requests' opcodes, as X11/Xproto.h has them (whose names
	// would clash with the kits' beside it).
	enum : int {
		kConfigureWindow = 12,
		kPutImage = 72,
	};

	XRequestCounter() = default;
	~XRequestCounter();
	XRequestCounter(const XRequestCounter&) = delete;
	XRequestCounter& operator=(const XRequestCounter&) = delete;

	// Starts counting the requests with the core `opcode` from the
	// client that made
	// `window`, on the server that DISPLAY names; returns once the server
	// records. False without the extension.
	bool Start(unsigned long window, int opcode);
	// How many the client sent from Start up to this call, which ends the
	// counting: later calls give the same.
	int Count();

	// What the server has reported so far.
	struct Tally {
		bool recording = false;
		bool ended = false;
		int count = 0;
	};

private:
	// Takes the server's reports until it has made *reported true, or
	// for a few seconds.
	void WaitForReport(const bool* reported);

	_XDisplay* fControl = nullptr;
	_XDisplay* fData = nullptr;
	unsigned long fContext = 0;
	Tally fTally;
};
