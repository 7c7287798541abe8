#include "ExeBox.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include <AppDefs.h>
#include <Entry.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <Messenger.h>
#include <Query.h>
#include <String.h>
#include <TextView.h>

#include "ExeBoxFilter.h"
#include "ExeBoxIndex.h"
#include "FreshIndex.h"
#include "IndexThreads.h"
#include "KeyScript.h"
#include "QueryGate.h"
#include "Sandbox.h"
#include "WindowHarness.h"
#include "WaitFor.h"

namespace {

const uint32 kCommandChanged = 'cmch';
const uint32 kPing = 'ping';

// What one M_SHOW_COMPLETION carried: "start" and "string".
typedef std::pair<int32, std::string> Shown;

// A window with one ExeBox that shows completions and binds Tab and
// Shift+Tab as the run window does, and notes the offers it was sent, the
// field's own messages and the pings of other threads.
class CompletionWindow : public BWindow {
public:
	CompletionWindow()
		: BWindow(BRect(100, 100, 500, 150), "run", B_TITLED_WINDOW,
			B_ASYNCHRONOUS_CONTROLS | B_NOT_V_RESIZABLE)
	{
		fBox = new ExeBox(BRect(10, 10, 390, 30), "runbox", "Command:", nullptr,
			new BMessage(kCommandChanged), B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
			B_WILL_DRAW | B_NAVIGABLE);
		AddChild(fBox);
		fBox->MakeFocus(true);
	}

	void DispatchMessage(BMessage* message, BHandler* handler) override
	{
		int32 key = 0;
		int32 modifiers = 0;
		message->FindInt32("raw_char", &key);
		message->FindInt32("modifiers", &modifiers);
		const bool plain = (modifiers & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY)) == 0;
		if (message->what == B_KEY_DOWN && handler == fBox->TextView() && key == B_TAB && plain) {
			fBox->StepThroughNames((modifiers & B_SHIFT_KEY) != 0);
			return;
		}
		BWindow::DispatchMessage(message, handler);
	}

	void MessageReceived(BMessage* message) override
	{
		switch (message->what) {
			case M_SHOW_COMPLETION: {
				fBox->ShowCompletion(message);
				int32 start = 0;
				BString completion;
				message->FindInt32("start", &start);
				message->FindString("string", &completion);
				std::lock_guard<std::mutex> hold(fShownLock);
				fShown.push_back(Shown(start, completion.String()));
				fShownChanged.notify_all();
				return;
			}
			case kCommandChanged:
				fCommandChanged++;
				return;
			case kPing: {
				int32 sender = -1;
				int32 sequence = -1;
				message->FindInt32("sender", &sender);
				message->FindInt32("sequence", &sequence);
				fPings.push_back(std::make_pair(sender, sequence));
				return;
			}
		}
		BWindow::MessageReceived(message);
	}

	// Any thread: waits until `count` completions have been shown.
	bool WaitForShown(size_t count)
	{
		std::unique_lock<std::mutex> hold(fShownLock);
		return fShownChanged.wait_for(hold, std::chrono::seconds(10), [&] {
			return fShown.size() >= count;
		});
	}

	ExeBox* fBox;
	std::mutex fShownLock;
	std::condition_variable fShownChanged;
	std::vector<Shown> fShown;
	int32 fCommandChanged = 0;
	std::vector<std::pair<int32, int32>> fPings;
};

// Keys typed into the field with an index of entries, and what the field
// shows and was offered afterwards.
struct KeyCase {
	const char* name;
	std::vector<const char*> entries;
	// The field's text before the keys, with the caret at its end.
	const char* text;
	std::vector<Key> keys;
	const char* expectedText;
	int32 expectedStart;
	int32 expectedEnd;
	std::vector<Shown> expectedShown;
};

// Each test starts its process's index afresh in a sandbox of its own.
class ExeBoxTest : public WindowHarness {
protected:
	// Gives the index these entries, in this order; null stands for an
	// entry without a name. Once the index thread is done, since while it
	// runs it alone changes the index (its save reads the index unlocked).
	void SetIndex(const std::vector<const char*>& names)
	{
		if (sPathData == nullptr)
			sPathData = new IndexList;
		WaitForIndexThread();
		sPathDataLock.Lock();
		while (!sPathData->IsEmpty())
			sPathData->RemoveItemAt(0);
		for (const char* name : names)
			sPathData->AddItem(entry_ref(1, 2, name));
		sPathDataLock.Unlock();
	}

	void OpenField()
	{
		fRun = new CompletionWindow();
		Open(fRun);
	}

	// One character or key at a time, each handled with the offer it
	// brought before the next, as a user types.
	void Send(const std::vector<Key>& keys) { ASSERT_EQ(TypeKeys(fDisplay, fId, keys), B_OK); }

