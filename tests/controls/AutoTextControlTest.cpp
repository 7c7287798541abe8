/*
 * Tests a text control that refuses typed characters once its text is full, and the key filter
 * through which it judges them. Most window tests go the same way: the fixture puts a control into
 * a FieldWindow, keys are sent through the test display, the control's filter in the window sees
 * them first, and an ArrivalFilter on the text view notes what got through. The recorders are
 * filled in the window's thread, so tests read them under a WindowLock and let it go before
 * sending more keys. Other tests call the filter, the archiving or the scripting methods directly,
 * without a window.
 */
#include "AutoTextControl.h"

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <AppDefs.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <MessageFilter.h>
#include <Messenger.h>
#include <PropertyInfo.h>
#include <TextView.h>
#include <TypeConstants.h>

#include "AutoTextControlFilter.h"
#include "KeyScript.h"
#include "WindowHarness.h"

namespace {

// The code of the controls' own message. FieldWindow counts messages by it, so a control made
// without such a message adds nothing to the count.
const uint32 kInvoked = 'invk';

// Notes the text at each invocation, which is when the default filter sees
// a key, and then sends the message as usual.
class RecordingControl : public AutoTextControl {
public:
	explicit RecordingControl(const char* name, const char* text = nullptr)
		: AutoTextControl(BRect(10, 10, 200, 30), name, "Field:", text, new BMessage(kInvoked))
	{
	}

	// The text is copied before the base class sends the message, so an entry holds what stood in
	// the field when the filter ran. Typing "ab" into an empty field therefore records "" and then
	// "a".
	status_t Invoke(BMessage* message = nullptr) override
	{
		fInvokedWith.push_back(Text());
		return AutoTextControl::Invoke(message);
	}

	std::vector<std::string> fInvokedWith;
};

// A key filter that records each KeyFilter call and answers as told; it may
// first take the last character off the text, and counts its own deletion.
class RecordingFilter : public AutoTextControlFilter {
public:
	// One call's arguments with the message's "bytes". The bytes are copied into a string because
	// FindString gives a pointer into the message, which may be gone when the test looks.
	struct Call {
		int32 key;
		int32 modifiers;
		std::string bytes;
	};

	// The counter behind deletions is borrowed and must outlive the filter, since the destructor
	// writes to it. Null means that nobody counts.
	RecordingFilter(AutoTextControl* control, int* deletions = nullptr)
		: AutoTextControlFilter(control), fDeletions(deletions)
	{
	}
	~RecordingFilter() override
	{
		if (fDeletions != nullptr)
			(*fDeletions)++;
	}

	filter_result KeyFilter(const int32& key, const int32& modifiers) override
	{
		// Three outcomes stay apart here: "(no message)" when there is no current message, "(no
		// bytes)" when the message lacks the field, and otherwise the field's text. The null test
		// comes first, so FindString is not called without a message.
		const char* bytes = "(no message)";
		if (GetCurrentMessage() != nullptr
			&& GetCurrentMessage()->FindString("bytes", &bytes) != B_OK)
			bytes = "(no bytes)";
		fCalls.push_back(Call{key, modifiers, bytes});
		// Delete takes byte offsets and leaves out the end, so "abc" loses the range 2 to 3 and
		// becomes "ab". That is one character only while the last one is ASCII, and the text must
		// not be empty.
		if (fShorten) {
			BTextView* view = TextControl()->TextView();
			view->Delete(view->TextLength() - 1, view->TextLength());
		}
		return fAnswer;
	}

	std::vector<Call> fCalls;
	filter_result fAnswer = B_DISPATCH_MESSAGE;
	bool fShorten = false;

private:
	int* fDeletions;
};

// Sits on a text view and notes the "raw_char" of every key that got past
// the window's common filters.
class ArrivalFilter : public BMessageFilter {
public:
	explicit ArrivalFilter(std::vector<int32>* arrived)
		: BMessageFilter(B_PROGRAMMED_DELIVERY, B_ANY_SOURCE, B_KEY_DOWN), fArrived(arrived)
	{
	}

	filter_result Filter(BMessage* message, BHandler**) override
	{
		// A message without "raw_char" is noted as -1, which no expected list holds, so it shows
		// up as a mismatch instead of passing for a real key.
		int32 key = -1;
		message->FindInt32("raw_char", &key);
		fArrived->push_back(key);
		return B_DISPATCH_MESSAGE;
	}

private:
	std::vector<int32>* fArrived;
};

// Counts the controls' invocation messages and notes the limit of each
// key refused at it.
class FieldWindow : public BWindow {
public:
	FieldWindow()
		: BWindow(BRect(100, 100, 500, 200), "fields", B_TITLED_WINDOW, B_ASYNCHRONOUS_CONTROLS)
	{
	}

