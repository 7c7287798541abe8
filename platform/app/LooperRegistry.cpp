/*
 * Maps looper ids to shared ports and tracks apart from that which ids have a running loop thread,
 * all under one mutex. Create gives out the id; for a looper that runs, ThreadStarted follows,
 * then Remove from its destructor, and ThreadEnded last. WaitForLooperThreads blocks until the
 * running set is empty.
 */
#include "LooperRegistry.h"

#include "AppEventSource.h"
#include "LooperPort.h"

namespace BPrivate {

LooperRegistry& LooperRegistry::Default()
{
	static LooperRegistry* registry = new LooperRegistry;
	return *registry;
}

std::shared_ptr<LooperPort> LooperRegistry::Create(BLooper* looper, int32 looperToken)
{
	std::lock_guard<std::mutex> hold(fLock);
	int32 id = fNextId++;
	auto port = std::make_shared<LooperPort>(id, looper, looperToken);
	fPorts.emplace(id, port);
	return port;
}

void LooperRegistry::Remove(int32 id)
{
	std::shared_ptr<LooperPort> removed;
	std::lock_guard<std::mutex> hold(fLock);
	auto found = fPorts.find(id);
	if (found == fPorts.end())
		return;
	// Released after the lock, in case this was the last reference.
	removed = std::move(found->second);
	fPorts.erase(found);
}

std::shared_ptr<LooperPort> LooperRegistry::Find(int32 id) const
{
	std::lock_guard<std::mutex> hold(fLock);
	auto found = fPorts.find(id);
	return found == fPorts.end() ? nullptr : found->second;
}

void LooperRegistry::ThreadStarted(int32 id)
{
	std::lock_guard<std::mutex> hold(fLock);
	fRunning.insert(id);
}

void LooperRegistry::ThreadEnded(int32 id)
{
	{
		std::lock_guard<std::mutex> hold(fLock);
		fRunning.erase(id);
		// Under the lock: the waiter takes the pump away under it before
		// it returns, so the source is still there.
		if (fWaitPump != nullptr)
			fWaitPump->Wake();
	}
	fThreadEnded.notify_all();
}

std::vector<std::shared_ptr<LooperPort>> LooperRegistry::RunningPorts() const
{
	std::vector<std::shared_ptr<LooperPort>> ports;
	std::lock_guard<std::mutex> hold(fLock);
	for (int32 id : fRunning) {
		// A running id may have no port: the looper's destructor removes it before the thread
		// reports its end.
		auto found = fPorts.find(id);
		if (found != fPorts.end())
			ports.push_back(found->second);
	}
	return ports;
}

void LooperRegistry::WaitForLooperThreads()
{
	// Asked before the lock is taken, since SourceToPump locks the same mutex, which is not
	// recursive.
	BAppEventSource* pump = SourceToPump();
	std::unique_lock<std::mutex> hold(fLock);
	fWaitPump = pump;
	while (!fRunning.empty()) {
		if (pump != nullptr) {
			// ThreadEnded needs the lock to erase its id and wake the pump. The set is tested
			// again after each wait, as a wakeup alone does not prove it empty.
			hold.unlock();
			pump->WaitForEvents(B_INFINITE_TIMEOUT);
			hold.lock();
		} else {
			fThreadEnded.wait(hold);
		}
	}
	fWaitPump = nullptr;
}

void LooperRegistry::SetMainThread(thread_id thread, BAppEventSource* source)
{
	std::lock_guard<std::mutex> hold(fLock);
	fMainThread = thread;
	fMainSource = source;
}

BAppEventSource* LooperRegistry::SourceToPump() const
{
	thread_id self = find_thread(nullptr);
	std::lock_guard<std::mutex> hold(fLock);
	return fMainSource != nullptr && self == fMainThread ? fMainSource : nullptr;
}

} // namespace BPrivate
