/*
 * Sends keys, clicks and close requests through a headless display to a dialog of two text fields,
 * three buttons and a plain view, then checks what the window and its views made of them. The
 * fixture builds the dialog anew for each of its tests; the last test makes its own display and
 * window instead. Input is handled on the window's thread, so a test sends it, waits with Idle(),
 * and takes the window's lock to look at the result. The lock must be let go before waiting,
 * because the window needs it to handle what was sent.
 */
#include "Window.h"

#include <string>
#include <vector>

#include "AppDefs.h"
#include "Button.h"
#include "Message.h"
#include "MessageFilter.h"
#include "TextControl.h"
#include "TextView.h"
#include "WindowHarness.h"

namespace {

const uint32 kMsgOk = 'okok';
const uint32 kMsgOther = 'othr';
const uint32 kMsgField = 'fild';

// Records the codes of the messages that reach it, and can refuse to quit.
class RecordingWindow : public BWindow {
public:
	RecordingWindow()
		: BWindow(BRect(100, 100, 400, 160), "dialog", B_TITLED_WINDOW, B_ASYNCHRONOUS_CONTROLS)
	{
	}

	void MessageReceived(BMessage* message) override
	{
		// Recorded before the base class sees it, so codes that BWindow handles itself are listed
		// too.
		fReceived.push_back(message->what);
		BWindow::MessageReceived(message);
	}

	// Counts refused requests as well as granted ones; returning false keeps the window open.
	bool QuitRequested() override
	{
		fQuitRequests++;
		return fAgreeToQuit;
	}

	std::vector<uint32> fReceived;
	int32 fQuitRequests = 0;
	bool fAgreeToQuit = true;
};

// Records the name of the handler that each key message is aimed at, as a
// window's common filters see it.
class TargetFilter : public BMessageFilter {
public:
	explicit TargetFilter(std::vector<std::string>* targets)
		: BMessageFilter(B_PROGRAMMED_DELIVERY, B_ANY_SOURCE, B_KEY_DOWN), fTargets(targets)
	{
	}

	filter_result Filter(BMessage*, BHandler** target) override
	{
		// A handler may have no name, and a std::string cannot be built from a null pointer, so
		// both a missing target and a missing name become "(none)".
		const char* name = (target != nullptr && *target != nullptr) ? (*target)->Name() : nullptr;
		fTargets->push_back(name != nullptr ? name : "(none)");
		// Lets the key go on to its target; the filter only watches.
		return B_DISPATCH_MESSAGE;
	}

private:
	// Borrowed from the fixture, and filled on the window's thread, so read it under the window's
	// lock.
	std::vector<std::string>* fTargets;
};

class WindowTest : public WindowHarness {
protected:
	void SetUp() override
	{
		fDialog = new RecordingWindow();
		fFirst = new BTextControl(
			BRect(10, 10, 150, 30), "first", "One:", "abc", new BMessage(kMsgField));
		fOk = new BButton(BRect(160, 10, 235, 34), "ok", "OK", new BMessage(kMsgOk));
		fPlain = new BView(BRect(240, 10, 250, 20), "plain", B_FOLLOW_NONE, B_WILL_DRAW);
		fDisabled = new BButton(BRect(10, 40, 85, 64), "disabled", "No", new BMessage(kMsgOther));
		fDisabled->SetEnabled(false);
		fSecond = new BTextControl(BRect(90, 40, 200, 60), "second", nullptr, "xyz", nullptr);
		fOther = new BButton(BRect(210, 36, 285, 60), "other", "Other", new BMessage(kMsgOther));
		// The order here is the order in which Tab visits the views: first, ok, second, other,
		// with plain and disabled passed over.
		for (BView* view : {static_cast<BView*>(fFirst), static_cast<BView*>(fOk), fPlain,
				 static_cast<BView*>(fDisabled), static_cast<BView*>(fSecond),
				 static_cast<BView*>(fOther)})
			fDialog->AddChild(view);
		fDialog->AddCommonFilter(new TargetFilter(&fTargets));
		fOk->MakeDefault(true);
		fFirst->MakeFocus(true);
		Open(fDialog);
	}

