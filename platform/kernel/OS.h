#pragma once

// The kernel kit: threads over POSIX threads, the clock, and the shell.
//
// A thread made by spawn_thread() starts suspended and runs once
// resume_thread() (or a wait for it) lets it go. Any number of threads may
// wait for one; a wait for a thread that has ended returns its exit code at
// once. Ids are never reused in a process.

#include "SupportDefs.h"

typedef int32 thread_id;
typedef int32 (*thread_func)(void* data);

enum : int32 {
	B_LOW_PRIORITY = 5,
	B_NORMAL_PRIORITY = 10,
	B_DISPLAY_PRIORITY = 15,
	B_URGENT_DISPLAY_PRIORITY = 20,
	B_REAL_TIME_DISPLAY_PRIORITY = 100,
	B_URGENT_PRIORITY = 110,
	B_REAL_TIME_PRIORITY = 120,
};

#define B_OS_NAME_LENGTH 32
#define B_INFINITE_TIMEOUT (INT64_MAX)

// Priorities are accepted and not applied: Linux gives ordinary threads one
// scheduling class. A negative status when no thread can be made.
thread_id spawn_thread(thread_func function, const char* name, int32 priority, void* data);
status_t resume_thread(thread_id thread);
// Waits for the thread to end (resuming it if it is still suspended) and
// gives its exit code. B_BAD_THREAD_ID for an id this process never made.
status_t wait_for_thread(thread_id thread, status_t* exitValue);
// The same, waiting up to timeout microseconds when flags hold
// B_RELATIVE_TIMEOUT (else for ever): B_TIMED_OUT while it still runs.
enum : uint32 { B_RELATIVE_TIMEOUT = 0x8 };
status_t wait_for_thread_etc(
	thread_id thread, uint32 flags, bigtime_t timeout, status_t* exitValue);
// The calling thread's id for a null name; else the id of a kit thread of
// that name that has not ended, or B_NAME_NOT_FOUND.
thread_id find_thread(const char* name);

// Microseconds since an arbitrary start, monotonic.
bigtime_t system_time();
status_t snooze(bigtime_t microseconds);

// A process, such as a shell that start_shell() started.
typedef int32 team_id;

// Starts "/bin/sh -c line" and returns without waiting: the shell's
// process, or a negative status when it cannot be run at all (B_BAD_VALUE
// for a null line; B_ARGS_TOO_BIG for a line longer than the system takes
// as an argument; B_NO_MORE_THREADS or B_NO_MEMORY when no process can be
// made). The shell starts as a fresh process would, whatever the calling
// thread blocked or the process ignores: every signal at its default
// disposition, none blocked, and only descriptors 0, 1 and 2 open.
team_id start_shell(const char* line);
// Waits for a shell of start_shell() to end, for at most timeout
// microseconds (B_INFINITE_TIMEOUT: however long it takes): B_OK with its
// wait status in *status, or B_TIMED_OUT while it still runs, in which case
// it is waited for again later. Every shell started is waited for to its end.
status_t wait_for_shell(team_id shell, bigtime_t timeout, int* status);

// The platform's system(): start_shell() and a wait for the shell's end;
// the shell's wait status (exit code 127 when the shell could not be run),
// or -1 when no process could be made; a null line gives 1 (a shell is
// available). This definition takes the place of the C library's in
// programs linked with the kit.
extern "C" int system(const char* line);
