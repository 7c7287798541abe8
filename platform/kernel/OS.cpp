#include "OS.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <new>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Utf8.h"

extern char** environ;

namespace {

enum class State { kSuspended, kRunning, kEnded };

struct ThreadRecord {
	thread_func function;
	void* data;
	std::string name;
	State state = State::kSuspended;
	status_t exitValue = B_OK;
	pthread_t handle{};
};

// All threads the process made, by id. Records stay after a thread ends so
// that a late wait still gets the exit code; never destroyed, so threads
// still running at exit can use it.
struct Registry {
	std::mutex lock;
	std::condition_variable changed;
	std::map<thread_id, std::shared_ptr<ThreadRecord>> threads;
	thread_id nextId = 1;
};

Registry& TheRegistry()
{
	static Registry* registry = new Registry;
	return *registry;
}

thread_local thread_id sCurrentThread = -1;

// Linux keeps 15 bytes of a thread's name; cut at a character boundary so
// that tools never show half of a UTF-8 sequence.
std::string KernelName(const std::string& name)
{
	const int32 kLimit = 15;
	const int32 total = int32(name.size());
	int32 length = 0;
	while (length < total) {
		const int32 next = length + Utf8CharLength(name.data() + length, total - length);
		if (next > kLimit)
			break;
		length = next;
	}
	return name.substr(0, size_t(length));
}

void* ThreadEntry(void* argument)
{
	thread_id id = (thread_id)(intptr_t)argument;
	Registry& registry = TheRegistry();
	std::shared_ptr<ThreadRecord> record;
	{
		std::unique_lock<std::mutex> hold(registry.lock);
		record = registry.threads[id];
		registry.changed.wait(hold, [&] {
			return record->state != State::kSuspended;
		});
	}
	sCurrentThread = id;
	status_t result = record->function(record->data);
	{
		std::lock_guard<std::mutex> hold(registry.lock);
		record->exitValue = result;
		record->state = State::kEnded;
	}
	registry.changed.notify_all();
	return nullptr;
}

} // namespace

