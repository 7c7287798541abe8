/* untilfile FILE KEYSYM: presses and releases KEYSYM through XTest and
   prints ms until FILE exists. untilfile FILE -- CMD ARGS...: starts CMD
   instead and prints ms from its start until FILE exists. FILE must not
   exist beforehand; 5 s at most. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../now.h"

extern char** environ;

int main(int argc, char** argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: untilfile FILE KEYSYM | untilfile FILE -- CMD ARGS...\n");
		return 2;
	}
	struct stat st;
	if (stat(argv[1], &st) == 0) {
		fprintf(stderr, "%s exists already\n", argv[1]);
		return 2;
	}
	pid_t child = -1;
	double start;
	if (strcmp(argv[2], "--") == 0 && argc > 3) {
		start = Now();
		if (posix_spawnp(&child, argv[3], NULL, NULL, argv + 3, environ) != 0)
			return 2;
	} else {
		Display* display = XOpenDisplay(NULL);
		if (display == NULL)
			return 2;
		KeyCode key = XKeysymToKeycode(display, XStringToKeysym(argv[2]));
		start = Now();
		XTestFakeKeyEvent(display, key, True, 0);
		XTestFakeKeyEvent(display, key, False, 0);
		XFlush(display);
	}
	while (stat(argv[1], &st) != 0 && Now() - start < 5000)
		usleep(50);
	const double elapsed = Now() - start;
	if (child > 0)
		waitpid(child, NULL, 0);
	if (stat(argv[1], &st) != 0) {
		printf("TIMEOUT\n");
		return 1;
	}
	printf("file=%.2f\n", elapsed);
	return 0;
}
