/*
 * Drives BLooper from other threads and checks message order, filters, locking and the ways to
 * quit. Most tests post, call Sync() so that the looper works through its queue, and then read a
 * log or counters under Lock(). Tests of quitting use a plain pointer from new, since the looper
 * is deleted as it quits, and so keep their results in variables outside it. A handler is removed
 * and deleted by the test that added it, while a common filter belongs to the looper until it is
 * removed.
 */
#include "Looper.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LooperTesting.h"
#include "MessageFilter.h"
#include "OS.h"

namespace {

enum : uint32 {
	kRecord = 'rcrd',
	kOther = 'othr',
	kQuitNow = 'quit',
};

// Records what reaches it, in order; read with the looper locked.
class RecordingHandler : public BHandler {
public:
	RecordingHandler(const char* name, std::vector<std::string>* log) : BHandler(name), fLog(log) {}
	void MessageReceived(BMessage* message) override
	{
		// The command is written as a decimal number, so expected entries are built with to_string
		// as well.
		fLog->push_back(std::string(Name()) + ":" + std::to_string(message->what));
	}

private:
	// Owned by the test and shared with the filters, so that one log shows the order in which
	// filters and handlers ran.
	std::vector<std::string>* fLog;
};

// Appends its name to the log and answers as it was told.
class RecordingFilter : public BMessageFilter {
public:
	// Matches kRecord alone, so that the pings sent by Sync() leave no entry in the log.
	RecordingFilter(const char* name, filter_result result, std::vector<std::string>* log)
		: BMessageFilter(B_ANY_DELIVERY, B_ANY_SOURCE, kRecord), fName(name), fResult(result),
		  fLog(log)
	{
	}
	filter_result Filter(BMessage*, BHandler**) override
	{
		fLog->push_back(fName);
		return fResult;
	}

private:
	std::string fName;
	filter_result fResult;
	std::vector<std::string>* fLog;
};

// Tells the test when it dies.
class MortalFilter : public BMessageFilter {
public:
	explicit MortalFilter(bool* deleted) : BMessageFilter(kRecord), fDeleted(deleted) {}
	~MortalFilter() override { *fDeleted = true; }

private:
	bool* fDeleted;
};

// Four senders post 5000 messages each, 20000 in all. Only the order within one sender is checked;
// how the senders mix is left open.
TEST(LooperTest, StressKeepsEveryMessageInOrderPerSender)
{
	const int32 kSenders = 4;
	const int32 kPerSender = 5000;

	struct Collector : PingLooper {
		// One list for each sender, indexed by the number the sender puts in its messages, 0 to 3.
		std::vector<std::vector<int32>> seen = std::vector<std::vector<int32>>(kSenders);
		void MessageReceived(BMessage* message) override
		{
			int32 sender, sequence;
			if (message->what == kRecord && message->FindInt32("sender", &sender) == B_OK
				&& message->FindInt32("sequence", &sequence) == B_OK) {
				seen[sender].push_back(sequence);
				return;
			}
			PingLooper::MessageReceived(message);
		}
	};
	RunningLooper<Collector> looper;

	std::vector<std::thread> senders;
	for (int32 sender = 0; sender < kSenders; sender++) {
		senders.emplace_back([&looper, sender] {
			// Half post directly, half go through a messenger.
			BMessenger messenger(looper.Get());
			for (int32 sequence = 0; sequence < kPerSender; sequence++) {
				BMessage message(kRecord);
				message.AddInt32("sender", sender);
				message.AddInt32("sequence", sequence);
				status_t status = sender % 2 == 0 ? looper->PostMessage(&message)
												  : messenger.SendMessage(&message);
				// A failure here leaves only this lambda and so ends this one sender; the test
				// itself goes on and then finds too few messages.
				ASSERT_EQ(status, B_OK);
			}
		});
	}
	for (std::thread& sender : senders)
		sender.join();
	// All senders have ended, so the ping queues behind their last message.
	looper.Sync();

	ASSERT_TRUE(looper->Lock());
	for (int32 sender = 0; sender < kSenders; sender++) {
		SCOPED_TRACE(sender);
		const std::vector<int32>& seen = looper->seen[sender];
		// Checked first, as the loop below indexes up to kPerSender.
		ASSERT_EQ((int32)seen.size(), kPerSender);
		for (int32 sequence = 0; sequence < kPerSender; sequence++)
			ASSERT_EQ(seen[sequence], sequence);
	}
	looper->Unlock();
}

// Common filters run in the order they were added, then the handler's own filter, then the
// handler. The first to skip ends the chain, so the log stops at its name.
TEST(LooperTest, FiltersRunInOrderAndSkipStopsTheMessage)
{
	struct Case {
		const char* name;
		filter_result first, second, handlerFilter;
		std::vector<std::string> expected;
	};
	const std::string kDispatched = "target:" + std::to_string(kRecord);
	const Case kCases[] = {
		{"all dispatch", B_DISPATCH_MESSAGE, B_DISPATCH_MESSAGE, B_DISPATCH_MESSAGE,
			{"common 1", "common 2", "handler", kDispatched}},
		{"first skips", B_SKIP_MESSAGE, B_DISPATCH_MESSAGE, B_DISPATCH_MESSAGE, {"common 1"}},
		{"second skips", B_DISPATCH_MESSAGE, B_SKIP_MESSAGE, B_DISPATCH_MESSAGE,
			{"common 1", "common 2"}},
		{"handler filter skips", B_DISPATCH_MESSAGE, B_DISPATCH_MESSAGE, B_SKIP_MESSAGE,
			{"common 1", "common 2", "handler"}},
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		// Declared before the looper so that it outlives the looper's thread and filters, which
		// write to it through a pointer.
		std::vector<std::string> log;
		RunningLooper<PingLooper> looper;
		RecordingHandler* target = new RecordingHandler("target", &log);
		ASSERT_TRUE(looper->Lock());
		looper->AddHandler(target);
		looper->AddCommonFilter(new RecordingFilter("common 1", test.first, &log));
		looper->AddCommonFilter(new RecordingFilter("common 2", test.second, &log));
		target->AddFilter(new RecordingFilter("handler", test.handlerFilter, &log));
		looper->Unlock();

		BMessage message(kRecord);
		ASSERT_EQ(looper->PostMessage(&message, target), B_OK);
		looper.Sync();
		ASSERT_TRUE(looper->Lock());
		EXPECT_EQ(log, test.expected);
		// Taken out under the lock before it is deleted, or the looper would be left with a
		// dangling pointer.
		looper->RemoveHandler(target);
		looper->Unlock();
		delete target;
	}
}

TEST(LooperTest, AHookTakesThePlaceOfFilter)
{
	struct DispatchingFilter : BMessageFilter {
		using BMessageFilter::BMessageFilter;
		filter_result Filter(BMessage*, BHandler**) override { return B_DISPATCH_MESSAGE; }
	};
	// It captures nothing, so it converts to the plain function pointer that a filter_hook is.
	filter_hook skip = [](BMessage*, BHandler**, BMessageFilter*) {
		return B_SKIP_MESSAGE;
	};
	std::vector<std::string> log;
	RunningLooper<PingLooper> looper;
	RecordingHandler* target = new RecordingHandler("target", &log);
	ASSERT_TRUE(looper->Lock());
	looper->AddHandler(target);
	// Filter() itself would let the message through, so an empty log shows that the hook was asked
	// in its place.
	looper->AddCommonFilter(new DispatchingFilter(kRecord, skip));
	looper->Unlock();

	BMessage message(kRecord);
	looper->PostMessage(&message, target);
	looper.Sync();
	ASSERT_TRUE(looper->Lock());
	EXPECT_TRUE(log.empty());
	looper->RemoveHandler(target);
	looper->Unlock();
	delete target;
}

// A message from PostMessage counts as programmed and local, so filters for dropped or remote
// messages do not see it. A filter has to match on command, delivery and source together.
TEST(LooperTest, FiltersMatchOnCommandDeliveryAndSource)
{
	struct Case {
		const char* name;
		message_delivery delivery;
		message_source source;
		// Picks the constructor without a command; the command field is then not used.
		bool anyCommand;
		uint32 command;
		uint32 posted;
		bool seen;
	};
	const Case kCases[] = {
		{"anything", B_ANY_DELIVERY, B_ANY_SOURCE, true, 0, kRecord, true},
		{"its command", B_ANY_DELIVERY, B_ANY_SOURCE, false, kRecord, kRecord, true},
		{"another command", B_ANY_DELIVERY, B_ANY_SOURCE, false, kRecord, kOther, false},
		{"programmed", B_PROGRAMMED_DELIVERY, B_ANY_SOURCE, true, 0, kRecord, true},
		{"dropped", B_DROPPED_DELIVERY, B_ANY_SOURCE, true, 0, kRecord, false},
		{"local", B_ANY_DELIVERY, B_LOCAL_SOURCE, true, 0, kRecord, true},
		{"remote", B_ANY_DELIVERY, B_REMOTE_SOURCE, true, 0, kRecord, false},
		{"all three", B_PROGRAMMED_DELIVERY, B_LOCAL_SOURCE, false, kOther, kOther, true},
	};
	struct SeenFilter : BMessageFilter {
		using BMessageFilter::BMessageFilter;
		std::vector<uint32> seen;
		filter_result Filter(BMessage* message, BHandler**) override
		{
			seen.push_back(message->what);
			return B_DISPATCH_MESSAGE;
		}
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		RunningLooper<PingLooper> looper;
		SeenFilter* filter = test.anyCommand
			? new SeenFilter(test.delivery, test.source)
			: new SeenFilter(test.delivery, test.source, test.command);
		looper->AddCommonFilter(filter);
		looper->PostMessage(test.posted);
		looper.Sync();
		ASSERT_TRUE(looper->Lock());
		// Looks for the posted command instead of any entry, because a filter for all commands may
		// see the pings of Sync() too.
		bool seen = std::find(filter->seen.begin(), filter->seen.end(), test.posted)
			!= filter->seen.end();
		EXPECT_EQ(seen, test.seen);
		looper->Unlock();
	}
}

TEST(LooperTest, RemovedFiltersAreHandedBackAndTheRestDieWithTheLooper)
{
	bool removedDeleted = false;
	bool keptDeleted = false;
	MortalFilter* removed = new MortalFilter(&removedDeleted);
	BLooper* looper = new PingLooper;
	looper->Run();
	ASSERT_TRUE(looper->Lock());
	looper->AddCommonFilter(removed);
	looper->AddCommonFilter(new MortalFilter(&keptDeleted));
	EXPECT_EQ(removed->Looper(), looper);
	EXPECT_TRUE(looper->RemoveCommonFilter(removed));
	// The second removal finds nothing and says so.
	EXPECT_FALSE(looper->RemoveCommonFilter(removed));
	EXPECT_EQ(removed->Looper(), nullptr);
	// Called with the lock held, which Quit() gives up. It returns only when the looper is gone,
	// so the plain flags can be read without a lock.
	looper->Quit();

	EXPECT_TRUE(keptDeleted);
	EXPECT_FALSE(removedDeleted);
	delete removed;
	EXPECT_TRUE(removedDeleted);
}

// The filter answers B_DISPATCH_MESSAGE in every case, so the target it sets alone decides. The
// message is posted to first, which must never get it.
TEST(LooperTest, AFilterMayGiveTheMessageAnotherTarget)
{
	// Where the common filter sends the message, and who should get it.
	enum Retarget { kToSecond, kToNobody, kToForeignHandler };
	struct Case {
		const char* name;
		Retarget retarget;
		std::vector<std::string> expected;
	};
	const std::string kAtSecond = "second:" + std::to_string(kRecord);
	const Case kCases[] = {
		{"another handler, whose filters then run", kToSecond, {"second's filter", kAtSecond}},
		{"no target drops it", kToNobody, {}},
		{"a handler of another looper drops it", kToForeignHandler, {}},
	};
	struct Retargeter : BMessageFilter {
		BHandler* fTo;
		explicit Retargeter(BHandler* to) : BMessageFilter(kRecord), fTo(to) {}
		filter_result Filter(BMessage*, BHandler** target) override
		{
			*target = fTo;
			return B_DISPATCH_MESSAGE;
		}
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		std::vector<std::string> log;
		RunningLooper<PingLooper> looper;
		RunningLooper<PingLooper> other;
		RecordingHandler* first = new RecordingHandler("first", &log);
		RecordingHandler* second = new RecordingHandler("second", &log);
		RecordingHandler* foreign = new RecordingHandler("foreign", &log);
		ASSERT_TRUE(other->Lock());
		other->AddHandler(foreign);
		other->Unlock();
		// The null for kToNobody leaves the message without a target. The foreign handler is a
		// live one, but attached to the other looper.
		BHandler* to = test.retarget == kToSecond ? second
			: test.retarget == kToForeignHandler  ? foreign
												  : nullptr;
		ASSERT_TRUE(looper->Lock());
		looper->AddHandler(first);
		looper->AddHandler(second);
		looper->AddCommonFilter(new Retargeter(to));
		// Shows that the new target's own filters are run, not just its MessageReceived.
		second->AddFilter(new RecordingFilter("second's filter", B_DISPATCH_MESSAGE, &log));
		looper->Unlock();

		BMessage message(kRecord);
		looper->PostMessage(&message, first);
		looper.Sync();
		// Lets the other looper finish as well, so that a message wrongly passed on to the foreign
		// handler would be in the log by now.
		other.Sync();
		ASSERT_TRUE(looper->Lock());
		EXPECT_EQ(log, test.expected);
		looper->RemoveHandler(first);
		looper->RemoveHandler(second);
		looper->Unlock();
		delete first;
		delete second;
		ASSERT_TRUE(other->Lock());
		// Each handler is removed under the lock of the looper it belongs to.
		other->RemoveHandler(foreign);
		other->Unlock();
		delete foreign;
	}
}

TEST(LooperTest, TheLockIsRecursiveForItsOwnerAndExclusive)
{
	RunningLooper<PingLooper> looper;
	ASSERT_TRUE(looper->Lock());
	ASSERT_TRUE(looper->Lock());
	EXPECT_TRUE(looper->IsLocked());
	looper->Unlock();
	// Two locks were taken and one given back, so the owner still holds it.
	EXPECT_TRUE(looper->IsLocked());

	std::atomic<bool> otherHasIt{false};
	std::thread other([&] {
		// IsLocked() answers for the calling thread, so it is false here even while the main
		// thread holds the lock.
		EXPECT_FALSE(looper->IsLocked());
		ASSERT_TRUE(looper->Lock());
		otherHasIt = true;
		looper->Unlock();
	});
	// Whether or not the other thread has tried yet, it cannot hold it now.
	EXPECT_FALSE(otherHasIt);
	// Has to come before the join: the other thread waits in Lock() for it, and joining first
	// would deadlock.
	looper->Unlock();
	EXPECT_FALSE(looper->IsLocked());
	other.join();
	EXPECT_TRUE(otherHasIt);
}

TEST(LooperTest, DispatchHappensLockedWithTheCurrentMessageSet)
{
	struct Observer : PingLooper {
		bool lockedInHandler = false;
		bool currentInHandler = false;
		bool currentInFilter = false;
		void MessageReceived(BMessage* message) override
		{
			if (message->what == kRecord) {
				lockedInHandler = IsLocked();
				// Compares addresses: the current message is the very object being handled, not a
				// copy.
				currentInHandler = CurrentMessage() == message;
				return;
			}
			PingLooper::MessageReceived(message);
		}
	};
	struct CurrentFilter : BMessageFilter {
		Observer* fLooper;
		explicit CurrentFilter(Observer* looper) : BMessageFilter(kRecord), fLooper(looper) {}
		filter_result Filter(BMessage* message, BHandler**) override
		{
			// Filters run before the handler, so the current message must be set before the first
			// filter is asked.
			fLooper->currentInFilter = fLooper->CurrentMessage() == message;
			return B_DISPATCH_MESSAGE;
		}
	};
	RunningLooper<Observer> looper;
	looper->AddCommonFilter(new CurrentFilter(looper.Get()));
	looper->PostMessage(kRecord);
	looper.Sync();
	ASSERT_TRUE(looper->Lock());
	EXPECT_TRUE(looper->lockedInHandler);
	EXPECT_TRUE(looper->currentInHandler);
	EXPECT_TRUE(looper->currentInFilter);
	// A message is handled with the lock held, so whoever gets the lock from outside finds the
	// looper between messages, with none current.
	EXPECT_EQ(looper->CurrentMessage(), nullptr);
	looper->Unlock();
}

// Counts what it handled and tells when it is deleted, in counters that
// outlive it.
class CountingLooper : public PingLooper {
public:
	CountingLooper(std::atomic<int32>* handled, std::atomic<bool>* deleted)
		: fHandled(handled), fDeleted(deleted)
	{
	}
	~CountingLooper() override { *fDeleted = true; }
	void MessageReceived(BMessage* message) override
	{
		if (message->what == kRecord) {
			(*fHandled)++;
		} else if (message->what == kQuitNow) {
			Quit();
			// Quitting from the looper's own thread ends the loop only
			// after this message; the looper is still here.
			(*fHandled)++;
		} else {
			PingLooper::MessageReceived(message);
		}
	}

private:
	// Counters of the test, written through pointers so that they can be read after the looper is
	// deleted.
	std::atomic<int32>* fHandled;
	std::atomic<bool>* fDeleted;
};

TEST(LooperTest, QuitFromItsOwnThreadEndsAfterTheCurrentMessage)
{
	std::atomic<int32> handled{0};
	std::atomic<bool> deleted{false};
	BLooper* looper = new CountingLooper(&handled, &deleted);
	thread_id thread = looper->Run();
	BMessenger messenger(looper);
	// Keeps the looper from handling kQuitNow before kRecord is queued. Without it the looper
	// might be deleted before the second post, which would then use a dead pointer.
	ASSERT_TRUE(looper->Lock());
	looper->PostMessage(kQuitNow);
	looper->PostMessage(kRecord);
	looper->Unlock();

	EXPECT_EQ(wait_for_thread(thread, nullptr), B_OK);
	EXPECT_TRUE(deleted);
	// The one is kQuitNow's own count, added after Quit() returned; had kRecord still been
	// handled, it would be 2.
	EXPECT_EQ(handled, 1);
	EXPECT_FALSE(messenger.IsValid());
}

// The three messages are queued before Quit(), so all are handled and the count is 3. Quit() comes
// back only after the deletion, so no join is needed.
TEST(LooperTest, QuitFromAnotherThreadHandlesWhatCameFirstAndWaits)
{
	std::atomic<int32> handled{0};
	std::atomic<bool> deleted{false};
	BLooper* looper = new CountingLooper(&handled, &deleted);
	looper->Run();
	for (int32 i = 0; i < 3; i++)
		looper->PostMessage(kRecord);
	ASSERT_TRUE(looper->Lock());
	// Held twice: Quit gives up every level.
	ASSERT_TRUE(looper->Lock());
	// If one level of the lock stayed held, the looper's thread could not go on and this call
	// would never return. The looper is gone afterwards, so there is no Unlock().
	looper->Quit();

	EXPECT_TRUE(deleted);
	EXPECT_EQ(handled, 3);
}

// Without Run() there is no thread to handle anything: the calling thread deletes the looper, and
// the queued message goes with it, so the count stays 0.
TEST(LooperTest, QuitBeforeRunDeletesAtOnce)
{
	std::atomic<int32> handled{0};
	std::atomic<bool> deleted{false};
	BLooper* looper = new CountingLooper(&handled, &deleted);
	looper->PostMessage(kRecord);
	looper->Quit();
	EXPECT_TRUE(deleted);
	EXPECT_EQ(handled, 0);
}

// The answer of QuitRequested comes back as "result" in the reply. The looper refuses until it has
// handled a kRecord, so the same request is made once for each answer.
TEST(LooperTest, QuitRequestedDecidesWhetherItQuits)
{
	struct Reluctant : PingLooper {
		std::atomic<bool>* fDeleted;
		bool fAgree = false;
		explicit Reluctant(std::atomic<bool>* deleted) : fDeleted(deleted) {}
		~Reluctant() override { *fDeleted = true; }
		bool QuitRequested() override { return fAgree; }
		void MessageReceived(BMessage* message) override
		{
			if (message->what == kRecord)
				fAgree = true;
			else
				PingLooper::MessageReceived(message);
		}
	};
	std::atomic<bool> deleted{false};
	BLooper* looper = new Reluctant(&deleted);
	thread_id thread = looper->Run();
	BMessenger messenger(looper);

	BMessage reply;
	ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED, &reply), B_OK);
	// Starts as the opposite of the expected answer, so that a lookup that stores nothing cannot
	// pass.
	bool result = true;
	EXPECT_EQ(reply.FindBool("result", &result), B_OK);
	EXPECT_FALSE(result);
	// An answered ping shows that the loop still runs after the refusal.
	ASSERT_EQ(messenger.SendMessage(kPing, &reply), B_OK);
	EXPECT_EQ(reply.what, (uint32)B_REPLY);
	EXPECT_TRUE(messenger.IsValid());

	// Needs no reply: the quit request comes from the same thread and so queues behind it.
	messenger.SendMessage(kRecord);
	ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED, &reply), B_OK);
	EXPECT_EQ(reply.FindBool("result", &result), B_OK);
	EXPECT_TRUE(result);
	// The reply may arrive before the looper is gone; only the end of its thread makes the checks
	// below certain.
	EXPECT_EQ(wait_for_thread(thread, nullptr), B_OK);
	EXPECT_TRUE(deleted);
	EXPECT_FALSE(messenger.IsValid());
}

