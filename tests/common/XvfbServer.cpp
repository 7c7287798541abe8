#include "XvfbServer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include "StopProcess.h"

extern char** environ;

XvfbServer::~XvfbServer()
{
	// The probe's connection goes first: closing it once its server is gone
	// would be an I/O error, which ends the process.
	Close();
	StopProcess(fPid);
}

bool XvfbServer::Start(std::string* error)
{
	// -displayfd makes the server choose a free display and write its
	// number once it accepts connections: no guessed numbers, no race with
	// other servers starting beside it.
	int pipeFds[2];
	if (pipe2(pipeFds, O_CLOEXEC) != 0) {
		*error = strerror(errno);
		return false;
	}
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
	// Without -noreset the root window's properties go whenever the last
	// client leaves.
	const char* args[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-noreset",
		"-nolisten", "tcp", nullptr};
	const int result
		= posix_spawnp(&fPid, "Xvfb", &actions, nullptr, const_cast<char* const*>(args), environ);
	posix_spawn_file_actions_destroy(&actions);
	close(pipeFds[1]);
	if (result != 0) {
		fPid = -1;
		close(pipeFds[0]);
		*error = std::string("cannot start Xvfb: ") + strerror(result);
		return false;
	}

	std::string number;
	char c = 0;
	pollfd ready = {pipeFds[0], POLLIN, 0};
	while (poll(&ready, 1, 10000) > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n')
		number += c;
	close(pipeFds[0]);
	if (number.empty() || c != '\n') {
		*error = "Xvfb did not report a display";
		return false;
	}
	fName = ":" + number;
	if (!Open(fName.c_str())) {
		*error = "cannot connect to Xvfb on " + fName;
		return false;
	}
	return true;
}
