/*
 * Turns a handler or looper into a port id and a token, and posts copies of messages to the port
 * with that id. Sends look the port up in the default LooperRegistry each time, so a looper that
 * is gone shows up as a missing port. The plain sends set a return address and go through Deliver;
 * the synchronous ones attach a ReplySlot to the copy and block on it.
 */
#include "Messenger.h"

#include "AppDefs.h"
#include "Handler.h"
#include "Looper.h"
#include "LooperPort.h"
#include "LooperRegistry.h"
#include "Message.h"
#include "ReplySlot.h"

using BPrivate::kPreferredTarget;
using BPrivate::LooperPort;
using BPrivate::LooperRegistry;
using BPrivate::ReplySlot;

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result)
{
	// The address fields are set only in the branches that succeed, so a failed construction keeps
	// port -1.
	status_t status = B_OK;
	if (handler != nullptr) {
		BLooper* owner = handler->Looper();
		if (owner == nullptr) {
			status = B_BAD_HANDLER;
		} else if (looper != nullptr && looper != owner) {
			status = B_MISMATCHED_VALUES;
		} else {
			fPort = owner->fPort->Id();
			fToken = handler->Token();
			fHandler = const_cast<BHandler*>(handler);
		}
	} else if (looper != nullptr) {
		fPort = looper->fPort->Id();
		fToken = kPreferredTarget;
	} else {
		status = B_BAD_VALUE;
	}
	if (result != nullptr)
		*result = status;
}

BMessenger::BMessenger(int32 port, int32 token, BHandler* handler)
	: fPort(port), fToken(token), fHandler(handler)
{
}

bool BMessenger::IsValid() const
{
	std::shared_ptr<LooperPort> port = LooperRegistry::Default().Find(fPort);
	return port != nullptr && !port->Queue().IsClosed();
}

BHandler* BMessenger::Target(BLooper** looper) const
{
	std::shared_ptr<LooperPort> port = LooperRegistry::Default().Find(fPort);
	BLooper* owner = port != nullptr ? port->Looper() : nullptr;
	if (looper != nullptr)
		*looper = owner;
	if (owner == nullptr)
		return nullptr;
	// A messenger aimed at the looper itself returns the pointer just found through the port.
	// Otherwise it is the stored fHandler, which the public constructor leaves null for
	// kPreferredTarget.
	return fToken == owner->Token() ? owner : fHandler;
}

status_t BMessenger::SendMessage(uint32 command, BHandler* replyTo) const
{
	auto message = std::make_unique<BMessage>(command);
	message->SetReturnAddress(replyTo);
	return Deliver(std::move(message));
}

status_t BMessenger::SendMessage(BMessage* message, BHandler* replyTo, bigtime_t timeout) const
{
	B_UNUSED(timeout);
	if (message == nullptr)
		return B_BAD_VALUE;
	auto copy = std::make_unique<BMessage>(*message);
	copy->SetReturnAddress(replyTo);
	return Deliver(std::move(copy));
}

status_t BMessenger::SendMessage(uint32 command, BMessage* reply) const
{
	BMessage message(command);
	return SendMessage(&message, reply);
}

status_t BMessenger::SendMessage(
	BMessage* message, BMessage* reply, bigtime_t deliveryTimeout, bigtime_t replyTimeout) const
{
	B_UNUSED(deliveryTimeout);
	if (message == nullptr || reply == nullptr)
		return B_BAD_VALUE;
	std::shared_ptr<LooperPort> port = LooperRegistry::Default().Find(fPort);
	if (port == nullptr)
		return B_BAD_PORT_ID;
	if (port->Thread() >= 0 && port->Thread() == find_thread(nullptr))
		return B_DONT_DO_THAT;
	auto slot = std::make_shared<ReplySlot>();
	auto copy = std::make_unique<BMessage>(*message);
	// The slot has to be attached before the message is queued: once AddMessage has the copy, the
	// looper's thread may already be answering or deleting it.
	copy->fDelivery.waiter = slot;
	copy->fDelivery.target = fToken;
	status_t status = port->Queue().AddMessage(std::move(copy));
	if (status != B_OK)
		return status;
	return slot->Wait(replyTimeout, reply);
}

bool BMessenger::operator==(const BMessenger& other) const
{
	// fHandler is left out, since port and token alone decide where a message goes.
	return fPort == other.fPort && fToken == other.fToken;
}

status_t BMessenger::Deliver(std::unique_ptr<BMessage> copy) const
{
	std::shared_ptr<LooperPort> port = LooperRegistry::Default().Find(fPort);
	if (port == nullptr)
		return B_BAD_PORT_ID;
	copy->fDelivery.target = fToken;
	return port->Queue().AddMessage(std::move(copy));
}