TEST(LooperTest, MessagesToAHandlerThatLeftAreDropped)
{
	std::vector<std::string> log;
	RunningLooper<PingLooper> looper;
	RecordingHandler* handler = new RecordingHandler("gone", &log);
	ASSERT_TRUE(looper->Lock());
	looper->AddHandler(handler);
	EXPECT_EQ(handler->Looper(), looper.Get());
	EXPECT_EQ(handler->NextHandler(), looper.Get());
	looper->Unlock();
	// Made while the handler is attached, and used below after it has left.
	BMessenger messenger(handler);
	ASSERT_TRUE(looper->Lock());
	EXPECT_TRUE(looper->RemoveHandler(handler));
	EXPECT_FALSE(looper->RemoveHandler(handler));
	EXPECT_EQ(handler->Looper(), nullptr);
	looper->Unlock();

	BMessage reply;
	// The send succeeds because the looper is still there. The dropped message is answered with
	// B_NO_REPLY, so that the sender does not wait for ever.
	ASSERT_EQ(messenger.SendMessage(kRecord, &reply), B_OK);
	EXPECT_EQ(reply.what, (uint32)B_NO_REPLY);
	EXPECT_TRUE(log.empty());
	delete handler;
}

TEST(LooperTest, BadPostsAndASecondRunAreRefused)
{
	RunningLooper<PingLooper> looper;
	BHandler loose("loose");
	BMessage message(kRecord);
	// The handler belongs to no looper, so this one may not deliver to it.
	EXPECT_EQ(looper->PostMessage(&message, &loose), B_MISMATCHED_VALUES);
	EXPECT_EQ(looper->PostMessage(nullptr), B_BAD_VALUE);
	// The looper already runs, and it can be started only once.
	EXPECT_EQ(looper->Run(), B_NOT_ALLOWED);
}

} // namespace
