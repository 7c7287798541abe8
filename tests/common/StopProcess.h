#pragma once

// Ends a child process the test started: SIGTERM, then SIGKILL if it has
// not ended within a few seconds (an X server that missed the request
// would otherwise hang the test), and reaps it.

#include <sys/types.h>

void StopProcess(pid_t pid);
