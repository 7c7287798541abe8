/*
 * Checks how a BMessenger finds its target, delivers messages, waits for replies and fails once
 * the looper has gone. Messages are mostly sent from the test's thread to loopers running on their
 * own, and Responder chooses its way of answering by the command code. Results cross threads in
 * two ways: Responder's status fields are read under the looper's lock, while counters read
 * without it are atomic. Sync() comes before those counter reads, so that messages queued earlier
 * have been handled.
 */
#include "Messenger.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "LooperTesting.h"
#include "OS.h"

namespace {

enum : uint32 {
	kEcho = 'echo',
	kSilent = 'slnt',
	kTwice = 'twic',
	kHold = 'hold',
	kAskMyself = 'self',
	kCopyThenReply = 'copy',
};

// Answers as each command asks.
class Responder : public PingLooper {
public:
	// Until a test opens this, a kHold message keeps the looper's thread blocked and nothing
	// queued behind it is handled.
	Latch release;
	// Written on the looper's thread. Both statuses start as B_OK, which the tests do not expect,
	// so a branch that never ran fails them.
	status_t secondReply = B_OK;
	status_t askedMyself = B_OK;

	void MessageReceived(BMessage* message) override
	{
		switch (message->what) {
			case kEcho: {
				BMessage reply(B_REPLY);
				int32 value = 0;
				message->FindInt32("value", &value);
				// Adding one shows that the reply was made from this message: 41 comes back as 42.
				reply.AddInt32("value", value + 1);
				message->SendReply(&reply);
				break;
			}
			case kSilent:
				break;
			// The first reply frees the sender, which may run again before the second status is
			// stored; the test therefore takes the lock before reading it.
			case kTwice:
				message->SendReply(B_REPLY);
				secondReply = message->SendReply(B_REPLY);
				break;
			case kHold:
				release.Wait();
				message->SendReply(B_REPLY);
				break;
			// A synchronous send from the looper's own thread would wait for an answer that this
			// same thread has to give. The status is stored before the outer reply goes out.
			case kAskMyself: {
				BMessage reply;
				askedMyself = BMessenger(this).SendMessage(kPing, &reply);
				message->SendReply(B_REPLY);
				break;
			}
			case kCopyThenReply: {
				// A copy is a new message: deleting it answers nobody.
				delete new BMessage(*message);
				// The command's own code tells this reply apart from the B_NO_REPLY that a dying
				// message gives.
				message->SendReply(kCopyThenReply);
				break;
			}
			default:
				PingLooper::MessageReceived(message);
		}
	}
};

TEST(MessengerTest, ConstructionChecksTheTarget)
{
	RunningLooper<PingLooper> looper;
	RunningLooper<PingLooper> other;
	BHandler inLooper("in looper");
	BHandler loose("loose");
	ASSERT_TRUE(looper->Lock());
	looper->AddHandler(&inLooper);
	looper->Unlock();

	struct Case {
		const char* name;
		const BHandler* handler;
		const BLooper* looper;
		status_t expected;
	};
	const Case kCases[] = {
		{"a looper", looper.Get(), nullptr, B_OK},
		{"a looper's preferred handler", nullptr, looper.Get(), B_OK},
		{"a handler in its looper", &inLooper, looper.Get(), B_OK},
		{"a handler without a looper", &loose, nullptr, B_BAD_HANDLER},
		{"a handler and another looper", &inLooper, other.Get(), B_MISMATCHED_VALUES},
		{"nothing", nullptr, nullptr, B_BAD_VALUE},
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		// No row expects B_ERROR, so a constructor that leaves the status alone is noticed.
		status_t status = B_ERROR;
		BMessenger messenger(test.handler, test.looper, &status);
		EXPECT_EQ(status, test.expected);
		EXPECT_EQ(messenger.IsValid(), test.expected == B_OK);
	}
	// The handler is destroyed before the looper, being declared after it, so it must leave the
	// looper's list first.
	ASSERT_TRUE(looper->Lock());
	looper->RemoveHandler(&inLooper);
	looper->Unlock();
}

TEST(MessengerTest, AMessengerToAQuitLooperFailsCleanly)
{
	// On the heap, because Quit() deletes the looper; the pointer must not be followed after that
	// call.
	BLooper* looper = new PingLooper;
	looper->Run();
	BMessenger messenger(looper);
	BMessenger copy = messenger;
	ASSERT_TRUE(messenger.IsValid());
	BLooper* found = nullptr;
	EXPECT_EQ(messenger.Target(&found), looper);
	EXPECT_EQ(found, looper);
	ASSERT_TRUE(looper->Lock());
	looper->Quit();

	EXPECT_FALSE(messenger.IsValid());
	EXPECT_FALSE(copy.IsValid());
	// The variable still held the looper from the earlier call, so null here shows that Target()
	// clears it.
	EXPECT_EQ(messenger.Target(&found), nullptr);
	EXPECT_EQ(found, nullptr);
	BMessage message(kPing);
	BMessage reply;
	EXPECT_EQ(messenger.SendMessage(kPing), B_BAD_PORT_ID);
	EXPECT_EQ(messenger.SendMessage(&message), B_BAD_PORT_ID);
	EXPECT_EQ(messenger.SendMessage(&message, &reply), B_BAD_PORT_ID);
	EXPECT_EQ(BMessenger().SendMessage(kPing), B_BAD_PORT_ID);
}

TEST(MessengerTest, ALooperThatIsBeingDeletedTakesNoMoreMessages)
{
	// A window's deletion may wait a long while (for an index save); a
	// sender must learn at once that it is gone rather than wait for it.
	struct SlowToDie : PingLooper {
		Latch* deleting = nullptr;
		Latch* release = nullptr;
		~SlowToDie() override
		{
			deleting->Open();
			release->Wait();
		}
	};
	Latch deleting, release;
	SlowToDie* looper = new SlowToDie;
	looper->deleting = &deleting;
	looper->release = &release;
	thread_id thread = looper->Run();
	BMessenger messenger(looper);
	ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
	// The quit message is handled on the looper's thread. Past this point its destructor is known
	// to have begun and cannot finish yet.
	deleting.Wait();

	EXPECT_FALSE(messenger.IsValid());
	EXPECT_EQ(messenger.SendMessage(kPing), B_BAD_PORT_ID);
	// Bounded, so that a looper that still queued it fails the test instead
	// of hanging it.
	BMessage ping(kPing);
	BMessage reply;
	EXPECT_EQ(messenger.SendMessage(&ping, &reply, B_INFINITE_TIMEOUT, 1000000), B_BAD_PORT_ID);
	// This must come before the wait for the thread, which would otherwise never end. Waiting also
	// keeps both latches alive until the destructor is done with them.
	release.Open();
	EXPECT_EQ(wait_for_thread(thread, nullptr), B_OK);
}

TEST(MessengerTest, SynchronousSendsGetTheirAnswer)
{
	struct Case {
		const char* name;
		uint32 command;
		uint32 replyWhat;
	};
	const Case kCases[] = {
		{"a reply", kEcho, B_REPLY},
		{"no reply: B_NO_REPLY when the message is deleted", kSilent, B_NO_REPLY},
		{"the first of two replies", kTwice, B_REPLY},
		{"a reply after a copy of the message died", kCopyThenReply, kCopyThenReply},
	};
	RunningLooper<Responder> looper;
	BMessenger messenger(looper.Get());
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		BMessage message(test.command);
		message.AddInt32("value", 41);
		BMessage reply;
		// A message that gets no reply still returns B_OK; the difference shows in the reply's
		// code alone.
		ASSERT_EQ(messenger.SendMessage(&message, &reply), B_OK);
		EXPECT_EQ(reply.what, test.replyWhat);
		int32 value;
		if (test.command == kEcho) {
			EXPECT_EQ(reply.FindInt32("value", &value), B_OK);
			EXPECT_EQ(value, 42);
		}
	}
	ASSERT_TRUE(looper->Lock());
	EXPECT_EQ(looper->secondReply, B_DUPLICATE_REPLY);
	looper->Unlock();
}