	// The two messages that the tests look for end here; the rest goes on to BWindow. This runs in
	// the window's thread with the window locked, so a test holding the lock sees finished counts.
	void MessageReceived(BMessage* message) override
	{
		if (message->what == kInvoked) {
			fInvocations++;
			return;
		}
		if (message->what == M_CHARACTER_LIMIT) {
			int32 limit = -1;
			message->FindInt32("limit", &limit);
			fRefusedAt.push_back(limit);
			return;
		}
		BWindow::MessageReceived(message);
	}

	int32 fInvocations = 0;
	std::vector<int32> fRefusedAt;
};

// Holds a window with the control under test, and what the filters record. The window owns the
// control once it is added, so the two pointers here are for looking only, and a control passed to
// OpenWith must come from new and not be deleted by the test while it is in the window.
class AutoTextControlTest : public WindowHarness {
protected:
	// Shows a window holding the control, with the focus in it.
	void OpenWith(AutoTextControl* control)
	{
		fFields = new FieldWindow();
		fControl = control;
		fFields->AddChild(control);
		control->TextView()->AddFilter(new ArrivalFilter(&fArrived));
		control->MakeFocus(true);
		Open(fFields);
	}

	// ASSERT_EQ leaves only this method when it fails: the failure is recorded, but the calling
	// test goes on to its next line.
	void Send(const std::vector<Key>& keys) { ASSERT_EQ(SendKeys(fDisplay, fId, keys), B_OK); }

	// Puts the field into a known state without keys, so the limit does not judge the text:
	// "abcdefg" goes in whole under a limit of 5. The text is set before the selection because
	// start and end are byte offsets into the new text; three two-byte characters have their end
	// at 6.
	void SetUpField(uint32 limit, const char* text, int32 start, int32 end)
	{
		WindowLock lock(fFields);
		fControl->SetCharacterLimit(limit);
		fControl->SetText(text);
		fControl->TextView()->Select(start, end);
		fControl->MakeFocus(true);
		// Cleared last and under the lock, so that what is noted from here on belongs to the keys
		// sent next.
		fArrived.clear();
	}

	// Returns a copy made while the window is locked. The pointer that Text gives belongs to the
	// control and could change as soon as the lock is gone.
	std::string FieldText()
	{
		WindowLock lock(fFields);
		return fControl->Text();
	}