	// The text views inside both fields are named "_input_", so the parent's name is what tells
	// "first" from "second".
	std::string FocusName()
	{
		WindowLock lock(fDialog);
		BView* focus = fDialog->CurrentFocus();
		if (focus == nullptr)
			return "(none)";
		// A text view is named after its control.
		if (focus->Parent() != nullptr && dynamic_cast<BTextControl*>(focus->Parent()) != nullptr)
			return focus->Parent()->Name();
		return focus->Name();
	}

	// Returns a copy taken under the lock, so the caller can compare it while the window goes on
	// receiving.
	std::vector<uint32> Received()
	{
		WindowLock lock(fDialog);
		return fDialog->fReceived;
	}

	RecordingWindow* fDialog = nullptr;
	BTextControl* fFirst = nullptr;
	BButton* fOk = nullptr;
	BView* fPlain = nullptr;
	BButton* fDisabled = nullptr;
	BTextControl* fSecond = nullptr;
	BButton* fOther = nullptr;
	std::vector<std::string> fTargets;
};

} // namespace

TEST_F(WindowTest, KeysGoToTheFocusViewWhichFiltersSeeAsTheTarget)
{
	ASSERT_EQ(fDisplay.TypeText(fId, "d"), B_OK);
	Idle();
	{
		WindowLock lock(fDialog);
		EXPECT_STREQ(fFirst->Text(), "abcd");
		EXPECT_STREQ(fSecond->Text(), "xyz");
		fSecond->MakeFocus(true);
	}
	ASSERT_EQ(fDisplay.TypeText(fId, "w"), B_OK);
	Idle();
	{
		WindowLock lock(fDialog);
		EXPECT_STREQ(fSecond->Text(), "xyzw");
		// Taking the focus away hands it to no other view, which sets up the case below.
		fSecond->MakeFocus(false);
		EXPECT_EQ(fDialog->CurrentFocus(), nullptr);
	}
	// Without a focus view the window itself is the target.
	ASSERT_EQ(fDisplay.TypeText(fId, "q"), B_OK);
	Idle();
	WindowLock lock(fDialog);
	// One entry for each key typed: d, w and q. The filter sees the inner text view, not the
	// control around it.
	const std::vector<std::string> expected = {"_input_", "_input_", "dialog"};
	EXPECT_EQ(fTargets, expected);
	EXPECT_STREQ(fFirst->Text(), "abcd");
	EXPECT_STREQ(fSecond->Text(), "xyzw");
	EXPECT_EQ(fFirst->TextView()->Parent(), fFirst);
}

TEST_F(WindowTest, TabMovesTheFocusBetweenNavigableViews)
{
	// Each step starts from the focus the one before it left, so the order matters. The last must
	// end on "second", whose selection is checked below.
	struct Step {
		uint32 modifiers;
		const char* focus;
	} steps[] = {
		{0, "ok"},
		{0, "second"},
		{0, "other"},
		{0, "first"}, // round again, past the plain view and the disabled button
		{B_SHIFT_KEY, "other"},
		{B_SHIFT_KEY, "second"},
	};
	EXPECT_EQ(FocusName(), "first");
	for (const Step& step : steps) {
		SCOPED_TRACE(step.focus);
		ASSERT_EQ(fDisplay.PressKey(fId, B_TAB, step.modifiers), B_OK);
		Idle();
		EXPECT_EQ(FocusName(), step.focus);
	}
	// Arriving in a field by Tab selects its text, ready to be typed over.
	WindowLock lock(fDialog);
	int32 start = -1;
	int32 end = -1;
	fSecond->TextView()->GetSelection(&start, &end);
	EXPECT_EQ(start, 0);
	EXPECT_EQ(end, 3);
	EXPECT_STREQ(fSecond->Text(), "xyz");
}

