#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "OS.h"

class BAppEventSource;
class BLooper;

namespace BPrivate {

class LooperPort;

// LooperRegistry: the process's table of live loopers by id, which
// messengers go through, and the count of looper threads still running,
// which the application waits for before Run() returns. It also knows the
// main thread's event source, so that every wait on the main thread keeps
// the display going. One instance, never destroyed, so that threads still
// running at exit can use it; any thread.
class LooperRegistry {
public:
	static LooperRegistry& Default();

	std::shared_ptr<LooperPort> Create(BLooper* looper, int32 looperToken);
	void Remove(int32 id);
	std::shared_ptr<LooperPort> Find(int32 id) const;

	void ThreadStarted(int32 id);
	void ThreadEnded(int32 id);
	// The ports whose loop thread has started and not yet ended.
	std::vector<std::shared_ptr<LooperPort>> RunningPorts() const;
	// Returns once no looper thread runs any more.
	void WaitForLooperThreads();

	void SetMainThread(thread_id thread, BAppEventSource* source);
	// The event source, when the calling thread is the main thread and
	// there is one; else null.
	BAppEventSource* SourceToPump() const;

private:
	LooperRegistry() = default;

	mutable std::mutex fLock;
	std::condition_variable fThreadEnded;
	std::unordered_map<int32, std::shared_ptr<LooperPort>> fPorts;
	std::set<int32> fRunning;
	int32 fNextId = 1;
	thread_id fMainThread = -1;
	BAppEventSource* fMainSource = nullptr;
	// The source that WaitForLooperThreads runs, woken by ThreadEnded.
	BAppEventSource* fWaitPump = nullptr;
};

} // namespace BPrivate
