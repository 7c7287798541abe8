// xrequests WINDOW MILLISECONDS ACTION...: counts the ConfigureWindow
// requests that the client of WINDOW sends while a window manager gives
// the window another size. Once the server records, it does the ACTION:
// "fullscreen" asks the manager to make the window full-screen, as a
// pager or a key binding does; anything else is a command to run (i3-msg
// ...). Then it counts for MILLISECONDS and prints the count and the
// window's size then, "COUNT WIDTHxHEIGHT". Exits 1 when it cannot count.

#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "XRequestCounter.h"

extern char** environ;

namespace {

// EWMH's _NET_WM_STATE message: add the state, from an ordinary source.
void AskForFullScreen(Display* connection, Window window)
{
	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = XInternAtom(connection, "_NET_WM_STATE", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = 1;
	event.xclient.data.l[1] = long(XInternAtom(connection, "_NET_WM_STATE_FULLSCREEN", False));
	event.xclient.data.l[3] = 1;
	XSendEvent(connection, DefaultRootWindow(connection), False,
		SubstructureNotifyMask | SubstructureRedirectMask, &event);
	XFlush(connection);
}

// Its output would mix with the count.
bool Run(char** argv)
{
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	pid_t pid = -1;
	const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
	posix_spawn_file_actions_destroy(&actions);
	if (started != 0)
		return false;
	int status = 0;
	return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc < 4) {
		fprintf(stderr, "usage: xrequests WINDOW MILLISECONDS ACTION...\n");
		return 1;
	}
	const Window window = strtoul(argv[1], nullptr, 0);
	const int milliseconds = atoi(argv[2]);
	Display* connection = XOpenDisplay(nullptr);
	XRequestCounter counter;
	if (connection == nullptr || !counter.Start(window, XRequestCounter::kConfigureWindow)) {
		fprintf(stderr, "xrequests: cannot record the requests of 0x%lx\n", window);
		return 1;
	}
	if (std::string(argv[3]) == "fullscreen")
		AskForFullScreen(connection, window);
	else if (!Run(argv + 3)) {
		fprintf(stderr, "xrequests: %s failed\n", argv[3]);
		return 1;
	}
	usleep(useconds_t(milliseconds) * 1000);
	XWindowAttributes attributes = {};
	XGetWindowAttributes(connection, window, &attributes);
	printf("%d %dx%d\n", counter.Count(), attributes.width, attributes.height);
	XCloseDisplay(connection);
	return 0;
}
