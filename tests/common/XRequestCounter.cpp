#include "XRequestCounter.h"

#include <poll.h>

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include "WaitFor.h"

namespace {

void Intercept(char* tally, XRecordInterceptData* data)
{
	auto* counted = reinterpret_cast<XRequestCounter::Tally*>(tally);
	if (data->category == XRecordStartOfData)
		counted->recording = true;
	else if (data->category == XRecordFromClient)
		counted->count++;
	else if (data->category == XRecordEndOfData)
		counted->ended = true;
	XRecordFreeData(data);
}

} // namespace

XRequestCounter::~XRequestCounter()
{
	if (fContext != 0) {
		if (!fTally.ended)
			XRecordDisableContext(fControl, fContext);
		XRecordFreeContext(fControl, fContext);
		XSync(fControl, False);
	}
	if (fData != nullptr)
		XCloseDisplay(fData);
	if (fControl != nullptr)
		XCloseDisplay(fControl);
}

bool XRequestCounter::Start(unsigned long window, int opcode)
{
	fControl = XOpenDisplay(nullptr);
	fData = XOpenDisplay(nullptr);
	int major = 0;
	int minor = 0;
	if (fControl == nullptr || fData == nullptr || !XRecordQueryVersion(fControl, &major, &minor))
		return false;
	XRecordRange* range = XRecordAllocRange();
	if (range == nullptr)
		return false;
	range->core_requests.first = static_cast<unsigned char>(opcode);
	range->core_requests.last = static_cast<unsigned char>(opcode);
	// A resource's id names the client that made it.
	XRecordClientSpec client = window;
	fContext = XRecordCreateContext(fControl, 0, &client, 1, &range, 1);
	XFree(range);
	XSync(fControl, False);
	if (fContext == 0
		|| !XRecordEnableContextAsync(
			fData, fContext, &Intercept, reinterpret_cast<char*>(&fTally)))
		return false;
	// The server says when it starts, before any request it records.
	WaitForReport(&fTally.recording);
	return fTally.recording;
}

int XRequestCounter::Count()
{
	// The server keeps what it recorded in a buffer of its own; disabling
	// the context makes it send all of it, and then say that it ended.
	if (fContext != 0 && !fTally.ended) {
		XRecordDisableContext(fControl, fContext);
		XSync(fControl, False);
		WaitForReport(&fTally.ended);
	}
	return fTally.count;
}

void XRequestCounter::WaitForReport(const bool* reported)
{
	// Between two looks, waits for the server's next data rather than
	// sleeping.
	WaitFor(
		[&] {
			XRecordProcessReplies(fData);
			if (*reported)
				return true;
			pollfd ready = {ConnectionNumber(fData), POLLIN, 0};
			poll(&ready, 1, 10);
			return false;
		},
		std::chrono::seconds(5), std::chrono::milliseconds(0));
}