TEST_F(WindowTest, EnterAndSpaceInvokeTheRightButton)
{
	struct Step {
		const char* name;
		const char* focus;
		int32 key;
		std::vector<uint32> received;
	} steps[] = {
		{"Enter in a field: the default button", "first", B_ENTER, {kMsgOk}},
		{"Enter on another button: that one", "other", B_ENTER, {kMsgOther}},
		{"Space on a button", "other", B_SPACE, {kMsgOther}},
		{"Space in a field types a space", "first", B_SPACE, {}},
	};
	for (const Step& step : steps) {
		SCOPED_TRACE(step.name);
		{
			WindowLock lock(fDialog);
			// Emptied for each step, so that a message from an earlier button cannot pass for this
			// one's.
			fDialog->fReceived.clear();
			fDialog->FindView(step.focus)->MakeFocus(true);
		}
		ASSERT_EQ(fDisplay.PressKey(fId, step.key), B_OK);
		Idle();
		EXPECT_EQ(Received(), step.received);
	}
	WindowLock lock(fDialog);
	// The space follows "abc" because MakeFocus() leaves the text unselected; after a Tab it would
	// have replaced the whole text. Enter added nothing.
	EXPECT_STREQ(fFirst->Text(), "abc ");
	EXPECT_EQ(fDialog->DefaultButton(), fOk);
	EXPECT_TRUE(fOk->IsDefault());
	EXPECT_FALSE(fOther->IsDefault());
}

TEST_F(WindowTest, WithoutADefaultButtonEnterStaysInTheField)
{
	{
		WindowLock lock(fDialog);
		fOk->MakeDefault(false);
		EXPECT_EQ(fDialog->DefaultButton(), nullptr);
	}
	ASSERT_EQ(fDisplay.PressKey(fId, B_ENTER), B_OK);
	Idle();
	// Not even the field's own kMsgField is sent.
	EXPECT_TRUE(Received().empty());
	WindowLock lock(fDialog);
	EXPECT_STREQ(fFirst->Text(), "abc");
}

TEST_F(WindowTest, AClickInvokesAButtonOnlyWhenPressedAndReleasedInside)
{
	// Points are in the window's coordinates. OK covers x 160 to 235 and y 10 to 34, so (190, 20)
	// is inside it. (250, 50) lies on the Other button, which must not fire for a press that began
	// elsewhere, and (295, 5) is over no view.
	struct Case {
		const char* name;
		BPoint down;
		BPoint up;
		bool enabled;
		std::vector<uint32> received;
		int32 buttons = B_PRIMARY_MOUSE_BUTTON;
	} cases[] = {
		{"inside", BPoint(190, 20), BPoint(195, 22), true, {kMsgOk}},
		{"released outside", BPoint(190, 20), BPoint(250, 50), true, {}},
		{"pressed outside", BPoint(295, 5), BPoint(190, 20), true, {}},
		{"disabled", BPoint(190, 20), BPoint(190, 20), false, {}},
		{"the middle button", BPoint(190, 20), BPoint(190, 20), true, {}, B_TERTIARY_MOUSE_BUTTON},
		{"the secondary button", BPoint(190, 20), BPoint(190, 20), true, {},
			B_SECONDARY_MOUSE_BUTTON},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		{
			WindowLock lock(fDialog);
			fDialog->fReceived.clear();
			// Set in every case, so the disabled one does not carry over to those after it.
			fOk->SetEnabled(test.enabled);
		}
		ASSERT_EQ(fDisplay.MouseDown(fId, test.down.x, test.down.y, 1, 0, test.buttons), B_OK);
		// The move reports the button as still held, making this a drag from the press to the
		// release point.
		ASSERT_EQ(fDisplay.MouseMoved(fId, test.up.x, test.up.y, test.buttons), B_OK);
		ASSERT_EQ(fDisplay.MouseUp(fId, test.up.x, test.up.y), B_OK);
		Idle();
		EXPECT_EQ(Received(), test.received);
	}
	// Buttons do not take the focus from the field when clicked.
	EXPECT_EQ(FocusName(), "first");
}

