/*
 * Drives a display that has no screen through its own calls, and checks the messages it sends to a
 * window's looper and the state it keeps. In the fixture a recording looper is the window's
 * target: the test calls the display, the looper's thread stores what arrives, and the test waits
 * for a number of messages before it looks at them. Keys and selection answers are expected at the
 * looper's preferred handler, mouse and close messages at the looper itself. The last two tests
 * use a display alone, to check how a wait is woken and which display is the default.
 */
#include "HeadlessDisplay.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AppDefs.h"
#include "Handler.h"
#include "KeyCodes.h"
#include "Looper.h"
#include "Message.h"
#include "Messenger.h"
#include "Point.h"
#include "TypeConstants.h"

namespace {

struct Received {
	BMessage message;
	// Whether it went to the looper's preferred handler rather than the
	// looper itself.
	bool toPreferred = false;
};

// Stands in for a window: records what the display sends it, and lets the
// test wait for a number of messages.
class RecordingLooper : public BLooper {
public:
	RecordingLooper() : BLooper("recorder")
	{
		// A handler has to belong to the looper before it can be the preferred one, so the order
		// matters.
		AddHandler(&fFocus);
		SetPreferredHandler(&fFocus);
	}

	// The handler is a member and is destroyed before the base class destructor runs, so it leaves
	// the looper first.
	~RecordingLooper() override { RemoveHandler(&fFocus); }

	// Runs in the looper's thread. It records and does not call the base class, so no message has
	// its usual effect: a B_QUIT_REQUESTED is stored and the looper keeps running for the rest of
	// the test.
	void DispatchMessage(BMessage* message, BHandler* handler) override
	{
		std::lock_guard<std::mutex> guard(fLock);
		// The message is copied, so the record stays valid after the dispatch is over.
		fReceived.push_back(Received{*message, handler == &fFocus});
		fChanged.notify_all();
	}

	// The messages once there are `count`, or what came within five seconds.
	std::vector<Received> WaitFor(size_t count)
	{
		std::unique_lock<std::mutex> guard(fLock);
		// The condition is tested under the lock before any waiting, so messages that came earlier
		// are not missed. A timeout is not reported here, which is why callers check the size
		// before they index.
		fChanged.wait_for(guard, std::chrono::seconds(5), [&] {
			return fReceived.size() >= count;
		});
		// A copy, made while the lock is held. The list is never emptied, so `count` means all
		// messages since the fixture was set up, not those since the last call.
		return fReceived;
	}

private:
	BHandler fFocus{"focus"};
	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<Received> fReceived;
};

class HeadlessDisplayTest : public testing::Test {
protected:
	void SetUp() override
	{
		fLooper = new RecordingLooper();
		fLooper->Run();
		// A window of 301 by 45 pixels of which the user may change only the width; the resize
		// test relies on both.
		ASSERT_EQ(fDisplay.CreateWindow("Run\xe2\x80\xa6", PixelRect{100, 100, 301, 45},
					  kDisplayResizableWidth, fLooper, &fWindow),
			B_OK);
	}

	void TearDown() override
	{
		// Quit() must be called with the looper locked, and it also deletes the looper, so there
		// is no delete here.
		fLooper->Lock();
		fLooper->Quit();
	}

	HeadlessDisplay fDisplay;
	RecordingLooper* fLooper = nullptr;
	display_window_id fWindow = -1;
};

std::pair<float, float> Where(const BMessage& message)
{
	BPoint where(-1, -1);
	message.FindPoint("where", &where);
	return {where.x, where.y};
}

} // namespace

