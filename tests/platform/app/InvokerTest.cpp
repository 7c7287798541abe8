/*
 * Invokes messages at a looper that keeps copies of them, and checks what BInvoker adds, which
 * message it sends and how it treats bad targets. Inbox fills its list on the looper's thread, so
 * a test first calls Sync() to let everything sent be handled and then reads under Lock(). The
 * invoker owns the messages given to it with new. The last tests cover pointer fields, which
 * "source" relies on: they serve within the process and do not pass through flattening.
 */
#include "Invoker.h"

#include <gtest/gtest.h>

#include "LooperTesting.h"
#include "OS.h"

namespace {

enum : uint32 {
	kInvoked = 'invk',
	kOther = 'othr',
};

// Keeps a copy of every message that is not a ping.
class Inbox : public PingLooper {
public:
	std::vector<BMessage> received;
	void MessageReceived(BMessage* message) override
	{
		// Pings are left to PingLooper, which answers them; kept here, they would also spoil the
		// counts.
		if (message->what == kPing)
			PingLooper::MessageReceived(message);
		else
			received.push_back(*message);
	}
};

// An invoker that is also a handler, as a control is.
class HandlerInvoker : public BHandler, public BInvoker {
public:
	HandlerInvoker(BMessage* message, const BHandler* target) : BInvoker(message, target) {}
};

// Two invocations show that the stamp goes on a copy: were it added to the invoker's own message,
// the second would arrive with two "when" values.
TEST(InvokerTest, InvokeSendsACopyStampedWithTimeAndSource)
{
	RunningLooper<Inbox> inbox;
	HandlerInvoker invoker(new BMessage(kInvoked), inbox.Get());
	invoker.Message()->AddInt32("value", 5);
	bigtime_t before = system_time();
	ASSERT_EQ(invoker.Invoke(), B_OK);
	ASSERT_EQ(invoker.Invoke(), B_OK);
	bigtime_t after = system_time();
	inbox.Sync();

	ASSERT_TRUE(inbox->Lock());
	ASSERT_EQ(inbox->received.size(), 2u);
	for (const BMessage& message : inbox->received) {
		EXPECT_EQ(message.what, (uint32)kInvoked);
		int32 value = 0;
		EXPECT_EQ(message.FindInt32("value", &value), B_OK);
		EXPECT_EQ(value, 5);
		// One stamp each time, however often it is invoked.
		type_code type;
		int32 count = 0;
		ASSERT_EQ(message.GetInfo("when", &type, &count), B_OK);
		EXPECT_EQ(type, (type_code)B_INT64_TYPE);
		EXPECT_EQ(count, 1);
		int64 when = 0;
		message.FindInt64("when", &when);
		EXPECT_GE(when, before);
		EXPECT_LE(when, after);
		void* source = nullptr;
		EXPECT_EQ(message.FindPointer("source", &source), B_OK);
		// The object has two bases, whose parts may lie at different addresses. Void pointers
		// compare plain addresses, so the cast must name the BHandler part.
		EXPECT_EQ(source, static_cast<BHandler*>(&invoker));
	}
	inbox->Unlock();
	// The invoker's own message is left as it was.
	EXPECT_FALSE(invoker.Message()->HasInt64("when"));
}

// The message given to Invoke() is sent in place of the invoker's own. An invoker that is not a
// handler has nothing to name as "source", so the field is absent.
TEST(InvokerTest, APlainInvokerHasNoSourceAndAGivenMessageWins)
{
	RunningLooper<Inbox> inbox;
	BInvoker invoker(new BMessage(kInvoked), BMessenger(inbox.Get()));
	BMessage other(kOther);
	ASSERT_EQ(invoker.Invoke(&other), B_OK);
	inbox.Sync();
	ASSERT_TRUE(inbox->Lock());
	ASSERT_EQ(inbox->received.size(), 1u);
	EXPECT_EQ(inbox->received[0].what, (uint32)kOther);
	EXPECT_TRUE(inbox->received[0].HasInt64("when"));
	void* source;
	EXPECT_EQ(inbox->received[0].FindPointer("source", &source), B_NAME_NOT_FOUND);
	inbox->Unlock();
}

TEST(InvokerTest, TargetsAndMessagesAreChecked)
{
	RunningLooper<Inbox> inbox;
	RunningLooper<Inbox> other;
	BInvoker invoker;
	// With neither message nor target it is the message that is reported missing; the missing
	// target shows below, once there is a message.
	EXPECT_EQ(invoker.Invoke(), B_BAD_VALUE);
	EXPECT_EQ(invoker.Command(), 0u);
	invoker.SetMessage(new BMessage(kInvoked));
	// Replacing the message deletes the old one (the sanitizer build checks).
	invoker.SetMessage(new BMessage(kOther));
	EXPECT_EQ(invoker.Command(), (uint32)kOther);
	EXPECT_EQ(invoker.Invoke(), B_BAD_PORT_ID);

	EXPECT_EQ(invoker.SetTarget(inbox.Get()), B_OK);
	BLooper* looper = nullptr;
	EXPECT_EQ(invoker.Target(&looper), inbox.Get());
	EXPECT_EQ(looper, inbox.Get());
	EXPECT_EQ(invoker.Messenger(), BMessenger(inbox.Get()));

	// Both loopers are valid, but the first is not a handler of the second. The refusal also
	// clears the target set before, so the invoker is left with none.
	EXPECT_EQ(invoker.SetTarget(inbox.Get(), other.Get()), B_MISMATCHED_VALUES);
	EXPECT_EQ(invoker.Target(), nullptr);
	EXPECT_FALSE(invoker.Messenger().IsValid());
}

TEST(MessagePointerTest, PointersAreKeptButNeverFlattened)
{
	int target = 0;
	BMessage message('ptrs');
	ASSERT_EQ(message.AddPointer("pointer", &target), B_OK);
	ASSERT_EQ(message.AddInt32("value", 3), B_OK);
	void* found = nullptr;
	ASSERT_EQ(message.FindPointer("pointer", &found), B_OK);
	EXPECT_EQ(found, &target);
	EXPECT_EQ(message.FindPointer("value", &found), B_BAD_TYPE);
	// A copy within the process keeps the pointer, unlike the flat form below, which drops that
	// field and keeps its neighbour.
	BMessage copy(message);
	EXPECT_EQ(copy.FindPointer("pointer", &found), B_OK);

	std::vector<char> flat(message.FlattenedSize());
	ASSERT_EQ(message.Flatten(flat.data(), (ssize_t)flat.size()), B_OK);
	BMessage back;
	ASSERT_EQ(back.Unflatten(flat.data(), flat.size()), B_OK);
	EXPECT_FALSE(back.HasData("pointer", B_ANY_TYPE));
	int32 value = 0;
	EXPECT_EQ(back.FindInt32("value", &value), B_OK);
	EXPECT_EQ(value, 3);
}

TEST(MessagePointerTest, UnflattenRefusesPointerFields)
{
	// A flattened int64 field is the size of a pointer; calling its type a
	// pointer must not smuggle one in.
	BMessage message('ptrs');
	message.AddInt64("pointer", 0x1234);
	std::vector<char> flat(message.FlattenedSize());
	ASSERT_EQ(message.Flatten(flat.data(), (ssize_t)flat.size()), B_OK);
	const uint32 kPointerType = B_POINTER_TYPE;
	// The first field's type follows the 16-byte header.
	memcpy(flat.data() + 16, &kPointerType, sizeof kPointerType);
	BMessage back;
	// The whole message is refused, not just the field.
	EXPECT_EQ(back.Unflatten(flat.data(), flat.size()), B_BAD_DATA);
}

} // namespace
