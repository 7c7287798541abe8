/*
 * Gives each message target its identity, its optional name, its filters and its default answers
 * to messages. A message that a handler does not treat itself reaches MessageReceived, which
 * answers the built-in scripting requests, passes other messages along the chain of next handlers
 * and finally replies that it was not understood. One property table serves both ResolveSpecifier
 * and GetSupportedSuites. Changes to the filter list take the looper's lock when there is one.
 */
#include "Handler.h"

#include <atomic>
#include <cstring>

#include "AppDefs.h"
#include "Looper.h"
#include "Message.h"
#include "MessageFilter.h"
#include "PropertyInfo.h"

namespace {

// Relaxed order is enough for the increments, since tokens need only differ and order no other
// memory.
std::atomic<int32> sNextToken{1};

// The empty last entry ends the table. A property added here also needs its own branch in
// MessageReceived, which compares the names itself.
const property_info sHandlerProperties[] = {
	{"Suites", {B_GET_PROPERTY, 0}, {B_DIRECT_SPECIFIER, 0},
		"Returns the suites the handler supports: their names in \"suites\" and their "
		"property tables in \"messages\".",
		0, {B_STRING_TYPE, B_PROPERTY_INFO_TYPE, 0}, {}, {}},
	{"InternalName", {B_GET_PROPERTY, 0}, {B_DIRECT_SPECIFIER, 0}, "Returns the handler's name.", 0,
		{B_STRING_TYPE, 0}, {}, {}},
	{},
};

// Scripting messages get an explanation with their refusal; the specifier
// stack may be used up by the time a handler turns a message down.
bool IsScripting(const BMessage* message)
{
	return message->HasSpecifiers() || message->what == B_GET_PROPERTY
		|| message->what == B_SET_PROPERTY;
}

} // namespace

BHandler::BHandler(const char* name) : fToken(sNextToken.fetch_add(1, std::memory_order_relaxed))
{
	SetName(name);
}

// The token is new, not restored, so a handler rebuilt from an archive is a different target from
// the one archived.
BHandler::BHandler(BMessage* archive)
	: BArchivable(archive), fToken(sNextToken.fetch_add(1, std::memory_order_relaxed))
{
	const char* name = nullptr;
	if (archive != nullptr && archive->FindString("_name", &name) == B_OK)
		SetName(name);
}

BHandler::~BHandler()
{
	BLooper* looper = Looper();
	// A looper is itself a handler and may be its own Looper(), in which case there is nothing to
	// remove it from.
	if (looper != nullptr && looper != this)
		looper->RemoveHandler(this);
	for (auto& filter : fFilters)
		filter->fHandler = nullptr;
	fFilters.clear();
}

status_t BHandler::Archive(BMessage* into, bool deep) const
{
	const status_t status = BArchivable::Archive(into, deep);
	// An unnamed handler stores no "_name", so the one rebuilt from the archive is unnamed too.
	if (status != B_OK || !fName)
		return status;
	return into->AddString("_name", fName->c_str());
}

void BHandler::MessageReceived(BMessage* message)
{
	if (message == nullptr)
		return;
	switch (message->what) {
		case B_GET_SUPPORTED_SUITES: {
			BMessage reply(B_REPLY);
			// The suites go into the reply first, as the argument is evaluated before the call,
			// and their status follows as "error".
			reply.AddInt32("error", GetSupportedSuites(&reply));
			message->SendReply(&reply);
			return;
		}
		case B_GET_PROPERTY: {
			int32 index;
			int32 form;
			const char* property;
			// Without a usable specifier, or with a property unknown here, the request leaves the
			// switch and is refused below.
			if (message->GetCurrentSpecifier(&index, nullptr, &form, &property) != B_OK)
				break;
			BMessage reply(B_REPLY);
			if (strcmp(property, "Suites") == 0) {
				reply.AddInt32("error", GetSupportedSuites(&reply));
				message->SendReply(&reply);
				return;
			}
			if (strcmp(property, "InternalName") == 0) {
				reply.AddString("result", Name() != nullptr ? Name() : "");
				reply.AddInt32("error", B_OK);
				message->SendReply(&reply);
				return;
			}
			break;
		}
	}
	// Scripting messages stop at this handler; others travel on until a handler takes them or the
	// chain ends.
	if (fNextHandler != nullptr && !IsScripting(message)) {
		fNextHandler->MessageReceived(message);
		return;
	}
	ReplyNotUnderstood(message);
}

BHandler* BHandler::ResolveSpecifier(
	BMessage* message, int32 index, BMessage* specifier, int32 what, const char* property)
{
	if (message->what == B_GET_SUPPORTED_SUITES)
		return this;
	BPropertyInfo info(sHandlerProperties);
	if (info.FindMatch(message, index, specifier, what, property) >= 0)
		return this;
	// The refusal is sent here, so a null result means that the sender already has its answer.
	ReplyNotUnderstood(message);
	return nullptr;
}

status_t BHandler::GetSupportedSuites(BMessage* data)
{
	if (data == nullptr)
		return B_BAD_VALUE;
	status_t status = data->AddString("suites", "suite/vnd.Be-handler");
	if (status != B_OK)
		return status;
	BPropertyInfo info(sHandlerProperties);
	return data->AddFlat("messages", &info);
}

void BHandler::SetNextHandler(BHandler* handler)
{
	fNextHandler = handler;
}

// Null and "" differ: null removes the name, while "" is kept and archived as a name.
void BHandler::SetName(const char* name)
{
	if (name != nullptr)
		fName = name;
	else
		fName.reset();
}

bool BHandler::LockLooper()
{
	BLooper* looper = Looper();
	if (looper == nullptr || !looper->Lock())
		return false;
	// The handler may have moved to another looper while this thread waited for the lock. The old
	// looper's lock would then protect nothing here, so it is given back and the call fails.
	if (Looper() != looper) {
		looper->Unlock();
		return false;
	}
	return true;
}

void BHandler::UnlockLooper()
{
	BLooper* looper = Looper();
	if (looper != nullptr)
		looper->Unlock();
}

void BHandler::AddFilter(BMessageFilter* filter)
{
	// A refused filter stays with the caller; an accepted one passes to fFilters.
	if (filter == nullptr || filter->IsInstalled())
		return;
	// Fails for a handler without a looper, which may still be given filters; the result is kept
	// so that only a lock really taken is released.
	bool locked = LockLooper();
	filter->fHandler = this;
	fFilters.emplace_back(filter);
	if (locked)
		UnlockLooper();
}

bool BHandler::RemoveFilter(BMessageFilter* filter)
{
	bool locked = LockLooper();
	const bool removed = BMessageFilter::Uninstall(fFilters, filter);
	if (locked)
		UnlockLooper();
	return removed;
}

void BHandler::ReplyNotUnderstood(BMessage* message)
{
	BMessage reply(B_MESSAGE_NOT_UNDERSTOOD);
	if (IsScripting(message)) {
		reply.AddInt32("error", B_BAD_SCRIPT_SYNTAX);
		reply.AddString("message", "Didn't understand the specifier(s)");
	}
	message->SendReply(&reply);
}
