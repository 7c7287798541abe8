/*
 * Runs the process's one application object, from opening its display to shutting down its
 * windows' threads. InitData checks the signature, opens the display through the chosen opener and
 * only then publishes be_app, so a failed start leaves the globals alone. Run then alternates
 * between queued messages and the event source, and once its loop ends asks the remaining loopers
 * to quit and waits for their threads. A separate launch state, under its own lock, lets
 * background threads sleep until start-up is over.
 */
#include "Application.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "AppDefs.h"
#include "AppEventSource.h"
#include "LooperPort.h"
#include "LooperRegistry.h"
#include "Message.h"

using BPrivate::kQuitTarget;
using BPrivate::LooperPort;
using BPrivate::LooperRegistry;

BApplication* be_app = nullptr;
BMessenger be_app_messenger;

// The display that main() chose for the application objects it makes.
static BApplication::EventSourceOpener sEventSourceOpener = nullptr;

namespace {

const size_t kMaxSignatureLength = 255;

// The type is matched without regard to case and must be followed by something: "application/"
// alone has 12 characters and fails, "application/x" with 13 passes. Spaces are refused, as is any
// length above 255.
bool IsValidSignature(const char* signature)
{
	static const char kPrefix[] = "application/";
	if (signature == nullptr || strncasecmp(signature, kPrefix, sizeof(kPrefix) - 1) != 0)
		return false;
	size_t length = strlen(signature);
	return length > sizeof(kPrefix) - 1 && length <= kMaxSignatureLength
		&& strchr(signature, ' ') == nullptr;
}

// Whether the application object is made but not yet running. Kept apart
// from the object, which a waiting thread may outlive.
struct LaunchState {
	std::mutex lock;
	std::condition_variable changed;
	bool launching = false;
};

LaunchState& Launch()
{
	static LaunchState sState;
	return sState;
}

} // namespace

void BApplication::SetLaunching(bool launching)
{
	// The flag changes under the lock, so a waiter cannot test it, miss the change and then sleep
	// through the notification.
	LaunchState& state = Launch();
	{
		std::lock_guard<std::mutex> guard(state.lock);
		state.launching = launching;
	}
	state.changed.notify_all();
}

void BApplication::WaitUntilRunning(bigtime_t timeout)
{
	LaunchState& state = Launch();
	std::unique_lock<std::mutex> guard(state.lock);
	// A negative timeout counts as 0, which only tests the flag. The predicate also covers
	// spurious wake-ups and a start that finished before the call.
	state.changed.wait_for(
		guard, std::chrono::microseconds(std::max<bigtime_t>(timeout, 0)), [&state] {
			return !state.launching;
		});
}

BApplication::BApplication(const char* signature) : BLooper(signature)
{
	std::string problem;
	status_t status = InitData(signature, &problem);
	if (status == B_OK)
		return;
	// Only the opener fills problem; a bad signature or a second application leaves it empty and
	// gets the general line instead.
	if (!problem.empty()) {
		fprintf(stderr, "%s: %s\n", program_invocation_short_name, problem.c_str());
	} else {
		fprintf(stderr, "Cannot start the application \"%s\": %s\n",
			signature != nullptr ? signature : "", status_string(status));
	}
	exit(1);
}

BApplication::BApplication(const char* signature, status_t* error) : BLooper(signature)
{
	std::string problem;
	status_t status = InitData(signature, &problem);
	if (error != nullptr)
		*error = status;
}

BApplication::~BApplication()
{
	// The loop, the queue and the registry hold plain pointers to the source, so they let go of it
	// before it is destroyed.
	if (fOwnedEventSource != nullptr) {
		SetEventSource(nullptr);
		fOwnedEventSource.reset();
	}
	// An object that failed InitData, such as a second application, must not clear the globals of
	// the one that is running.
	if (be_app != this)
		return;
	// Releases threads in WaitUntilRunning when the object is deleted without ever having run.
	SetLaunching(false);
	LooperRegistry::Default().SetMainThread(-1, nullptr);
	be_app_messenger = BMessenger();
	be_app = nullptr;
}