	FieldWindow* fFields = nullptr;
	AutoTextControl* fControl = nullptr;
	std::vector<int32> fArrived;
	int fDeletions[2] = {0, 0};
};

const char* const kForty = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// One field state, the keys typed into it and what must come of them. Equal start and end mean a
// caret, different ones a selection.
struct LimitCase {
	const char* name;
	uint32 limit;
	const char* text;
	int32 start;
	int32 end;
	std::vector<Key> keys;
	const char* expectedText;
	// The "raw_char" of each key that reached the text view.
	std::vector<int32> expectedArrivals;
	// One ring for each refused key.
	int32 expectedBeeps;
};

TEST_F(AutoTextControlTest, TheLimitRefusesTypedTextAtExactlyItsCountWithABellAndANote)
{
	// In the case of editing keys the caret moves from 5 to 4, Enter changes nothing, Delete takes
	// the "e" and Backspace the "d", which leaves "abc". Where a character outside ASCII arrives,
	// the expected value is the first byte of its UTF-8 form, 0xc3 for the two-byte one.
	const LimitCase kCases[] = {
		{"no limit takes any length", 0, kForty, 40, 40, {Type("x")},
			"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaax", {'x'}, 0},
		{"a full text drops a printable key", 5, "abcde", 5, 5, {Type("x")}, "abcde", {}, 1},
		{"a space is printable", 5, "abcde", 5, 5, {Type(" ")}, "abcde", {}, 1},
		{"the key is dropped even where it would replace a selection", 5, "abcde", 1, 3,
			{Type("x")}, "abcde", {}, 1},
		{"Option exempts nothing", 5, "abcde", 5, 5, {Type("x", B_OPTION_KEY)}, "abcde", {}, 1},
		{"editing and moving keys pass a full text", 5, "abcde", 5, 5,
			{Press(B_LEFT_ARROW), Press(B_ENTER), Press(B_DELETE), Press(B_BACKSPACE),
				Press(B_TAB)},
			"abc", {B_LEFT_ARROW, B_ENTER, B_DELETE, B_BACKSPACE, B_TAB}, 0},
		// On to the window's key table, which may paste with it.
		{"a Command shortcut passes a full text", 5, "abcde", 5, 5, {Press('v', B_COMMAND_KEY)},
			"abcde", {'v'}, 0},
		{"one below the limit takes one key, then no more", 5, "abcd", 4, 4, {Type("x"), Type("y")},
			"abcdx", {'x'}, 1},
		// Only a count equal to the limit refuses.
		{"a text beyond the limit takes typed keys", 5, "abcdefg", 7, 7, {Type("x"), Type("y")},
			"abcdefgxy", {'x', 'y'}, 0},
		{"a longer text made exactly full again refuses", 5, "abcdef", 6, 6,
			{Press(B_BACKSPACE), Type("x")}, "abcde", {B_BACKSPACE}, 1},
		{"characters are counted, not bytes", 3, "\xc3\xa9\xc3\xa0\xc3\xbc", 6, 6, {Type("x")},
			"\xc3\xa9\xc3\xa0\xc3\xbc", {}, 1},
		{"a character outside ASCII is refused at the limit", 3, "abc", 3, 3,
			{Type("\xc3\xa9"), Type("\xe2\x82\xac"), Type("\xf0\x9f\x99\x82")}, "abc", {}, 3},
		{"a character outside ASCII fills the last place, then no more", 3, "ab", 2, 2,
			{Type("\xc3\xa9"), Type("\xc3\xa9")}, "ab\xc3\xa9", {0xc3}, 1},
	};
	// One window serves all the cases. The clipboard text would show up in the field if the
	// Command shortcut pasted; that case expects the key to arrive and the text to stay "abcde".
	OpenWith(new RecordingControl("field"));
	ASSERT_EQ(fDisplay.SetSelectionText(kDisplayClipboard, "zz"), B_OK);
	for (const LimitCase& test : kCases) {
		SCOPED_TRACE(test.name);
		SetUpField(test.limit, test.text, test.start, test.end);
		{
			WindowLock lock(fFields);
			fFields->fRefusedAt.clear();
		}
		// The display's count runs on from case to case, so only the difference from here is
		// compared.
		const int32 beeps = fDisplay.BeepCount();
		// A key at a time, each judged on the text the last one left.
		ASSERT_EQ(TypeKeys(fDisplay, fId, test.keys), B_OK);
		EXPECT_EQ(FieldText(), test.expectedText);
		EXPECT_EQ(fDisplay.BeepCount() - beeps, test.expectedBeeps);
		// The expected notes are built as a number of equal values: three refusals at a limit of 3
		// must give 3, 3, 3, and no refusal an empty list.
		WindowLock lock(fFields);
		EXPECT_EQ(fArrived, test.expectedArrivals);
		// The window is told of each refusal, with the limit.
		EXPECT_EQ(
			fFields->fRefusedAt, std::vector<int32>((size_t)test.expectedBeeps, (int32)test.limit));
	}
}

// The limit judges keys: a paste, which is none, may overfill the text,
// and arguments can then follow, as after a completed name longer than the
// limit.
TEST_F(AutoTextControlTest, APasteMayOverfillAndTheTextTakesTypedKeysAgain)
{
	OpenWith(new RecordingControl("field"));
	ASSERT_EQ(fDisplay.SetSelectionText(kDisplayClipboard, "zz"), B_OK);
	SetUpField(5, "abcde", 5, 5);
	{
		// Paste is called on the view directly, so no key message passes the filter. The text goes
		// from 5 characters to 7, and since only a count equal to the limit refuses, the two keys
		// typed later land as well.
		WindowLock lock(fFields);
		fControl->TextView()->Paste();
	}
	Idle();
	EXPECT_EQ(FieldText(), "abcdezz");
	const int32 beeps = fDisplay.BeepCount();
	ASSERT_EQ(TypeKeys(fDisplay, fId, {Type("x"), Type("\xc3\xa9")}), B_OK);
	EXPECT_EQ(FieldText(), "abcdezzx\xc3\xa9");
	EXPECT_EQ(fDisplay.BeepCount(), beeps);
	WindowLock lock(fFields);
	EXPECT_EQ(fArrived, (std::vector<int32>{'x', 0xc3}));
	EXPECT_TRUE(fFields->fRefusedAt.empty());
}

// What KeyFilter is told to do, and the effect of one typed "x" on the text, the arrival list and
// the bell.
struct DecisionCase {
	const char* name;
	uint32 limit;
	const char* text;
	filter_result answer;
	bool shorten;
	const char* expectedText;
	bool arrives;
	int32 beeps;
};

TEST_F(AutoTextControlTest, KeyFilterSeesTheKeyFirstAndTheLimitJudgesWhatItLeft)
{
	// In the last two cases KeyFilter passes the key on and the limit of 3 decides. With "abc"
	// left alone the count is 3, so the key is refused; shortened to "ab" the count is 2, so the
	// key lands and gives "abx".
	const DecisionCase kCases[] = {
		{"a skip drops a key that the limit would take", 0, "ab", B_SKIP_MESSAGE, false, "ab",
			false, 0},
		{"a skip at the limit rings no bell", 2, "ab", B_SKIP_MESSAGE, false, "ab", false, 0},
		{"a key at the limit is dropped after KeyFilter saw it", 3, "abc", B_DISPATCH_MESSAGE,
			false, "abc", false, 1},
		{"a text that KeyFilter shortened takes the key", 3, "abc", B_DISPATCH_MESSAGE, true, "abx",
			true, 0},
	};
	RecordingControl* control = new RecordingControl("field");
	RecordingFilter* filter = new RecordingFilter(control);
	control->SetFilter(filter);
	OpenWith(control);
	for (const DecisionCase& test : kCases) {
		SCOPED_TRACE(test.name);
		// The caret offset fits the three-character texts. In the cases with "ab" the key is
		// skipped, so the place where it would land does not matter.
		SetUpField(test.limit, test.text, 3, 3);
		{
			WindowLock lock(fFields);
			filter->fCalls.clear();
			filter->fAnswer = test.answer;
			filter->fShorten = test.shorten;
		}
		const int32 beeps = fDisplay.BeepCount();
		// The modifier makes the check below mean something: a filter that handed on 0 instead of
		// the message's modifiers would be noticed.
		Send({Type("x", B_OPTION_KEY)});
		EXPECT_EQ(FieldText(), test.expectedText);
		EXPECT_EQ(fDisplay.BeepCount() - beeps, test.beeps);
		WindowLock lock(fFields);
		EXPECT_EQ(fArrived.size(), test.arrives ? 1u : 0u);
		ASSERT_EQ(filter->fCalls.size(), 1u);
		EXPECT_EQ(filter->fCalls[0].key, 'x');
		EXPECT_EQ(filter->fCalls[0].modifiers, int32(B_OPTION_KEY));
		EXPECT_EQ(filter->fCalls[0].bytes, "x");
		// The recorded bytes show that the message was there during the call; here it must be gone
		// again, since it is valid only while the key is being filtered.
		EXPECT_EQ(filter->GetCurrentMessage(), nullptr);
	}
	// The replaced default filter never invoked the control.
	WindowLock lock(fFields);
	EXPECT_TRUE(control->fInvokedWith.empty());
}

TEST(AutoTextControlFilterTest, OnlyKeysAimedAtItsOwnControlsTextViewReachKeyFilter)
{
	auto frame = BRect(0, 0, 100, 20);
	auto own = std::make_unique<AutoTextControl>(frame, "own", nullptr, "a", nullptr);
	RecordingFilter* filter = new RecordingFilter(own.get());
	own->SetFilter(filter);
	own->SetCharacterLimit(1);
	// These views each miss the real text view in one respect: the first two hang under the right
	// control with a wrong or missing name, while others made below have the name but no
	// AutoTextControl as parent. The parents own the views added to them; the rest are held by
	// unique_ptr.
	BView* longerName = new BView(frame, "_input_x", B_FOLLOW_NONE, 0);
	BView* unnamed = new BView(frame, nullptr, B_FOLLOW_NONE, 0);
	own->AddChild(longerName);
	own->AddChild(unnamed);
	auto other = std::make_unique<AutoTextControl>(frame, "other", nullptr, "a", nullptr);
	auto plain = std::make_unique<BTextControl>(frame, "plain", nullptr, "a", nullptr);
	auto orphan = std::make_unique<BView>(frame, "_input_", B_FOLLOW_NONE, 0);
	auto parent = std::make_unique<BView>(frame, "parent", B_FOLLOW_NONE, 0);
	BView* plainChild = new BView(frame, "_input_", B_FOLLOW_NONE, 0);
	parent->AddChild(plainChild);
	BHandler handler("_input_");

	struct Case {
		const char* name;
		BHandler* target;
		bool reachesKeyFilter;
	};
	const Case kCases[] = {
		{"no target", nullptr, false},
		{"a handler that is no view", &handler, false},
		{"a view whose name only begins with the name", longerName, false},
		{"a view without a name", unnamed, false},
		{"a text view without a parent", orphan.get(), false},
		{"a view of that name under a plain view", plainChild, false},
		{"the text view of a plain text control", plain->TextView(), false},
		{"the text view of another AutoTextControl", other->TextView(), false},
		{"its own control's text view", own->TextView(), true},
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		filter->fCalls.clear();
		BMessage key = Display::KeyDownMessage("x", 1, 'x', 0);
		// Filter may change the target through this pointer, so it gets a copy, and the check
		// afterwards shows that it left the target alone.
		BHandler* target = test.target;
		// The control's text is at its limit, so a key that got through to
		// the limit is dropped.
		EXPECT_EQ(filter->Filter(&key, &target),
			test.reachesKeyFilter ? B_SKIP_MESSAGE : B_DISPATCH_MESSAGE);
		EXPECT_EQ(target, test.target);
		EXPECT_EQ(filter->fCalls.size(), test.reachesKeyFilter ? 1u : 0u);
	}

	// Without "raw_char" and "modifiers" the key counts as 0 with none.
	filter->fCalls.clear();
	BMessage bare(B_KEY_DOWN);
	BHandler* target = own->TextView();
	// The text "a" still fills the limit of 1, yet the message passes, because key 0 is not a
	// printable character and the limit does not judge it.
	EXPECT_EQ(filter->Filter(&bare, &target), B_DISPATCH_MESSAGE);
	ASSERT_EQ(filter->fCalls.size(), 1u);
	EXPECT_EQ(filter->fCalls[0].key, 0);
	EXPECT_EQ(filter->fCalls[0].modifiers, 0);
	EXPECT_EQ(filter->fCalls[0].bytes, "(no bytes)");
	EXPECT_EQ(filter->Filter(nullptr, &target), B_DISPATCH_MESSAGE);
}

TEST(AutoTextControlFilterTest, IsAKeyDownFilterForProgrammedDeliveryFromAnySource)
{
	AutoTextControl control(BRect(0, 0, 100, 20), "field", nullptr, nullptr, nullptr);
	AutoTextControlFilter* filter = control.GetFilter();
	ASSERT_NE(filter, nullptr);
	// typeid demands exactly this class; a dynamic_cast would also accept a class derived from it.
	EXPECT_EQ(typeid(*filter), typeid(AutoTextControlFilter));
	EXPECT_EQ(filter->TextControl(), &control);
	EXPECT_EQ(filter->MessageDelivery(), B_PROGRAMMED_DELIVERY);
	EXPECT_EQ(filter->MessageSource(), B_ANY_SOURCE);
	EXPECT_FALSE(filter->FiltersAnyCommand());
	EXPECT_EQ(filter->Command(), uint32(B_KEY_DOWN));
	EXPECT_EQ(filter->FilterFunction(), nullptr);
	EXPECT_EQ(filter->GetCurrentMessage(), nullptr);
	EXPECT_EQ(control.GetCharacterLimit(), 0u);
}

TEST_F(AutoTextControlTest, KeysForAnotherViewPassItsFilterUntouched)
{
	RecordingFilter* filter = nullptr;
	AutoTextControl* own
		= new AutoTextControl(BRect(10, 10, 130, 30), "own", nullptr, "a", nullptr);
	filter = new RecordingFilter(own);
	own->SetFilter(filter);
	// The control is full from the start, so if its filter judged keys meant for the other two
	// fields, they would be refused there and the texts below would stay empty.
	own->SetCharacterLimit(1);
	AutoTextControl* other
		= new AutoTextControl(BRect(140, 10, 260, 30), "other", nullptr, nullptr, nullptr);
	BTextControl* plain
		= new BTextControl(BRect(270, 10, 390, 30), "plain", nullptr, nullptr, nullptr);
	OpenWith(own);
	{
		WindowLock lock(fFields);
		fFields->AddChild(other);
		fFields->AddChild(plain);
		other->MakeFocus(true);
	}
	Send({Type("xy")});
	{
		WindowLock lock(fFields);
		plain->MakeFocus(true);
	}
	Send({Type("z")});
	WindowLock lock(fFields);
	EXPECT_STREQ(other->Text(), "xy");
	EXPECT_STREQ(plain->Text(), "z");
	EXPECT_STREQ(own->Text(), "a");
	EXPECT_TRUE(filter->fCalls.empty());
}

TEST_F(AutoTextControlTest, TheDefaultFilterInvokesTheControlOncePerKeyBeforeTheKeyLands)
{
	RecordingControl* control = new RecordingControl("field");
	OpenWith(control);
	Send({Type("ab"), Press(B_BACKSPACE), Press('a', B_COMMAND_KEY)});
	WindowLock lock(fFields);
	// Four keys give four entries, each the text before its key: "" before a, "a" before b, "ab"
	// before Backspace, and "a" before Command-A, which invokes the control though it changes no
	// text.
	EXPECT_EQ(control->fInvokedWith, (std::vector<std::string>{"", "a", "ab", "a"}));
	EXPECT_EQ(fFields->fInvocations, 4);
	EXPECT_STREQ(control->Text(), "a");
}

// The "class" field's values, base first.
std::vector<std::string> Classes(const BMessage& archive)
{
	std::vector<std::string> classes;
	const char* name = nullptr;
	// FindString fails at the first index past the last value, which ends the loop; an archive
	// without the field gives an empty list.
	for (int32 i = 0; archive.FindString("class", i, &name) == B_OK; i++)
		classes.push_back(name);
	return classes;
}

TEST(AutoTextControlArchiveTest, RoundTripKeepsTheLimitAndInstallsADefaultFilter)
{
	AutoTextControl control(
		BRect(10, 10, 200, 30), "field", "Label:", "hello", new BMessage(kInvoked));
	control.SetCharacterLimit(7);
	BMessage archive;
	ASSERT_EQ(control.Archive(&archive), B_OK);
	int32 limit = 0;
	EXPECT_EQ(archive.FindInt32("_charlimit", &limit), B_OK);
	EXPECT_EQ(limit, 7);
	std::vector<std::string> classes = Classes(archive);
	// This must stop the test when it fails: with fewer than two names the unsigned index size() -
	// 2 below would wrap around.
	ASSERT_GE(classes.size(), 2u);
	EXPECT_EQ(classes[classes.size() - 2], "BTextControl");
	EXPECT_EQ(classes.back(), "AutoTextControl");

	// The unique_ptr owns the new object, and restored only points to it as the derived class. No
	// window takes this one over.
	std::unique_ptr<BArchivable> object(AutoTextControl::Instantiate(&archive));
	auto* restored = dynamic_cast<AutoTextControl*>(object.get());
	ASSERT_NE(restored, nullptr);
	EXPECT_EQ(restored->GetCharacterLimit(), 7u);
	EXPECT_STREQ(restored->Text(), "hello");
	EXPECT_STREQ(restored->Label(), "Label:");
	EXPECT_STREQ(restored->Name(), "field");
	EXPECT_EQ(restored->Command(), kInvoked);
	ASSERT_NE(restored->GetFilter(), nullptr);
	EXPECT_EQ(typeid(*restored->GetFilter()), typeid(AutoTextControlFilter));
	EXPECT_EQ(restored->GetFilter()->TextControl(), restored);
}

TEST(AutoTextControlArchiveTest, InstantiateTakesOnlyAnAutoTextControlsArchive)
{
	BTextControl plain(BRect(0, 0, 100, 20), "plain", nullptr, "text", nullptr);
	BMessage plainArchive;
	ASSERT_EQ(plain.Archive(&plainArchive), B_OK);
	BMessage empty;
	// A complete archive of the base class is refused, as are an empty message and a null pointer.
	// Each gives null and no object.
	EXPECT_EQ(AutoTextControl::Instantiate(&plainArchive), nullptr);
	EXPECT_EQ(AutoTextControl::Instantiate(&empty), nullptr);
	EXPECT_EQ(AutoTextControl::Instantiate(nullptr), nullptr);

	AutoTextControl control(BRect(0, 0, 100, 20), "field", nullptr, nullptr, nullptr);
	EXPECT_NE(control.Archive(nullptr), B_OK);
}

TEST_F(AutoTextControlTest, AnArchiveWithoutALimitGivesNoLimitAndAWorkingDefaultFilter)
{
	AutoTextControl control(
		BRect(10, 10, 200, 30), "field", nullptr, nullptr, new BMessage(kInvoked));
	control.SetCharacterLimit(3);
	BMessage archive;
	ASSERT_EQ(control.Archive(&archive), B_OK);
	ASSERT_EQ(archive.RemoveName("_charlimit"), B_OK);
	// A plain pointer is right here, since OpenWith hands the control to the window, which then
	// owns it. The original had a limit of 3, so five characters landing show that the limit was
	// not restored from anywhere else.
	auto* restored = dynamic_cast<AutoTextControl*>(AutoTextControl::Instantiate(&archive));
	ASSERT_NE(restored, nullptr);
	OpenWith(restored);
	Send({Type("abcde")});
	WindowLock lock(fFields);
	EXPECT_EQ(restored->GetCharacterLimit(), 0u);
	EXPECT_STREQ(restored->Text(), "abcde");
	EXPECT_EQ(fFields->fInvocations, 5);
}

TEST(AutoTextControlScriptingTest, SuitesComeBeforeTheBaseClassesWithTheCharacterLimitTable)
{
	AutoTextControl control(BRect(0, 0, 100, 20), "field", nullptr, nullptr, nullptr);
	BMessage reply;
	ASSERT_EQ(control.GetSupportedSuites(&reply), B_OK);
	const char* suite = nullptr;
	ASSERT_EQ(reply.FindString("suites", 0, &suite), B_OK);
	EXPECT_STREQ(suite, "suite/vnd.ZELKOR-autotextcontrol");
	ASSERT_EQ(reply.FindString("suites", 1, &suite), B_OK);
	EXPECT_STREQ(suite, "suite/vnd.Be-handler");
	EXPECT_TRUE(reply.HasData("messages", B_PROPERTY_INFO_TYPE, 1));

	struct Expected {
		uint32 command;
		const char* usage;
	};
	const Expected kExpected[] = {
		{B_GET_PROPERTY,
			"Returns the maximum number of characters that the AutoTextControl will allow."},
		{B_SET_PROPERTY,
			"Sets the maximum number of characters that the AutoTextControl will allow."},
	};
	BPropertyInfo info;
	// Two properties of one name are expected, one for getting and one for setting. Each list of
	// commands, specifiers and types holds one value and then a zero that ends it, and an entry
	// without a name ends the table itself.
	ASSERT_EQ(reply.FindFlat("messages", 0, &info), B_OK);
	ASSERT_EQ(info.CountProperties(), 2);
	EXPECT_EQ(info.CountValues(), 0);
	for (int32 i = 0; i < 2; i++) {
		SCOPED_TRACE(i);
		const property_info& property = info.Properties()[i];
		EXPECT_STREQ(property.name, "CharacterLimit");
		EXPECT_EQ(property.commands[0], kExpected[i].command);
		EXPECT_EQ(property.commands[1], 0u);
		EXPECT_EQ(property.specifiers[0], uint32(B_DIRECT_SPECIFIER));
		EXPECT_EQ(property.specifiers[1], 0u);
		EXPECT_STREQ(property.usage, kExpected[i].usage);
		EXPECT_EQ(property.extra_data, 0u);
		EXPECT_EQ(property.types[0], uint32(B_INT32_TYPE));
		EXPECT_EQ(property.types[1], 0u);
		EXPECT_EQ(property.ctypes[0].pairs[0].name, nullptr);
	}
	EXPECT_EQ(info.Properties()[2].name, nullptr);
	EXPECT_EQ(control.GetSupportedSuites(nullptr), B_BAD_VALUE);
}

TEST_F(AutoTextControlTest, TheLimitIsAdvertisedButNotServedToScripting)
{
	OpenWith(new RecordingControl("field"));
	const BMessenger control(fControl);
	for (uint32 command : {uint32(B_GET_PROPERTY), uint32(B_SET_PROPERTY)}) {
		SCOPED_TRACE(command);
		BMessage request(command);
		request.AddSpecifier("CharacterLimit");
		// A value that a served request would store; the limit of 0 checked at the end shows that
		// it was not. SendMessage waits for the reply, which comes from the window's thread, so
		// the window must not be locked during the loop. B_OK means only that a reply came; the
		// refusal is in its code.
		request.AddInt32("data", 3);
		BMessage reply;
		ASSERT_EQ(control.SendMessage(&request, &reply), B_OK);
		EXPECT_EQ(reply.what, uint32(B_MESSAGE_NOT_UNDERSTOOD));
	}
	BMessage suites(B_GET_SUPPORTED_SUITES);
	BMessage reply;
	ASSERT_EQ(control.SendMessage(&suites, &reply), B_OK);
	const char* suite = nullptr;
	EXPECT_EQ(reply.FindString("suites", &suite), B_OK);
	EXPECT_STREQ(suite, "suite/vnd.ZELKOR-autotextcontrol");
	WindowLock lock(fFields);
	EXPECT_EQ(fControl->GetCharacterLimit(), 0u);
}

TEST_F(AutoTextControlTest, SetFilterSwapsTheFilterInTheWindowAndDeletesTheOldOne)
{
	RecordingControl* control = new RecordingControl("field");
	RecordingFilter* first = new RecordingFilter(control, &fDeletions[0]);
	control->SetFilter(first);
	OpenWith(control);
	Send({Type("x")});
	RecordingFilter* second = new RecordingFilter(control, &fDeletions[1]);
	{
		WindowLock lock(fFields);
		// The first filter's calls are read before the swap, because SetFilter deletes it at once
		// and the pointer is then dead.
		EXPECT_EQ(first->fCalls.size(), 1u);
		control->SetFilter(second);
		EXPECT_EQ(fDeletions[0], 1);
		EXPECT_EQ(second->Looper(), fFields);
		// Setting the filter that is already in place must change nothing. Were it treated as a
		// swap, the control would delete the filter it goes on using.
		control->SetFilter(second);
		EXPECT_EQ(fDeletions[1], 0);
		EXPECT_EQ(second->Looper(), fFields);
	}
	Send({Type("y")});
	{
		WindowLock lock(fFields);
		EXPECT_EQ(second->fCalls.size(), 1u);
		control->SetFilter(nullptr);
		EXPECT_EQ(fDeletions[1], 1);
		EXPECT_EQ(control->GetFilter(), nullptr);
		// The text is "xy" by now, so a limit of 2 is already reached and a working filter would
		// refuse the next key.
		control->SetCharacterLimit(2);
	}
	// Without a filter nothing applies the limit.
	Send({Type("z")});
	EXPECT_EQ(FieldText(), "xyz");
}

TEST_F(AutoTextControlTest, DetachingKeepsTheFilterAndAttachingPutsItBack)
{
	RecordingControl* control = new RecordingControl("field");
	RecordingFilter* filter = new RecordingFilter(control, &fDeletions[0]);
	control->SetFilter(filter);
	BTextControl* plain
		= new BTextControl(BRect(10, 40, 200, 60), "plain", nullptr, nullptr, nullptr);
	OpenWith(control);
	{
		WindowLock lock(fFields);
		fFields->AddChild(plain);
		EXPECT_EQ(filter->Looper(), fFields);
		// Removing the control gives its ownership back to the test until it is added again. The
		// filter leaves the window with it but stays with the control, so keys typed meanwhile do
		// not reach it.
		ASSERT_TRUE(fFields->RemoveChild(control));
		EXPECT_EQ(filter->Looper(), nullptr);
		EXPECT_EQ(fDeletions[0], 0);
		EXPECT_EQ(control->GetFilter(), filter);
		plain->MakeFocus(true);
	}
	Send({Type("q")});
	{
		WindowLock lock(fFields);
		EXPECT_TRUE(filter->fCalls.empty());
		fFields->AddChild(control);
		control->MakeFocus(true);
	}
	Send({Type("r")});
	{
		WindowLock lock(fFields);
		ASSERT_EQ(filter->fCalls.size(), 1u);
		EXPECT_EQ(filter->fCalls[0].key, 'r');
		// Deleted while attached, it takes its filter out of the window.
		delete control;
		EXPECT_EQ(fDeletions[0], 1);
		plain->MakeFocus(true);
	}
	// A key after the deletion shows that the window no longer calls the dead filter. The count
	// must still be 1, and the plain field holds "q" and "s" because "r" went to the control.
	Send({Type("s")});
	EXPECT_EQ(fDeletions[0], 1);
	WindowLock lock(fFields);
	EXPECT_STREQ(plain->Text(), "qs");
}

TEST_F(AutoTextControlTest, TheWindowNeverDeletesTheControlsFilter)
{
	RecordingControl* control = new RecordingControl("field");
	control->SetFilter(new RecordingFilter(control, &fDeletions[0]));
	OpenWith(control);
	Send({Type("x")});
	// Quit needs the window locked, and deletes it together with its control. Called from this
	// thread it returns once the window's thread is done, so the count can be read without a lock.
	// The harness's pointer is cleared because the window is gone; a count of 2 would mean that
	// window and control had both deleted the filter.
	fWindow->Lock();
	fWindow->Quit();
	fWindow = nullptr;
	EXPECT_EQ(fDeletions[0], 1);
}

} // namespace