	// Sets the case's index and text, sends its keys and checks the field.
	void ExpectKeys(const KeyCase& test)
	{
		SCOPED_TRACE(test.name);
		SetIndex(test.entries);
		{
			WindowLock lock(fRun);
			fRun->fBox->SetText(test.text);
			std::lock_guard<std::mutex> hold(fRun->fShownLock);
			fRun->fShown.clear();
		}
		Send(test.keys);
		WindowLock lock(fRun);
		EXPECT_STREQ(fRun->fBox->Text(), test.expectedText);
		int32 start = -1;
		int32 end = -1;
		fRun->fBox->TextView()->GetSelection(&start, &end);
		EXPECT_EQ(start, test.expectedStart);
		EXPECT_EQ(end, test.expectedEnd);
		std::lock_guard<std::mutex> hold(fRun->fShownLock);
		EXPECT_EQ(fRun->fShown, test.expectedShown);
	}

	Sandbox fSandbox;
	FreshIndex fIndex;
	CompletionWindow* fRun = nullptr;
};

// 41 characters, so longer than the field's limit.
const char* const kLongName = "abcdefghijklmnopqrstuvwxyz0123456789-long";

TEST_F(ExeBoxTest, KeysTypedAtTheEndAreCompletedFromTheIndex)
{
	const std::vector<const char*> kNodeview = {"ls", "nodeview", "netstat"};
	const Shown kN(1, "nodeview");
	const Shown kNo(2, "nodeview");
	const Shown kNO(2, "nOdeview");
	const KeyCase kCases[] = {
		{"a first key offers the first name that begins with it", kNodeview, "", {Type("n")},
			"nodeview", 1, 8, {kN}},
		// What was typed stays as typed; the rest is the entry's.
		{"a second key types over the offer and narrows it", kNodeview, "", {Type("n"), Type("O")},
			"nOdeview", 2, 8, {kN, kNO}},
		{"the typed letters keep their case, the rest the entry's", kNodeview, "", {Type("NO")},
			"NOdeview", 2, 8, {Shown(1, "Nodeview"), Shown(2, "NOdeview")}},
		{"a name in the typed case wins over an earlier one", {"get", "GET"}, "", {Type("GET")},
			"GET", 3, 3, {Shown(1, "Get"), Shown(2, "GEt"), Shown(3, "GET")}},
		{"with the caret away from the end nothing is looked up", kNodeview, "nod",
			{Press(B_LEFT_ARROW), Type("e")}, "noed", 3, 3, {}},
		{"a selection in the middle is typed over untouched", kNodeview, "nodev",
			{Press(B_HOME), Press(B_RIGHT_ARROW), Press(B_RIGHT_ARROW, B_SHIFT_KEY),
				Press(B_RIGHT_ARROW, B_SHIFT_KEY), Type("o")},
			"noev", 2, 2, {}},
		{"the whole text selected, then a letter, looks up the letter alone", kNodeview, "xyz",
			{Press(B_HOME, B_SHIFT_KEY), Type("l")}, "ls", 1, 2, {Shown(1, "ls")}},
		{"Backspace takes the offer back and asks for none", kNodeview, "",
			{Type("n"), Press(B_BACKSPACE)}, "n", 1, 1, {kN}},
		{"forward delete takes the offer away and finds nothing", kNodeview, "",
			{Type("n"), Press(B_DELETE)}, "n", 1, 1, {kN}},
		{"a key that matches nothing leaves the typed text", kNodeview, "", {Type("n"), Type("x")},
			"nx", 2, 2, {kN}},
		{"a space is looked up like a letter", {"mysql", "my tool"}, "", {Type("my ")}, "my tool",
			3, 7, {Shown(1, "mysql"), Shown(2, "mysql"), Shown(3, "my tool")}},
		{"of two names with the prefix the first in index order", {"nodeview", "nodemon"}, "",
			{Type("node")}, "nodeview", 4, 8,
			{kN, kNo, Shown(3, "nodeview"), Shown(4, "nodeview")}},
		{"entries without a name are passed over", {nullptr, "nodeview", nullptr}, "", {Type("n")},
			"nodeview", 1, 8, {kN}},
		{"a plain Command shortcut is left alone", kNodeview, "", {Press('n', B_COMMAND_KEY)}, "",
			0, 0, {}},
		// The text view takes no letter with Command, so only the offer
		// shows.
		{"Command with Shift is looked up", kNodeview, "",
			{Press('n', B_COMMAND_KEY | B_SHIFT_KEY)}, "nodeview", 1, 8, {kN}},
		{"a two-byte character counts both its bytes", {"caf\xc3\xa9-tool"}, "",
			{Type("caf\xc3\xa9")}, "caf\xc3\xa9-tool", 5, 10,
			{Shown(1, "caf\xc3\xa9-tool"), Shown(2, "caf\xc3\xa9-tool"),
				Shown(3, "caf\xc3\xa9-tool"), Shown(5, "caf\xc3\xa9-tool")}},
		// Each key is dropped by the limit after its lookup, and each
		// offer, longer than the limit, is shown all the same.
		{"at the limit a longer name is still offered", {kLongName},
			"abcdefghijklmnopqrstuvwxyz012345", {Type("6"), Type("7")}, kLongName, 34, 41,
			{Shown(33, kLongName), Shown(34, kLongName)}},
		{"the field stops at 32 characters", kNodeview, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
			{Type("b"), Type("c")}, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", 32, 32, {}},
		// Arguments can follow a name longer than the limit.
		{"a text set beyond the limit takes typed keys again", kNodeview,
			"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", {Type("b"), Type(" ")},
			"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab ", 42, 42, {}},
		{"a completed name beyond the limit takes its arguments", {kLongName}, "",
			{Type("abc"), Press(B_END), Type(" -x")},
			"abcdefghijklmnopqrstuvwxyz0123456789-long -x", 44, 44,
			{Shown(1, kLongName), Shown(2, kLongName), Shown(3, kLongName)}},
	};
	SetIndex(kNodeview);
	OpenField();
	for (const KeyCase& test : kCases)
		ExpectKeys(test);
	// The completion filter never invokes the field.
	WindowLock lock(fRun);
	EXPECT_EQ(fRun->fCommandChanged, 0);
}

// Tab and Shift+Tab: the typed part stays, the other names that begin with
// it take turns behind it, in index order, wrapping, each name once.
TEST_F(ExeBoxTest, TabStepsThroughTheOtherNamesThatBeginWithTheTypedPart)
{
	const std::vector<const char*> kPy
		= {"py3clean", "python3", nullptr, "py3clean", "pydoc", "ls", "python3.11"};
	const Key kTab = Press(B_TAB);
	const Key kBackTab = Press(B_TAB, B_SHIFT_KEY);
	// What typing "py" was offered; Tab sends no offer, it shows its own.
	const std::vector<Shown> kP = {Shown(1, "py3clean"), Shown(2, "py3clean")};
	std::vector<Shown> kPyt = kP;
	kPyt.push_back(Shown(3, "python3"));
	std::vector<Shown> kPython3 = kPyt;
	for (int32 start = 4; start <= 7; start++)
		kPython3.push_back(Shown(start, "python3"));
	std::vector<Shown> kPyd = kP;
	kPyd.push_back(Shown(3, "pydoc"));
	const KeyCase kCases[] = {
		{"Tab offers the next name", kPy, "", {Type("py"), kTab}, "python3", 2, 7, kP},
		{"Tab skips a name met before and wraps", kPy, "", {Type("py"), kTab, kTab, kTab, kTab},
			"py3clean", 2, 8, kP},
		{"each Tab one step", kPy, "", {Type("py"), kTab, kTab, kTab}, "python3.11", 2, 10, kP},
		{"Shift+Tab goes back from the first to the last", kPy, "", {Type("py"), kBackTab},
			"python3.11", 2, 10, kP},
		{"Shift+Tab undoes Tab", kPy, "", {Type("py"), kTab, kTab, kBackTab}, "python3", 2, 7, kP},
		{"the typed part is what was typed before the first Tab", kPy, "",
			{Type("pyt"), kTab, kTab}, "python3", 3, 7, kPyt},
		{"from a name typed whole", kPy, "", {Type("python3"), kTab}, "python3.11", 7, 10,
			kPython3},
		{"a text without an offer steps to the first name", kPy, "",
			{Type("py"), Press(B_BACKSPACE), kTab}, "py3clean", 2, 8, kP},
		{"typing after Tab narrows from the typed part and the shown name", kPy, "",
			{Type("py"), kTab, Type("d")}, "pydoc", 3, 5, kPyd},
		{"one name only: Tab keeps it", kPy, "", {Type("l"), kTab}, "ls", 1, 2, {Shown(1, "ls")}},
		{"no name: Tab changes nothing", kPy, "", {Type("zz"), kTab, kBackTab}, "zz", 2, 2, {}},
		{"an empty field offers nothing", kPy, "", {kTab}, "", 0, 0, {}},
		{"with the caret away from the end nothing steps", kPy, "pyd", {Press(B_LEFT_ARROW), kTab},
			"pyd", 2, 2, {}},
		// The typed part keeps its case while the names change behind it.
		{"Tab keeps the typed case", kPy, "", {Type("PY"), kTab, kTab}, "PYdoc", 2, 5,
			{Shown(1, "Py3clean"), Shown(2, "PY3clean")}},
		{"Shift+Tab keeps the typed case", kPy, "", {Type("Pyt"), kBackTab}, "Python3.11", 3, 10,
			{Shown(1, "Py3clean"), Shown(2, "Py3clean"), Shown(3, "Python3")}},
	};
	OpenField();
	for (const KeyCase& test : kCases)
		ExpectKeys(test);
}

// The gate holds the query thread back, so that the index thread is still
// running while a test destroys a field.
TEST_F(ExeBoxTest, TheFirstFieldStartsTheIndexALaterOneSharesItAndEitherWaitsForItsThread)
{
	fSandbox.WriteFile("boot/beos/bin/nodeview", "#!/bin/sh\n", 0755);
	QueryGate::Set(false);
	sNextQueryResult = QueryGate::Next;
	const BRect frame(0, 0, 200, 20);
	auto first = std::make_unique<ExeBox>(frame, "first", nullptr, nullptr, nullptr);
	ASSERT_NE(sPathData, nullptr);
	IndexList* index = sPathData;
	const thread_id thread = sThreadID;
	ASSERT_GE(thread, 0);
	auto second = std::make_unique<ExeBox>(frame, "second", nullptr, nullptr, nullptr);
	EXPECT_EQ(sPathData, index);
	EXPECT_EQ(sThreadID, thread);
	for (ExeBox* box : {first.get(), second.get()}) {
		SCOPED_TRACE(box->Name());
		ASSERT_NE(box->GetFilter(), nullptr);
		EXPECT_EQ(typeid(*box->GetFilter()), typeid(ExeBoxFilter));
		EXPECT_EQ(box->GetFilter()->TextControl(), box);
		EXPECT_EQ(box->GetCharacterLimit(), 32u);
	}
	// Start-up put the bin directory in before the thread began.
	entry_ref* match = second->FindMatch("NODE");
	ASSERT_NE(match, nullptr);
	EXPECT_STREQ(match->name, "nodeview");

	std::atomic<bool> destroyed{false};
	std::thread destroyer([&] {
		second.reset();
		destroyed = true;
	});
	// A destructor that did not wait would be done long before this.
	EXPECT_FALSE(WaitFor(
		[&] {
			return destroyed.load();
		},
		std::chrono::milliseconds(100)));
	QueryGate::Set(true);
	destroyer.join();
	// The thread resets the id as its last step, after its save.
	EXPECT_EQ(sThreadID, -1);
	EXPECT_TRUE(BEntry(kIndexSettingsPath).Exists());
	first.reset();
}

TEST_F(ExeBoxTest, TheWindowLosesNoMessageWhileOtherThreadsFloodItDuringTyping)
{
	const int32 kSenders = 4;
	const int32 kPerSender = 2500;
	const size_t kRounds = 100;
	SetIndex({"nodeview"});
	OpenField();

	std::atomic<int32> failures{0};
	std::vector<std::thread> senders;
	for (int32 sender = 0; sender < kSenders; sender++) {
		senders.emplace_back([this, sender, &failures] {
			const BMessenger window(fRun);
			for (int32 sequence = 0; sequence < kPerSender; sequence++) {
				BMessage ping(kPing);
				ping.AddInt32("sender", sender);
				ping.AddInt32("sequence", sequence);
				if (window.SendMessage(&ping) != B_OK)
					failures++;
			}
		});
	}
	// Each round's keys wait for its offer, so that the text is the same
	// however the flood interleaves with them.
	for (size_t round = 1; round <= kRounds; round++) {
		ASSERT_EQ(fDisplay.TypeText(fId, "n"), B_OK);
		ASSERT_TRUE(fRun->WaitForShown(round));
		ASSERT_EQ(fDisplay.PressKey(fId, B_BACKSPACE), B_OK);
		ASSERT_EQ(fDisplay.PressKey(fId, B_BACKSPACE), B_OK);
	}
	for (std::thread& sender : senders)
		sender.join();
	Idle();

	EXPECT_EQ(failures, 0);
	WindowLock lock(fRun);
	EXPECT_STREQ(fRun->fBox->Text(), "");
	std::vector<int32> next(kSenders, 0);
	for (const auto& [sender, sequence] : fRun->fPings) {
		ASSERT_GE(sender, 0);
		ASSERT_LT(sender, kSenders);
		ASSERT_EQ(sequence, next[(size_t)sender]) << "sender " << sender;
		next[(size_t)sender]++;
	}
	EXPECT_EQ(next, std::vector<int32>(kSenders, kPerSender));
	std::lock_guard<std::mutex> hold(fRun->fShownLock);
	EXPECT_EQ(fRun->fShown, std::vector<Shown>(kRounds, Shown(1, "nodeview")));
}

} // namespace
