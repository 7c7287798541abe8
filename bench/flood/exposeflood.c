/* exposeflood WINDOW MS X Y W H KEYSYM: sends WINDOW Expose events with
 * SendEvent for MS milliseconds, as fast as the server takes them, then
 * presses and releases KEYSYM through XTEST and prints how many exposures
 * went and the ms from the key to the first change of the root's region
 * X Y W H: "exposures=N first=MS" (first=-1: no change within 5 s). */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "../now.h"

int XTestFakeKeyEvent(Display*, unsigned int, Bool, unsigned long);

static unsigned long Hash(Display* d, int x, int y, int w, int h)
{
	XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, w, h, AllPlanes, ZPixmap);
	if (image == NULL)
		return 0;
	unsigned long sum = 1469598103ul;
	size_t n = (size_t)image->bytes_per_line * h;
	for (size_t i = 0; i < n; i++)
		sum = (sum ^ (unsigned char)image->data[i]) * 1099511628211ul;
	XDestroyImage(image);
	return sum;
}

int main(int argc, char** argv)
{
	if (argc != 8) {
		fprintf(stderr, "usage: exposeflood WINDOW MS X Y W H KEYSYM\n");
		return 1;
	}
	Display* d = XOpenDisplay(NULL);
	if (d == NULL)
		return 1;
	Window window = strtoul(argv[1], NULL, 0);
	double duration = atof(argv[2]);
	int x = atoi(argv[3]), y = atoi(argv[4]), w = atoi(argv[5]), h = atoi(argv[6]);
	KeyCode key = XKeysymToKeycode(d, XStringToKeysym(argv[7]));
	unsigned long before = Hash(d, x, y, w, h);

	XEvent event = {0};
	event.xexpose.type = Expose;
	event.xexpose.window = window;
	event.xexpose.width = 10;
	event.xexpose.height = 10;
	long sent = 0;
	double start = Now();
	while (Now() - start < duration) {
		for (int i = 0; i < 100; i++, sent++)
			XSendEvent(d, window, False, ExposureMask, &event);
		XFlush(d);
	}
	XSync(d, False);

	double pressed = Now();
	XTestFakeKeyEvent(d, key, True, 0);
	XTestFakeKeyEvent(d, key, False, 0);
	XFlush(d);
	double first = -1;
	while (Now() - pressed < 5000) {
		if (Hash(d, x, y, w, h) != before) {
			first = Now() - pressed;
			break;
		}
		usleep(500);
	}
	printf("exposures=%ld first=%.1f\n", sent, first);
	return 0;
}