thread_id spawn_thread(thread_func function, const char* name, int32 priority, void* data)
{
	B_UNUSED(priority);
	if (function == nullptr)
		return B_BAD_VALUE;
	Registry& registry = TheRegistry();
	std::shared_ptr<ThreadRecord> record;
	std::lock_guard<std::mutex> hold(registry.lock);
	thread_id id = registry.nextId;
	// Where memory runs out, so does the thread: nothing throws across the
	// call.
	try {
		record = std::make_shared<ThreadRecord>();
		record->name = name != nullptr ? name : "thread";
		registry.threads[id] = record;
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	record->function = function;
	record->data = data;

	pthread_attr_t attributes;
	pthread_attr_init(&attributes);
	pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
	int error = pthread_create(&record->handle, &attributes, ThreadEntry, (void*)(intptr_t)id);
	pthread_attr_destroy(&attributes);
	if (error != 0) {
		registry.threads.erase(id);
		return error == EAGAIN ? B_NO_MORE_THREADS : status_from_errno(error);
	}
	// Named from here, while it waits for its resume, so that the name is
	// visible from the moment the id is handed out; a suspended thread
	// cannot end, so the handle is still valid.
	pthread_setname_np(record->handle, KernelName(record->name).c_str());
	registry.nextId++;
	return id;
}

static std::shared_ptr<ThreadRecord> FindRecord(Registry& registry, thread_id thread)
{
	auto found = registry.threads.find(thread);
	return found == registry.threads.end() ? nullptr : found->second;
}

status_t resume_thread(thread_id thread)
{
	Registry& registry = TheRegistry();
	{
		std::lock_guard<std::mutex> hold(registry.lock);
		std::shared_ptr<ThreadRecord> record = FindRecord(registry, thread);
		if (record == nullptr)
			return B_BAD_THREAD_ID;
		if (record->state != State::kSuspended)
			return B_BAD_THREAD_ID;
		record->state = State::kRunning;
	}
	registry.changed.notify_all();
	return B_OK;
}

status_t wait_for_thread(thread_id thread, status_t* exitValue)
{
	return wait_for_thread_etc(thread, 0, B_INFINITE_TIMEOUT, exitValue);
}

status_t wait_for_thread_etc(thread_id thread, uint32 flags, bigtime_t timeout, status_t* exitValue)
{
	Registry& registry = TheRegistry();
	std::unique_lock<std::mutex> hold(registry.lock);
	std::shared_ptr<ThreadRecord> record = FindRecord(registry, thread);
	if (record == nullptr)
		return B_BAD_THREAD_ID;
	if (thread == sCurrentThread)
		return B_DONT_DO_THAT;
	if (record->state == State::kSuspended) {
		record->state = State::kRunning;
		registry.changed.notify_all();
	}
	auto ended = [&] {
		return record->state == State::kEnded;
	};
	if ((flags & B_RELATIVE_TIMEOUT) == 0 || timeout == B_INFINITE_TIMEOUT)
		registry.changed.wait(hold, ended);
	else if (!registry.changed.wait_for(
				 hold, std::chrono::microseconds(std::max<bigtime_t>(timeout, 0)), ended))
		return B_TIMED_OUT;
	if (exitValue != nullptr)
		*exitValue = record->exitValue;
	return B_OK;
}

thread_id find_thread(const char* name)
{
	Registry& registry = TheRegistry();
	std::lock_guard<std::mutex> hold(registry.lock);
	if (name != nullptr) {
		for (const auto& [id, record] : registry.threads) {
			if (record->state != State::kEnded && record->name == name)
				return id;
		}
		return B_NAME_NOT_FOUND;
	}
	if (sCurrentThread < 0) {
		// A thread the kit did not make (the main thread) gets an id of its
		// own on first use, so that ids compare across threads.
		sCurrentThread = registry.nextId++;
	}
	return sCurrentThread;
}

bigtime_t system_time()
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (bigtime_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

status_t snooze(bigtime_t microseconds)
{
	if (microseconds <= 0)
		return B_OK;
	struct timespec duration
		= {(time_t)(microseconds / 1000000), (long)(microseconds % 1000000) * 1000};
	while (nanosleep(&duration, &duration) != 0 && errno == EINTR) {
	}
	return B_OK;
}

namespace {

const uint64 kNoSignals = 0;
// A signal action with handler SIG_DFL, no flags and an empty mask.
const unsigned long kDefaultAction[8] = {};

// The child's side of the fork, where only async-signal-safe calls may be
// made: runs the command, or reports on the pipe why it could not.
[[noreturn]] void ExecShell(char* const argv[], int report)
{
	// Raw system calls, because the C library refuses to touch the two
	// signals it keeps for its threads, and a parent that started this
	// process with posix_spawn leaves those ignored. Only ignored signals
	// survive the exec, but resetting every one is simplest.
	for (int signal = 1; signal < NSIG; signal++)
		syscall(SYS_rt_sigaction, signal, kDefaultAction, nullptr, sizeof(kNoSignals));
	// Descriptors the process inherited, or that a library opened without
	// close-on-exec, are not the command's business; the report pipe closes
	// itself at the exec.
	if (report > STDERR_FILENO + 1)
		close_range(STDERR_FILENO + 1, report - 1, 0);
	closefrom(std::max(report, STDERR_FILENO) + 1);
	syscall(SYS_rt_sigprocmask, SIG_SETMASK, &kNoSignals, nullptr, sizeof(kNoSignals));
	execve(argv[0], argv, environ);
	const int error = errno;
	ssize_t ignored = write(report, &error, sizeof(error));
	(void)ignored;
	_exit(127);
}

// The parent's side: the child once its exec succeeded, which closed the
// pipe unread, or else the error it reported.
team_id AwaitExec(pid_t child, int report)
{
	int error = 0;
	ssize_t count;
	while ((count = read(report, &error, sizeof(error))) < 0 && errno == EINTR) {
	}
	close(report);
	if (count != (ssize_t)sizeof(error))
		return child;
	// The child has ended; it is reaped here, as nobody will wait for it.
	while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
	}
	return status_from_errno(error);
}

} // namespace

team_id start_shell(const char* line)
{
	if (line == nullptr)
		return B_BAD_VALUE;

	// Everything the child needs is made before the fork: in a process with
	// threads the child may only make async-signal-safe calls.
	char shell[] = "/bin/sh", dashC[] = "-c";
	char* argv[] = {shell, dashC, const_cast<char*>(line), nullptr};
	sigset_t all, caller;
	sigfillset(&all);
	// The child reports a failed exec's errno here.
	int report[2];
	if (pipe2(report, O_CLOEXEC) != 0)
		return status_from_errno(errno);

	// Blocked across the fork so that no handler of ours runs in the child
	// before it has reset the dispositions.
	pthread_sigmask(SIG_SETMASK, &all, &caller);
	pid_t child = fork();
	if (child == 0)
		ExecShell(argv, report[1]);
	const int forkError = errno;
	pthread_sigmask(SIG_SETMASK, &caller, nullptr);
	close(report[1]);
	if (child < 0) {
		close(report[0]);
		return forkError == EAGAIN ? B_NO_MORE_THREADS : status_from_errno(forkError);
	}
	return AwaitExec(child, report[0]);
}

status_t wait_for_shell(team_id shell, bigtime_t timeout, int* status)
{
	if (timeout != B_INFINITE_TIMEOUT) {
		// A process descriptor polls readable once the process has ended,
		// which bounds the wait without a signal handler or a loop of
		// naps. Without one (an old kernel) the wait has no bound.
		int process = (int)syscall(SYS_pidfd_open, (pid_t)shell, 0);
		if (process >= 0) {
			struct pollfd ended = {process, POLLIN, 0};
			const bigtime_t deadline = system_time() + std::max<bigtime_t>(timeout, 0);
			int ready;
			do {
				const bigtime_t left = std::max<bigtime_t>(deadline - system_time(), 0);
				ready = poll(&ended, 1, (int)((left + 999) / 1000));
			} while (ready < 0 && errno == EINTR);
			close(process);
			if (ready == 0)
				return B_TIMED_OUT;
		}
	}
	int result = 0;
	while (waitpid((pid_t)shell, &result, 0) < 0) {
		if (errno != EINTR)
			return status_from_errno(errno);
	}
	if (status != nullptr)
		*status = result;
	return B_OK;
}

extern "C" int system(const char* line)
{
	if (line == nullptr)
		return 1; // a shell is available, as the C function reports
	const team_id shell = start_shell(line);
	if (shell == B_NO_MORE_THREADS || shell == B_NO_MEMORY)
		return -1;
	// A shell that could not be run reads as one that ended so.
	if (shell < 0)
		return 127 << 8;
	int status = 0;
	if (wait_for_shell(shell, B_INFINITE_TIMEOUT, &status) != B_OK)
		return -1;
	return status;
}