TEST(MessengerTest, AReplyThatComesTooLateTimesOut)
{
	RunningLooper<Responder> looper;
	BMessage message(kHold);
	BMessage reply;
	// The last argument allows 1000 microseconds for the reply. The looper is held by the latch,
	// so no answer can arrive in time, however slow the machine.
	EXPECT_EQ(BMessenger(looper.Get()).SendMessage(&message, &reply, B_INFINITE_TIMEOUT, 1000),
		B_TIMED_OUT);
	looper->release.Open();
	// The late answer goes nowhere and harms nothing.
	looper.Sync();
}

TEST(MessengerTest, ALooperCannotWaitForItself)
{
	RunningLooper<Responder> looper;
	BMessage reply;
	// The outer send succeeds, since Responder still replies after its inner send has been
	// refused.
	ASSERT_EQ(BMessenger(looper.Get()).SendMessage(kAskMyself, &reply), B_OK);
	ASSERT_TRUE(looper->Lock());
	EXPECT_EQ(looper->askedMyself, B_DONT_DO_THAT);
	looper->Unlock();
}

TEST(MessengerTest, AWaitingSenderIsAnsweredWhenTheLooperQuitsUnderIt)
{
	// The send may reach the queue before the looper goes, and be answered
	// by the queue's end, or after, and be refused; it never hangs.
	for (int32 round = 0; round < 20; round++) {
		// A new looper is already locked by the thread that made it, so Quit() below needs no
		// Lock() first.
		BLooper* looper = new PingLooper;
		BMessenger messenger(looper);
		status_t status = B_ERROR;
		BMessage reply;
		std::thread sender([&] {
			status = messenger.SendMessage(kPing, &reply);
		});
		// Never run, so nothing answers the ping but the looper's end.
		looper->Quit();
		// Joining makes the sender's writes to status and reply visible here, and ends its use of
		// the variables it captured by reference.
		sender.join();
		if (status == B_OK)
			EXPECT_EQ(reply.what, (uint32)B_NO_REPLY);
		else
			EXPECT_EQ(status, B_BAD_PORT_ID);
	}
}

