#include "TextView.h"

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "Button.h"
#include "Display.h"
#include "DisplayScale.h"
#include "KeyCodes.h"
#include "KeyScript.h"
#include "Message.h"
#include "Messenger.h"
#include "TextControl.h"
#include "WaitFor.h"
#include "WindowHarness.h"

// What the display hears of the field's caret, which an input method's
// windows open beside.

namespace {

const std::string kLongLine(300, 'w');

struct CaretCase {
	const char* name;
	const char* text;
	std::vector<Key> keys;
	// Where typing goes afterwards; -1 when the field lost the focus.
	int32 offset;
};

const CaretCase kCases[] = {
	{"Typing", "ls", {Type("x"), Type("y")}, 4},
	{"Home", "echo hello", {Press(B_HOME)}, 0},
	{"HomeThenEnd", "echo hello", {Press(B_HOME), Press(B_END)}, 10},
	{"Left", "echo hello", {Press(B_LEFT_ARROW), Press(B_LEFT_ARROW)}, 8},
	{"BackspaceAtTheEnd", "echo hello", {Press(B_BACKSPACE)}, 9},
	// A selection's start is where the next text goes.
	{"SelectedToTheStart", "echo hello", {Press(B_LEFT_ARROW), Press(B_HOME, B_SHIFT_KEY)}, 0},
	// The line scrolls: the caret is where it is drawn, not where it would
	// stand without the scroll.
	{"EndOfALongLine", kLongLine.c_str(), {Press(B_HOME), Press(B_END)}, 300},
	{"HomeOfALongLine", kLongLine.c_str(), {Press(B_HOME)}, 0},
	{"IntoALongLine", kLongLine.c_str(), {Press(B_HOME), Press(B_RIGHT_ARROW)}, 1},
	{"FocusToTheButton", "echo hello", {Press(B_TAB)}, -1},
	// Coming back by the keyboard selects the whole text, which typing
	// replaces from its start.
	{"FocusBack", "echo hello", {Press(B_TAB), Press(B_TAB, B_SHIFT_KEY)}, 0},
};

std::ostream& operator<<(std::ostream& out, const CaretCase& test)
{
	return out << test.name;
}

class TextCursorTest : public WindowHarness, public testing::WithParamInterface<CaretCase> {
protected:
	void SetUp() override
	{
		BWindow* window = new BWindow(BRect(100, 100, 400, 144), "caret", B_TITLED_WINDOW, 0);
		fControl = new BTextControl(BRect(10, 10, 200, 32), "field", "Command:", nullptr, nullptr);
		window->AddChild(fControl);
		window->AddChild(new BButton(BRect(210, 10, 290, 34), "ok", "OK", new BMessage('rncm')));
		fControl->MakeFocus(true);
		Open(window);
	}

	PixelRect Reported() const
	{
		HeadlessDisplay::WindowState state;
		EXPECT_EQ(fDisplay.GetWindowState(fId, &state), B_OK);
		return state.textCursor;
	}

	int32 Reports() const
	{
		HeadlessDisplay::WindowState state;
		EXPECT_EQ(fDisplay.GetWindowState(fId, &state), B_OK);
		return state.textCursorReports;
	}

	// The caret's box at an offset, a pixel wide and a line high, in the
	// window, from the view's own measure of where the offset stands.
	PixelRect Expected(int32 offset)
	{
		WindowLock lock(fWindow);
		BTextView* text = fControl->TextView();
		font_height height;
		text->GetFontHeight(&height);
		const BPoint top = text->ConvertToWindow(text->PointAt(offset));
		return PixelRect{int32(std::lround(top.x)), int32(std::lround(top.y)), 1,
			int32(std::ceil(height.ascent + height.descent + height.leading))};
	}

	// The text view's frame in the window.
	BRect FieldFrame()
	{
		WindowLock lock(fWindow);
		BTextView* text = fControl->TextView();
		return text->ConvertToWindow(text->Bounds());
	}

	BTextControl* fControl = nullptr;
};

std::string Describe(const PixelRect& rect)
{
	return std::to_string(rect.x) + "," + std::to_string(rect.y) + " " + std::to_string(rect.width)
		+ "x" + std::to_string(rect.height);
}

} // namespace

