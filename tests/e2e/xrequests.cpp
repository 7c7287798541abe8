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

#include "XProbe.h"
#include "XRequestCounter.h"

extern char** environ;

namespace {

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
	const unsigned long window = strtoul(argv[1], nullptr, 0);
	const int milliseconds = atoi(argv[2]);
	XProbe probe;
	XRequestCounter counter;
	if (!probe.Open() || !counter.Start(window, XRequestCounter::kConfigureWindow)) {
		fprintf(stderr, "xrequests: cannot record the requests of 0x%lx\n", window);
		return 1;
	}
	if (std::string(argv[3]) == "fullscreen")
		probe.AskFullScreen(window);
	else if (!Run(argv + 3)) {
		fprintf(stderr, "xrequests: %s failed\n", argv[3]);
		return 1;
	}
	// The count is of a span of time the caller chose: the pause is the
	// measurement, no condition stands behind it.
	usleep(useconds_t(milliseconds) * 1000);
	int width = 0;
	int height = 0;
	probe.Size(window, &width, &height);
	printf("%d %dx%d\n", counter.Count(), width, height);
	return 0;
}