status_t BApplication::InitData(const char* signature, std::string* problem)
{
	if (be_app != nullptr)
		return fInitStatus = B_NOT_ALLOWED;
	if (!IsValidSignature(signature))
		return fInitStatus = B_BAD_VALUE;
	fSignature = signature;
	// Held locally until success, so that an error return also destroys whatever source the opener
	// handed over.
	std::unique_ptr<BAppEventSource> display;
	if (sEventSourceOpener != nullptr) {
		status_t status = sEventSourceOpener(&display, problem);
		if (status != B_OK)
			return fInitStatus = status;
	}
	// The thread is recorded before SetEventSource below, which passes fThread on to the registry.
	fThread = find_thread(nullptr);
	fPort->SetThread(fThread);
	LooperRegistry::Default().SetMainThread(fThread, nullptr);
	be_app = this;
	be_app_messenger = BMessenger(this);
	SetLaunching(true);
	if (display != nullptr) {
		fOwnedEventSource = std::move(display);
		SetEventSource(fOwnedEventSource.get());
	}
	return fInitStatus = B_OK;
}

thread_id BApplication::Run()
{
	if (fInitStatus != B_OK)
		return fInitStatus;
	ReadyToRun();
	// Comes after ReadyToRun, so work held back by WaitUntilRunning does not compete with the
	// windows made there.
	SetLaunching(false);
	RunLoop();

	// Whatever is posted from here on fails at once instead of waiting in a
	// queue that nobody reads.
	fPort->Queue().Close();
	LooperRegistry& registry = LooperRegistry::Default();
	for (const std::shared_ptr<LooperPort>& port : registry.RunningPorts()) {
		auto quit = std::make_unique<BMessage>();
		quit->fDelivery.target = kQuitTarget;
		port->Queue().AddMessage(std::move(quit));
	}
	// Must follow the quit requests above, as loopers that were never asked to end could keep this
	// waiting for ever.
	registry.WaitForLooperThreads();
	return fThread;
}

void BApplication::RunLoop()
{
	BPrivate::MessageQueue& queue = fPort->Queue();
	while (!fTerminating) {
		// With a source the queue is only polled, since blocking in it would leave display events
		// unread. A message posted between this poll and the wait below is not lost: its Wake
		// makes WaitForEvents return at once.
		std::unique_ptr<BMessage> message
			= fEventSource != nullptr ? queue.TryNextMessage() : queue.NextMessage();
		if (message == nullptr) {
			if (fEventSource == nullptr)
				return;
			fEventSource->WaitForEvents(B_INFINITE_TIMEOUT);
			continue;
		}
		Lock();
		HandleQueued(std::move(message));
		Unlock();
	}
}

void BApplication::Quit()
{
	if (IsOwnThread()) {
		// RunLoop tests the flag only between messages, so the current one is still handled to its
		// end. Other threads go through the queue instead, which leaves the flag to the loop's
		// thread.
		fTerminating = true;
		return;
	}
	auto quit = std::make_unique<BMessage>();
	quit->fDelivery.target = kQuitTarget;
	fPort->Queue().AddMessage(std::move(quit));
}

bool BApplication::QuitRequested()
{
	// Each looper is asked in turn and its reply awaited. The first refusal ends the asking, by
	// which time those that agreed earlier may already have quit.
	for (const std::shared_ptr<LooperPort>& port : LooperRegistry::Default().RunningPorts()) {
		BMessenger looper(port->Id(), port->LooperToken(), nullptr);
		BMessage reply;
		// A looper that is gone, or goes before it answers, agreed.
		if (looper.SendMessage(B_QUIT_REQUESTED, &reply) != B_OK)
			continue;
		bool agreed = true;
		reply.FindBool("result", &agreed);
		if (!agreed)
			return false;
	}
	return true;
}

void BApplication::ReadyToRun() {}

void BApplication::SetEventSourceOpener(EventSourceOpener opener)
{
	sEventSourceOpener = opener;
}

// Keeps three users of the source in step: RunLoop, the queue that wakes it on a post, and the
// registry. Null clears all three.
void BApplication::SetEventSource(BAppEventSource* source)
{
	fEventSource = source;
	fPort->Queue().SetWaker(source);
	LooperRegistry::Default().SetMainThread(fThread, source);
}