TEST_P(TextCursorTest, TheDisplayIsToldWhereTypingGoes)
{
	const CaretCase& test = GetParam();
	{
		WindowLock lock(fWindow);
		fControl->SetText(test.text);
	}
	Idle();
	ASSERT_EQ(SendKeys(fDisplay, fId, test.keys), B_OK);

	const PixelRect reported = Reported();
	if (test.offset < 0) {
		EXPECT_TRUE(reported.IsEmpty()) << Describe(reported);
		return;
	}
	EXPECT_EQ(Describe(reported), Describe(Expected(test.offset)));
	// Inside the field, whatever the scroll.
	const BRect field = FieldFrame();
	EXPECT_GE(reported.x, int32(field.left));
	EXPECT_LE(reported.Right(), int32(field.right) + 1);
	EXPECT_GE(reported.y, int32(field.top));
	EXPECT_LE(reported.Bottom(), int32(field.bottom) + 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, TextCursorTest, testing::ValuesIn(kCases),
	[](const testing::TestParamInfo<CaretCase>& info) {
		return std::string(info.param.name);
	});

TEST_F(TextCursorTest, RedrawsThatMoveNothingTellNothing)
{
	// A blink of a few milliseconds, which redraws the field until the
	// caret rests; and the window losing the keyboard and getting it back.
	fDisplay.SetCaretBlinkInterval(5000);
	ASSERT_EQ(SendKeys(fDisplay, fId, {Type("ls")}), B_OK);
	const PixelRect before = Reported();
	const int32 reports = Reports();
	auto blinkToRest = [&] {
		EXPECT_TRUE(WaitFor(
			[&] {
				Idle();
				WindowLock lock(fWindow);
				return !fControl->TextView()->IsCaretBlinking();
			},
			std::chrono::seconds(5), std::chrono::milliseconds(0)))
			<< "the caret never came to rest";
	};
	blinkToRest();
	ASSERT_EQ(fDisplay.Activate(fId, false), B_OK);
	Idle();
	EXPECT_EQ(Describe(Reported()), Describe(before));
	ASSERT_EQ(fDisplay.Activate(fId, true), B_OK);
	blinkToRest();
	EXPECT_EQ(Describe(Reported()), Describe(before));
	EXPECT_EQ(Reports(), reports);
	// One key, one report.
	ASSERT_EQ(SendKeys(fDisplay, fId, {Type("x")}), B_OK);
	EXPECT_EQ(Reports(), reports + 1);
}

TEST_F(TextCursorTest, AComposingInputMethodSeesItsOwnCaret)
{
	ASSERT_EQ(SendKeys(fDisplay, fId, {Type("ls "), Press(B_LEFT_ARROW)}), B_OK);
	const PixelRect caret = Expected(2);
	ASSERT_EQ(Describe(Reported()), Describe(caret));

	BMessage preedit(B_INPUT_METHOD_PREEDIT);
	preedit.AddString("text", "wwww");
	preedit.AddInt32("caret", 3);
	float composed = 0;
	{
		WindowLock lock(fWindow);
		composed = fControl->TextView()->StringWidth("www", 3);
		ASSERT_EQ(BMessenger(fControl->TextView()).SendMessage(&preedit), B_OK);
	}
	Idle();
	EXPECT_EQ(Reported().x, caret.x + int32(std::lround(composed)));
	EXPECT_GT(composed, 0);

	BMessage ended(B_INPUT_METHOD_PREEDIT);
	ended.AddString("text", "");
	ended.AddInt32("caret", 0);
	ASSERT_EQ(BMessenger(fControl->TextView()).SendMessage(&ended), B_OK);
	Idle();
	EXPECT_EQ(Describe(Reported()), Describe(caret));
}

TEST(ScaledTextCursorTest, TheCaretIsToldInTheDesktopsPixels)
{
	for (const float factor : {1.5f, 2.f}) {
		SCOPED_TRACE(factor);
		HeadlessDisplay display(DisplayScale::FromDpi(DisplayScale::kReferenceDpi * factor));
		BWindow* window = new BWindow(BRect(100, 100, 400, 144), "scaled", B_TITLED_WINDOW, 0);
		BTextControl* field
			= new BTextControl(BRect(10, 10, 290, 32), "field", "Command:", nullptr, nullptr);
		window->AddChild(field);
		field->MakeFocus(true);
		window->Show();
		const display_window_id id = display.FindWindow("scaled");
		ASSERT_GE(id, 0);
		ASSERT_EQ(SendKeys(display, id, {Type("ls")}), B_OK);
		BPoint top;
		float height = 0;
		{
			WindowLock lock(window);
			BTextView* text = field->TextView();
			top = text->ConvertToWindow(text->PointAt(2));
			font_height font;
			text->GetFontHeight(&font);
			height = std::ceil(font.ascent + font.descent + font.leading);
		}
		HeadlessDisplay::WindowState state;
		ASSERT_EQ(display.GetWindowState(id, &state), B_OK);
		EXPECT_NEAR(state.textCursor.x, top.x * factor, 1);
		EXPECT_NEAR(state.textCursor.y, top.y * factor, 1);
		// A unit wide, each edge on the nearest pixel.
		EXPECT_NEAR(state.textCursor.width, factor, 0.5);
		EXPECT_NEAR(state.textCursor.height, height * factor, 1);
		window->Lock();
		window->Quit();
	}
}
