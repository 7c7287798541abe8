/* mapkeys TEXT CMD ARGS...: starts CMD and, the moment its first top-level
   window at least 100 px wide is mapped, focuses it and types TEXT and then
   Return with xdotool, no delay between keys. Prints ms from the start to
   the map and from the map to the last key sent, then waits (10 s at most)
   for CMD to end and prints its exit status. Whether every key arrived in
   order is for the caller to check, from what the command did. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../now.h"

extern char** environ;

static int Run(char** argv)
{
	pid_t pid;
	int status = -1;
	if (posix_spawnp(&pid, argv[0], NULL, NULL, argv, environ) != 0)
		return -1;
	waitpid(pid, &status, 0);
	return status;
}

int main(int argc, char** argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: mapkeys TEXT CMD ARGS...\n");
		return 2;
	}
	Display* display = XOpenDisplay(NULL);
	if (display == NULL) {
		fprintf(stderr, "no display\n");
		return 2;
	}
	Window root = DefaultRootWindow(display);
	XSelectInput(display, root, SubstructureNotifyMask);
	XSync(display, False);

	const double start = Now();
	pid_t child;
	if (posix_spawnp(&child, argv[2], NULL, NULL, argv + 2, environ) != 0) {
		fprintf(stderr, "cannot start %s\n", argv[2]);
		return 2;
	}
	Window window = 0;
	while (window == 0 && Now() - start < 15000) {
		while (window == 0 && XPending(display)) {
			XEvent event;
			XNextEvent(display, &event);
			XWindowAttributes attributes;
			if (event.type == MapNotify
				&& XGetWindowAttributes(display, event.xmap.window, &attributes)
				&& attributes.width >= 100)
				window = event.xmap.window;
		}
		struct pollfd ready = {ConnectionNumber(display), POLLIN, 0};
		if (window == 0)
			poll(&ready, 1, 5);
	}
	if (window == 0) {
		printf("TIMEOUT\n");
		kill(child, SIGTERM);
		return 1;
	}
	const double mapped = Now();
	XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
	XSync(display, False);
	char* type[] = {"xdotool", "type", "--delay", "0", "--", argv[1], NULL};
	char* enter[] = {"xdotool", "key", "Return", NULL};
	Run(type);
	Run(enter);
	const double typed = Now();

	int status = 0;
	pid_t ended = 0;
	while (Now() - typed < 10000 && (ended = waitpid(child, &status, WNOHANG)) == 0)
		usleep(2000);
	if (ended == 0) {
		kill(child, SIGTERM);
		waitpid(child, &status, 0);
		printf("map=%.1f typed=%.1f no-exit\n", mapped - start, typed - mapped);
		return 1;
	}
	printf("map=%.1f typed=%.1f exit=%d\n", mapped - start, typed - mapped,
		WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
	XCloseDisplay(display);
	return 0;
}