TEST(MessengerTest, RepliesGoToTheHandlerNamedForThem)
{
	struct Listener : PingLooper {
		std::atomic<int32> value{0};
		void MessageReceived(BMessage* message) override
		{
			if (message->what == B_REPLY) {
				int32 found = 0;
				message->FindInt32("value", &found);
				value = found;
				return;
			}
			PingLooper::MessageReceived(message);
		}
	};
	RunningLooper<Responder> responder;
	RunningLooper<Listener> listener;
	BMessage message(kEcho);
	message.AddInt32("value", 6);
	ASSERT_EQ(BMessenger(responder.Get()).SendMessage(&message, listener.Get()), B_OK);
	// The order matters: once the responder is done, its reply is in the listener's queue, and the
	// second Sync() waits for that. Swapped, the value could still be 0 instead of 6 + 1.
	responder.Sync();
	listener.Sync();
	EXPECT_EQ(listener->value, 7);
}

TEST(MessengerTest, ALooperWithoutAHandlerNamedGoesToItsPreferredHandler)
{
	struct Catcher : BHandler {
		std::atomic<int32> caught{0};
		Catcher() : BHandler("catcher") {}
		void MessageReceived(BMessage* message) override
		{
			if (message->what == kEcho)
				caught++;
		}
	};
	struct Counter : PingLooper {
		std::atomic<int32> counted{0};
		void MessageReceived(BMessage* message) override
		{
			if (message->what == kEcho)
				counted++;
			else
				PingLooper::MessageReceived(message);
		}
	};
	RunningLooper<Counter> looper;
	Catcher catcher;
	BMessenger preferred(nullptr, looper.Get());
	// No preferred handler is set yet, so the looper itself receives this one.
	preferred.SendMessage(kEcho);
	looper.Sync();
	EXPECT_EQ(looper->counted, 1);

	ASSERT_TRUE(looper->Lock());
	looper->AddHandler(&catcher);
	looper->SetPreferredHandler(&catcher);
	looper->Unlock();
	// The same messenger now reaches the catcher, so the preference is looked up for each message.
	// The next send names the looper as its handler and bypasses the preference, giving one catch
	// and a second count.
	preferred.SendMessage(kEcho);
	BMessenger(looper.Get()).SendMessage(kEcho);
	looper.Sync();
	EXPECT_EQ(catcher.caught, 1);
	EXPECT_EQ(looper->counted, 2);
	ASSERT_TRUE(looper->Lock());
	// Removing the handler also drops it as the preferred one, so no pointer to the dying catcher
	// is left behind.
	looper->RemoveHandler(&catcher);
	EXPECT_EQ(looper->PreferredHandler(), nullptr);
	looper->Unlock();
}

} // namespace