TEST_F(HeadlessDisplayTest, TypedTextArrivesOneCharacterAtATimeAtTheFocus)
{
	// One, two, three and four bytes.
	const char* characters[] = {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e"};
	// One call carries all 1 + 2 + 3 + 4 = 10 bytes, and must come out as four messages, split
	// between characters and not between bytes.
	std::string text;
	for (const char* character : characters)
		text += character;
	ASSERT_EQ(fDisplay.TypeText(fWindow, text.c_str(), B_SHIFT_KEY), B_OK);

	const std::vector<Received> received = fLooper->WaitFor(4);
	ASSERT_EQ(received.size(), 4u);
	for (size_t i = 0; i < 4; i++) {
		SCOPED_TRACE(i);
		const BMessage& key = received[i].message;
		EXPECT_EQ(key.what, B_KEY_DOWN);
		EXPECT_TRUE(received[i].toPreferred);
		const char* bytes = nullptr;
		int32 rawChar = 0;
		int32 modifiers = 0;
		ASSERT_EQ(key.FindString("bytes", &bytes), B_OK);
		ASSERT_EQ(key.FindInt32("raw_char", &rawChar), B_OK);
		ASSERT_EQ(key.FindInt32("modifiers", &modifiers), B_OK);
		EXPECT_STREQ(bytes, characters[i]);
		// The raw character is the first byte taken as unsigned: 0xc3 gives 195, where a signed
		// char would give -61.
		EXPECT_EQ(rawChar, int32(static_cast<unsigned char>(characters[i][0])));
		EXPECT_EQ(modifiers, int32(B_SHIFT_KEY));
	}
}

TEST_F(HeadlessDisplayTest, InvalidTextAndKeysAreRefusedWithoutSendingAnything)
{
	// The two good letters before the bad byte must not be sent either, so the text has to be
	// checked whole before the first key goes out.
	EXPECT_EQ(fDisplay.TypeText(fWindow, "ab\xff"), B_BAD_DATA);
	EXPECT_EQ(fDisplay.TypeText(fWindow, "\xc3"), B_BAD_DATA);
	EXPECT_EQ(fDisplay.TypeText(fWindow, "\xe2\x82"), B_BAD_DATA);
	EXPECT_EQ(fDisplay.PressKey(fWindow, 0), B_BAD_VALUE);
	EXPECT_EQ(fDisplay.PressKey(fWindow, 200), B_BAD_VALUE);
	EXPECT_EQ(fDisplay.TypeText(fWindow + 100, "a"), B_BAD_VALUE);

	// A valid key sent last serves as a marker: anything the refused calls had sent would have
	// arrived ahead of it and be the first message below.
	ASSERT_EQ(fDisplay.PressKey(fWindow, B_ENTER, B_COMMAND_KEY), B_OK);
	const std::vector<Received> received = fLooper->WaitFor(1);
	ASSERT_EQ(received.size(), 1u);
	const char* bytes = nullptr;
	int32 rawChar = 0;
	int32 modifiers = 0;
	ASSERT_EQ(received[0].message.FindString("bytes", &bytes), B_OK);
	received[0].message.FindInt32("raw_char", &rawChar);
	received[0].message.FindInt32("modifiers", &modifiers);
	EXPECT_STREQ(bytes, "\n");
	EXPECT_EQ(rawChar, B_ENTER);
	EXPECT_EQ(modifiers, int32(B_COMMAND_KEY));
}

TEST_F(HeadlessDisplayTest, MouseAndCloseButtonGoToTheWindowItself)
{
	// The 2 is the click count that the message carries. It makes one press and one release, not
	// two pairs, so the three calls give four messages.
	ASSERT_EQ(fDisplay.Click(fWindow, 5, 7, 2), B_OK);
	ASSERT_EQ(fDisplay.MouseMoved(fWindow, 6, 8, B_PRIMARY_MOUSE_BUTTON), B_OK);
	ASSERT_EQ(fDisplay.PressCloseButton(fWindow), B_OK);

	const std::vector<Received> received = fLooper->WaitFor(4);
	ASSERT_EQ(received.size(), 4u);
	const uint32 expected[] = {B_MOUSE_DOWN, B_MOUSE_UP, B_MOUSE_MOVED, B_QUIT_REQUESTED};
	for (size_t i = 0; i < 4; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(received[i].message.what, expected[i]);
		EXPECT_FALSE(received[i].toPreferred);
	}
	EXPECT_EQ(Where(received[0].message), std::make_pair(5.0f, 7.0f));
	int32 clicks = 0;
	int32 buttons = 0;
	EXPECT_EQ(received[0].message.FindInt32("clicks", &clicks), B_OK);
	EXPECT_EQ(received[0].message.FindInt32("buttons", &buttons), B_OK);
	EXPECT_EQ(clicks, 2);
	EXPECT_EQ(buttons, B_PRIMARY_MOUSE_BUTTON);
	EXPECT_EQ(Where(received[1].message), std::make_pair(5.0f, 7.0f));
	EXPECT_EQ(Where(received[2].message), std::make_pair(6.0f, 8.0f));
}

TEST_F(HeadlessDisplayTest, UserResizeKeepsToTheFlagsAndLimits)
{
	// Widths from 200 to 600 pixels, and a height fixed at 45.
	ASSERT_EQ(fDisplay.SetSizeLimits(fWindow, 200, 600, 45, 45), B_OK);
	struct Case {
		int32 width, height;
		status_t expected;
	} cases[] = {
		{301, 60, B_NOT_ALLOWED}, // height is not resizable
		{150, 45, B_NOT_ALLOWED}, // below the minimum width
		{601, 45, B_NOT_ALLOWED}, // above the maximum width
		{0, 45, B_BAD_VALUE},
		{400, 45, B_OK},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(testing::Message() << test.width << "x" << test.height);
		EXPECT_EQ(fDisplay.UserResize(fWindow, test.width, test.height), test.expected);
	}
	HeadlessDisplay::WindowState state;
	ASSERT_EQ(fDisplay.GetWindowState(fWindow, &state), B_OK);
	// Only the accepted size took effect, and the position is untouched.
	EXPECT_EQ(state.frame, (PixelRect{100, 100, 400, 45}));

	// The refused sizes send nothing, so the first message is already the one for 400 by 45.
	const std::vector<Received> received = fLooper->WaitFor(1);
	ASSERT_EQ(received.size(), 1u);
	float width = 0;
	float height = 0;
	EXPECT_EQ(received[0].message.what, B_WINDOW_RESIZED);
	EXPECT_EQ(received[0].message.FindFloat("width", &width), B_OK);
	EXPECT_EQ(received[0].message.FindFloat("height", &height), B_OK);
	// The message counts to the last column and row, as a BRect does, so 400 by 45 pixels arrive
	// as 399 and 44.
	EXPECT_EQ(width, 399);
	EXPECT_EQ(height, 44);
}

TEST_F(HeadlessDisplayTest, WindowStateFollowsTheRequests)
{
	HeadlessDisplay::WindowState state;
	ASSERT_EQ(fDisplay.GetWindowState(fWindow, &state), B_OK);
	EXPECT_FALSE(state.shown);
	EXPECT_EQ(fDisplay.FindWindow("Run\xe2\x80\xa6"), fWindow);

	EXPECT_EQ(fDisplay.ShowWindow(fWindow), B_OK);
	EXPECT_EQ(fDisplay.MoveWindow(fWindow, 5, 47), B_OK);
	EXPECT_EQ(fDisplay.ResizeWindow(fWindow, 320, 50), B_OK);
	EXPECT_EQ(fDisplay.SetTitle(fWindow, "Other"), B_OK);
	PixelBuffer pixels;
	// The same size as the window has after the resize above.
	ASSERT_EQ(pixels.SetSize(320, 50, make_pixel(1, 2, 3)), B_OK);
	EXPECT_EQ(fDisplay.Present(fWindow, pixels), B_OK);

	ASSERT_EQ(fDisplay.GetWindowState(fWindow, &state), B_OK);
	EXPECT_TRUE(state.shown);
	EXPECT_EQ(state.frame, (PixelRect{5, 47, 320, 50}));
	EXPECT_EQ(state.title, "Other");
	EXPECT_EQ(state.presents, 1);
	EXPECT_EQ(fDisplay.FindWindow("Run\xe2\x80\xa6"), -1);
	PixelBuffer presented;
	ASSERT_EQ(fDisplay.GetPixels(fWindow, &presented), B_OK);
	// The last pixel of 320 by 50, so the picture arrived up to its far corner.
	EXPECT_EQ(presented.Pixel(319, 49), make_pixel(1, 2, 3));

	EXPECT_EQ(fDisplay.HideWindow(fWindow), B_OK);
	ASSERT_EQ(fDisplay.GetWindowState(fWindow, &state), B_OK);
	EXPECT_FALSE(state.shown);

	fDisplay.DestroyWindow(fWindow);
	EXPECT_EQ(fDisplay.CountWindows(), 0);
	// The id of a destroyed window is refused like one that never existed.
	EXPECT_EQ(fDisplay.ShowWindow(fWindow), B_BAD_VALUE);
	EXPECT_EQ(fDisplay.PressKey(fWindow, B_ENTER), B_BAD_VALUE);
}

TEST_F(HeadlessDisplayTest, SelectionsScreenAndDefault)
{
	EXPECT_EQ(Display::Default(), &fDisplay);
	EXPECT_EQ(fDisplay.SelectionText(kDisplayClipboard), "");
	// The two selections are apart, and a text is kept whole, NUL and all.
	const std::string kCopied("ls -l\n\0x", 8);
	ASSERT_EQ(fDisplay.SetSelectionText(kDisplayClipboard, kCopied), B_OK);
	ASSERT_EQ(fDisplay.SetSelectionText(kDisplayPrimary, "echo"), B_OK);
	// Comparing strings covers all 8 bytes, including the x after the NUL, where a C string would
	// end.
	EXPECT_EQ(fDisplay.SelectionText(kDisplayClipboard), kCopied);
	EXPECT_EQ(fDisplay.SetSelectionText(display_selection(2), "x"), B_BAD_VALUE);

	// A request is answered with a message to whoever asked.
	const BMessenger focus(nullptr, fLooper);
	ASSERT_EQ(fDisplay.RequestSelectionText(kDisplayClipboard, focus), B_OK);
	ASSERT_EQ(fDisplay.RequestSelectionText(kDisplayPrimary, focus), B_OK);
	const std::vector<Received> answers = fLooper->WaitFor(2);
	ASSERT_EQ(answers.size(), 2u);
	const std::string kExpected[] = {kCopied, "echo"};
	for (size_t i = 0; i < 2; i++) {
		SCOPED_TRACE(i);
		const BMessage& answer = answers[i].message;
		EXPECT_EQ(answer.what, B_SELECTION_TEXT);
		// The messenger was made from a looper and no handler, which addresses the looper's
		// preferred handler.
		EXPECT_TRUE(answers[i].toPreferred);
		int32 selection = -1;
		int32 status = -1;
		const void* data = nullptr;
		ssize_t size = 0;
		EXPECT_EQ(answer.FindInt32("selection", &selection), B_OK);
		// The clipboard is 0 and the primary selection 1, and the answers come in the order of the
		// requests.
		EXPECT_EQ(selection, int32(i));
		EXPECT_EQ(answer.FindInt32("status", &status), B_OK);
		EXPECT_EQ(status, B_OK);
		ASSERT_EQ(answer.FindData("text", B_RAW_TYPE, &data, &size), B_OK);
		EXPECT_EQ(std::string(static_cast<const char*>(data), size_t(size)), kExpected[i]);
	}

	EXPECT_EQ(fDisplay.ScreenFrame(), (PixelRect{0, 0, 1024, 768}));
	// Until a usable frame is set it is the whole screen; the one set next leaves out the bottom
	// 28 rows.
	EXPECT_EQ(fDisplay.UsableFrame(), fDisplay.ScreenFrame());
	fDisplay.SetUsableFrame(PixelRect{0, 0, 1024, 740});
	EXPECT_EQ(fDisplay.UsableFrame(), (PixelRect{0, 0, 1024, 740}));
}

TEST_F(HeadlessDisplayTest, IdleWaitNeedsAWindowThatWasShown)
{
	// The fixture creates the window but does not show it, so the call returns an error instead of
	// waiting.
	EXPECT_EQ(fDisplay.WaitForIdle(fWindow), B_NO_INIT);
}

TEST(HeadlessDisplayPumpTest, AWakeEndsAWaitEvenWhenItCameFirst)
{
	HeadlessDisplay display;
	// No one is waiting yet, so the wake has to be remembered. If it were lost, the endless wait
	// below would not return.
	display.Wake();
	auto early = std::async(std::launch::async, [&] {
		display.WaitForEvents(B_INFINITE_TIMEOUT);
	});
	EXPECT_EQ(early.wait_for(std::chrono::seconds(10)), std::future_status::ready);

	auto late = std::async(std::launch::async, [&] {
		display.WaitForEvents(B_INFINITE_TIMEOUT);
	});
	// The other thread may or may not have reached its wait by now; the wake must end it in both
	// orders.
	display.Wake();
	EXPECT_EQ(late.wait_for(std::chrono::seconds(10)), std::future_status::ready);
	// A wait that nothing wakes still comes back at its timeout.
	display.WaitForEvents(1000);
}

TEST(HeadlessDisplayPumpTest, OnlyTheLivingBackendIsTheDefault)
{
	{
		HeadlessDisplay display;
		EXPECT_EQ(Display::Default(), &display);
	}
	// The display gives up its place as the default when it is destroyed, so no pointer to a dead
	// one is handed out.
	EXPECT_EQ(Display::Default(), nullptr);
}