TEST_F(WindowTest, TheCloseButtonAsksTheWindowToQuit)
{
	{
		WindowLock lock(fDialog);
		fDialog->fAgreeToQuit = false;
	}
	ASSERT_EQ(fDisplay.PressCloseButton(fId), B_OK);
	Idle();
	{
		WindowLock lock(fDialog);
		EXPECT_EQ(fDialog->fQuitRequests, 1);
		EXPECT_FALSE(fDialog->IsHidden());
		fDialog->fAgreeToQuit = true;
	}
	ASSERT_EQ(fDisplay.PressCloseButton(fId), B_OK);
	// Once it agrees to quit, the window deletes itself, so fDialog must not be locked or read
	// from here on.
	WaitUntilGone();
	EXPECT_EQ(fDisplay.CountWindows(), 0);
}

TEST_F(WindowTest, TheNativeWindowFollowsShowHideMoveAndResize)
{
	HeadlessDisplay::WindowState state;
	ASSERT_EQ(fDisplay.GetWindowState(fId, &state), B_OK);
	EXPECT_TRUE(state.shown);
	// A BRect includes both its edges, so 100 to 400 is 301 pixels wide and 100 to 160 is 61 high.
	EXPECT_EQ(state.frame, (PixelRect{100, 100, 301, 61}));
	EXPECT_NE(state.flags & kDisplayResizableWidth, 0u);
	{
		WindowLock lock(fDialog);
		fDialog->MoveTo(5, 47);
		fDialog->ResizeTo(320, 44);
		fDialog->SetTitle("renamed");
		fDialog->Hide();
		EXPECT_TRUE(fDialog->IsHidden());
		EXPECT_EQ(fDialog->Frame(), BRect(5, 47, 325, 91));
	}
	// There is no Idle() here: the changes must have reached the display by the time the calls
	// above return.
	ASSERT_EQ(fDisplay.GetWindowState(fId, &state), B_OK);
	EXPECT_FALSE(state.shown);
	EXPECT_EQ(state.frame, (PixelRect{5, 47, 321, 45}));
	EXPECT_EQ(state.title, "renamed");
	{
		WindowLock lock(fDialog);
		fDialog->Show();
	}
	ASSERT_EQ(fDisplay.GetWindowState(fId, &state), B_OK);
	EXPECT_TRUE(state.shown);
}

TEST(WindowFlagsTest, AWindowThatKeepsItsHeightPinsItOnTheDisplay)
{
	HeadlessDisplay display;
	BWindow* window = new BWindow(BRect(100, 100, 400, 144), "pinned", B_TITLED_WINDOW,
		B_ASYNCHRONOUS_CONTROLS | B_NOT_V_RESIZABLE);
	const display_window_id id = display.FindWindow("pinned");
	HeadlessDisplay::WindowState state;
	ASSERT_EQ(display.GetWindowState(id, &state), B_OK);
	// Compared whole rather than by one bit, so a flag for resizing the height would fail it.
	EXPECT_EQ(state.flags, uint32(kDisplayResizableWidth));
	// From 100 to 144 is 45 pixels; equal limits leave the height no room to change.
	EXPECT_EQ(state.minHeight, 45);
	EXPECT_EQ(state.maxHeight, 45);
	EXPECT_LT(state.minWidth, state.maxWidth);

	// The program may still change the height, and the limits must follow it: 60 becomes 61
	// pixels.
	window->ResizeTo(300, 60);
	ASSERT_EQ(display.GetWindowState(id, &state), B_OK);
	EXPECT_EQ(state.minHeight, 61);
	EXPECT_EQ(state.maxHeight, 61);
	// Quit() must be called with the window locked, and it deletes the window, so no unlock
	// follows.
	window->Lock();
	window->Quit();
	EXPECT_EQ(display.CountWindows(), 0);
}
