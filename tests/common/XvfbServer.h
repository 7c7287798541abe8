#pragma once

// XvfbServer: a private X server for a test program, on a display number
// that the server itself picks as free, so that test programs running side
// by side never meet. It is looked at through a probe of its own, connected
// once the server accepts clients (XProbe: windows' pixels and properties,
// the focus, the close request...). The server goes with the object. Used
// from one thread.

#include <string>
#include <sys/types.h>

#include "XProbe.h"

class XvfbServer : public XProbe {
public:
	XvfbServer() = default;
	~XvfbServer();

	// Starts Xvfb (1024 x 768, 24 bits) and connects the probe to it.
	// False, with the reason in *error, when either fails.
	bool Start(std::string* error);

	// The value of DISPLAY for programs on this server, such as ":3".
	const std::string& Name() const { return fName; }

private:
	pid_t fPid = -1;
	std::string fName;
};
