#include "Looper.h"

#include <algorithm>

#include "AppDefs.h"
#include "LooperPort.h"
#include "LooperRegistry.h"
#include "Message.h"
#include "MessageFilter.h"

using BPrivate::kPreferredTarget;
using BPrivate::kQuitTarget;
using BPrivate::LooperPort;
using BPrivate::LooperRegistry;

namespace {

// Bounds on what filters and resolvers may make the looper do for one
// message, so that two handlers passing it back and forth cannot hang it.
const int32 kMaxRetargets = 16;
const int32 kMaxSpecifierSteps = 64;

bool Contains(
	const std::vector<std::unique_ptr<BMessageFilter>>& filters, const BMessageFilter* filter)
{
	return std::any_of(
		filters.begin(), filters.end(), [filter](const std::unique_ptr<BMessageFilter>& item) {
			return item.get() == filter;
		});
}

} // namespace

BLooper::BLooper(const char* name, int32 priority)
	: BHandler(name), fPort(LooperRegistry::Default().Create(this, Token())), fPriority(priority)
{
	fLooper = this;
}

BLooper::~BLooper()
{
	fPort->Queue().Close();
	LooperRegistry::Default().Remove(fPort->Id());
	for (BHandler* handler : fHandlers) {
		handler->fLooper = nullptr;
		if (handler->fNextHandler == this)
			handler->fNextHandler = nullptr;
	}
	fHandlers.clear();
	for (auto& filter : fCommonFilters)
		filter->fLooper = nullptr;
	fCommonFilters.clear();
	fLooper = nullptr;
	fPort->Kill();
}

thread_id BLooper::Run()
{
	if (fThread >= 0)
		return B_NOT_ALLOWED;
	thread_id thread
		= spawn_thread(LoopThread, Name() != nullptr ? Name() : "looper", fPriority, this);
	if (thread < 0)
		return thread;
	fThread = thread;
	fPort->SetThread(thread);
	LooperRegistry::Default().ThreadStarted(fPort->Id());
	resume_thread(thread);
	return thread;
}

void BLooper::Quit()
{
	if (fThread < 0) {
		delete this;
		return;
	}
	if (IsOwnThread()) {
		fTerminating = true;
		return;
	}
	// From the moment the lock is given up, the looper's thread may delete
	// the looper: only these copies are used after that.
	thread_id thread = fThread;
	std::shared_ptr<LooperPort> port = fPort;
	auto quit = std::make_unique<BMessage>();
	quit->fDelivery.target = kQuitTarget;
	port->Queue().AddMessage(std::move(quit));
	// The loop needs the lock to get to the quit; the caller's hold on a
	// looper that is about to go means nothing any more.
	port->UnlockAll();
	wait_for_thread(thread, nullptr);
}

bool BLooper::QuitRequested()
{
	return true;
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (message->what == B_QUIT_REQUESTED && handler == this) {
		bool quit = QuitRequested();
		BMessage reply(B_REPLY);
		reply.AddBool("result", quit);
		message->SendReply(&reply);
		if (quit)
			Quit();
		return;
	}
	handler->MessageReceived(message);
}

// Both forms post through a copy of the port: the message may make the
// looper quit, and its thread delete it, before the post has returned.
status_t BLooper::PostMessage(uint32 command)
{
	std::shared_ptr<LooperPort> port = fPort;
	auto message = std::make_unique<BMessage>(command);
	message->fDelivery.target = Token();
	return port->Queue().AddMessage(std::move(message));
}

status_t BLooper::PostMessage(BMessage* message, BHandler* target)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	if (target != nullptr && target->Looper() != this)
		return B_MISMATCHED_VALUES;
	std::shared_ptr<LooperPort> port = fPort;
	auto copy = std::make_unique<BMessage>(*message);
	copy->fDelivery.target = (target != nullptr ? target : this)->Token();
	return port->Queue().AddMessage(std::move(copy));
}

bool BLooper::Lock()
{
	return fPort->Lock();
}

void BLooper::Unlock()
{
	fPort->Unlock();
}

bool BLooper::IsLocked() const
{
	return fPort->IsLocked();
}

void BLooper::AddHandler(BHandler* handler)
{
	if (handler == nullptr || handler->Looper() != nullptr || !Lock())
		return;
	handler->fLooper = this;
	if (handler->fNextHandler == nullptr)
		handler->fNextHandler = this;
	fHandlers.push_back(handler);
	Unlock();
}

bool BLooper::RemoveHandler(BHandler* handler)
{
	if (handler == nullptr || handler == this || !Lock())
		return false;
	auto found = std::find(fHandlers.begin(), fHandlers.end(), handler);
	bool removed = found != fHandlers.end();
	if (removed) {
		fHandlers.erase(found);
		handler->fLooper = nullptr;
		if (handler->fNextHandler == this)
			handler->fNextHandler = nullptr;
		if (fPreferred == handler)
			fPreferred = nullptr;
	}
	Unlock();
	return removed;
}

void BLooper::SetPreferredHandler(BHandler* handler)
{
	if (handler == nullptr || IsOwnHandler(handler))
		fPreferred = handler;
}

void BLooper::AddCommonFilter(BMessageFilter* filter)
{
	if (filter == nullptr || filter->IsInstalled() || !Lock())
		return;
	filter->fLooper = this;
	fCommonFilters.emplace_back(filter);
	Unlock();
}

bool BLooper::RemoveCommonFilter(BMessageFilter* filter)
{
	if (filter == nullptr || !Lock())
		return false;
	const bool removed = BMessageFilter::Uninstall(fCommonFilters, filter);
	Unlock();
	return removed;
}

int32 BLooper::LoopThread(void* data)
{
	BLooper* looper = static_cast<BLooper*>(data);
	// Kept past the looper's deletion: the lock and the registry entry
	// outlive it.
	std::shared_ptr<LooperPort> port = looper->fPort;
	looper->Loop();
	// Still locked. Refuse messages from here on, so that messengers fail
	// at once rather than wait for a deletion that may take a while.
	port->Queue().Close();
	delete looper;
	port->UnlockAll();
	LooperRegistry::Default().ThreadEnded(port->Id());
	return B_OK;
}

void BLooper::Loop()
{
	while (true) {
		std::unique_ptr<BMessage> message = fPort->Queue().NextMessage();
		Lock();
		if (message == nullptr)
			return;
		HandleQueued(std::move(message));
		if (fTerminating)
			return;
		Unlock();
	}
}

void BLooper::HandleQueued(std::unique_ptr<BMessage> message)
{
	if (message->fDelivery.target == kQuitTarget) {
		fTerminating = true;
		return;
	}
	fCurrentMessage = message.get();
	BHandler* target = InitialTarget(message.get());
	if (target != nullptr && ApplyFilters(fCommonFilters, message.get(), &target)
		&& target != nullptr && IsOwnHandler(target)) {
		if (message->HasSpecifiers())
			target = ResolveSpecifiers(message.get(), target);
		if (target != nullptr)
			target = ApplyHandlerFilters(message.get(), target);
		if (target != nullptr)
			DispatchMessage(message.get(), target);
	}
	fCurrentMessage = nullptr;
}

BHandler* BLooper::InitialTarget(const BMessage* message) const
{
	int32 token = message->fDelivery.target;
	if (token == kPreferredTarget)
		return fPreferred != nullptr ? fPreferred : const_cast<BLooper*>(this);
	if (token == Token())
		return const_cast<BLooper*>(this);
	for (BHandler* handler : fHandlers) {
		if (handler->Token() == token)
			return handler;
	}
	// A handler that left since the message was sent.
	return nullptr;
}

BHandler* BLooper::ResolveSpecifiers(BMessage* message, BHandler* target)
{
	for (int32 step = 0; step < kMaxSpecifierSteps; step++) {
		int32 index;
		BMessage specifier;
		int32 form;
		const char* property;
		if (message->GetCurrentSpecifier(&index, &specifier, &form, &property) != B_OK)
			return target;
		BHandler* next = target->ResolveSpecifier(message, index, &specifier, form, property);
		// Null: the resolver has answered the message itself. A handler of
		// another looper: it has passed the message on there.
		if (next == nullptr || !IsOwnHandler(next))
			return nullptr;
		int32 nextIndex;
		bool popped = message->GetCurrentSpecifier(&nextIndex) != B_OK || nextIndex != index;
		if (next == target && !popped)
			return target;
		target = next;
	}
	target->ReplyNotUnderstood(message);
	return nullptr;
}

BHandler* BLooper::ApplyHandlerFilters(BMessage* message, BHandler* target)
{
	for (int32 hop = 0; hop < kMaxRetargets; hop++) {
		BHandler* before = target;
		if (!ApplyFilters(before->fFilters, message, &target))
			return nullptr;
		if (target == before)
			return target;
		if (target == nullptr || !IsOwnHandler(target))
			return nullptr;
	}
	return target;
}

bool BLooper::ApplyFilters(
	std::vector<std::unique_ptr<BMessageFilter>>& filters, BMessage* message, BHandler** target)
{
	if (filters.empty())
		return true;
	// A filter may remove others, or itself, while the list is walked.
	std::vector<BMessageFilter*> snapshot;
	snapshot.reserve(filters.size());
	for (auto& filter : filters)
		snapshot.push_back(filter.get());
	for (BMessageFilter* filter : snapshot) {
		if (!Contains(filters, filter) || !filter->Matches(message))
			continue;
		if (filter->Run(message, target) == B_SKIP_MESSAGE)
			return false;
	}
	return true;
}

bool BLooper::IsOwnHandler(const BHandler* handler) const
{
	return handler == this
		|| std::find(fHandlers.begin(), fHandlers.end(), handler) != fHandlers.end();
}

bool BLooper::IsOwnThread() const
{
	return fThread >= 0 && find_thread(nullptr) == fThread;
}
