#include "TextView.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Button.h"
#include "Display.h"
#include "LineEditor.h"
#include "Message.h"
#include "Messenger.h"
#include "KeyScript.h"
#include "TextControl.h"
#include "Utf8.h"
#include "WindowHarness.h"

namespace {

// The text view's clipboard operations, which a window's key table calls
// (select all as the user's selection, for one) and no key of its own does.
enum class Operation { kSelectAll, kCopy, kCut, kPaste };

// A step of a case: a key the view answers itself, or an operation.
struct Step {
	Step(Key key) : key(key) {}
	Step(Operation operation) : key(Press(0)), operation(operation) {}

	Key key;
	std::optional<Operation> operation;
};

struct EditCase {
	const char* name;
	const char* text;
	int32 start;
	int32 end;
	std::vector<Step> steps;
	const char* expectedText;
	int32 expectedStart;
	int32 expectedEnd;
	// The clipboard before the keys, and what it must hold afterwards.
	std::string clipboard = "";
	const char* expectedClipboard = nullptr;
	// What the keys leave as the primary selection, empty before them: the
	// text the user selected, never a selection the program made.
	const char* expectedPrimary = "";
};

// "é" takes two bytes.
const char* kTwoByte = "a\xc3\xa9z";

const EditCase kCases[] = {
	{"typing into an empty field", "", 0, 0, {Type("ls -l")}, "ls -l", 5, 5},
	{"typing replaces the selection", "hello", 1, 4, {Type("X")}, "hXo", 2, 2},
	{"typing a two-byte character", "ab", 1, 1, {Type("\xc3\xa9")},
		"a\xc3\xa9"
		"b",
		3, 3},
	{"backspace at the end", "abc", 3, 3, {Press(B_BACKSPACE)}, "ab", 2, 2},
	{"backspace removes a whole two-byte character", kTwoByte, 3, 3, {Press(B_BACKSPACE)}, "az", 1,
		1},
	{"backspace removes the selection", "hello", 1, 3, {Press(B_BACKSPACE)}, "hlo", 1, 1},
	{"backspace at the start", "abc", 0, 0, {Press(B_BACKSPACE)}, "abc", 0, 0},
	{"delete forward", "abc", 0, 0, {Press(B_DELETE)}, "bc", 0, 0},
	{"delete forward over a two-byte character", kTwoByte, 1, 1, {Press(B_DELETE)}, "az", 1, 1},
	{"delete at the end", "abc", 3, 3, {Press(B_DELETE)}, "abc", 3, 3},
	{"home, then type", "bc", 2, 2, {Press(B_HOME), Type("a")}, "abc", 1, 1},
	{"end, then type", "abc", 0, 0, {Press(B_END), Type("d")}, "abcd", 4, 4},
	{"up and down go to the ends", "abc", 1, 1, {Press(B_DOWN_ARROW)}, "abc", 3, 3},
	{"left steps over a two-byte character", kTwoByte, 4, 4,
		{Press(B_LEFT_ARROW), Press(B_LEFT_ARROW)}, kTwoByte, 1, 1},
	{"right steps over a two-byte character", kTwoByte, 1, 1, {Press(B_RIGHT_ARROW)}, kTwoByte, 3,
		3},
	{"left at the start stays", "abc", 0, 0, {Press(B_LEFT_ARROW)}, "abc", 0, 0},
	{"left ends a selection at its start", "hello", 1, 4, {Press(B_LEFT_ARROW)}, "hello", 1, 1},
	{"right ends a selection at its end", "hello", 1, 4, {Press(B_RIGHT_ARROW)}, "hello", 4, 4},
	{"shift+left extends over a two-byte character", kTwoByte, 4, 4,
		{Press(B_LEFT_ARROW, B_SHIFT_KEY), Press(B_LEFT_ARROW, B_SHIFT_KEY)}, kTwoByte, 1, 4, "",
		nullptr, "\xc3\xa9z"},
	{"shift+right and back", "abc", 0, 0,
		{Press(B_RIGHT_ARROW, B_SHIFT_KEY), Press(B_RIGHT_ARROW, B_SHIFT_KEY),
			Press(B_LEFT_ARROW, B_SHIFT_KEY)},
		"abc", 0, 1, "", nullptr, "a"},
	{"shift+home selects to the start", "abcd", 2, 2, {Press(B_HOME, B_SHIFT_KEY)}, "abcd", 0, 2,
		"", nullptr, "ab"},
	{"shift+end over an offered tail selects it as the user's", "hello", 1, 5,
		{Press(B_LEFT_ARROW), Press(B_END, B_SHIFT_KEY)}, "hello", 1, 5, "", nullptr, "ello"},
	{"shift back to the anchor selects nothing", "abc", 2, 3, {Press(B_LEFT_ARROW, B_SHIFT_KEY)},
		"abc", 2, 2},
	{"command+left goes back by words", "one two  three", 14, 14,
		{Press(B_LEFT_ARROW, B_COMMAND_KEY), Press(B_LEFT_ARROW, B_COMMAND_KEY)}, "one two  three",
		4, 4},
	{"option+right goes to the end of the word", "one two  three", 4, 4,
		{Press(B_RIGHT_ARROW, B_OPTION_KEY), Press(B_RIGHT_ARROW, B_OPTION_KEY)}, "one two  three",
		14, 14},
	{"shift+command+left selects a word", "ls -l", 5, 5,
		{Press(B_LEFT_ARROW, B_SHIFT_KEY | B_COMMAND_KEY)}, "ls -l", 4, 5, "", nullptr, "l"},
	{"select all claims the line, typing replaces it", "abc", 1, 1,
		{Operation::kSelectAll, Type("x")}, "x", 1, 1, "", nullptr, "abc"},
	{"copy copies the selection", "hello", 0, 2, {Operation::kCopy}, "hello", 0, 2, "", "he"},
	{"cut cuts the selection", "hello", 1, 3, {Operation::kCut}, "hlo", 1, 1, "", "el"},
	{"paste pastes line breaks as spaces", "a", 1, 1, {Operation::kPaste}, "als -l x y", 10, 10,
		"ls\n-l\r\nx\ry", "ls\n-l\r\nx\ry"},
	{"paste replaces the selection", "hello", 1, 4, {Operation::kPaste}, "hXYo", 3, 3, "XY", "XY"},
	{"copy without a selection keeps the clipboard", "hello", 2, 2, {Operation::kCopy}, "hello", 2,
		2, "kept", "kept"},
	{"paste at the caret", "ab", 1, 1, {Operation::kPaste}, "aX Yb", 4, 4, "X\nY", "X\nY"},
	{"insert alone pastes nothing", "ab", 1, 1, {Press(B_INSERT)}, "ab", 1, 1, "XY", "XY"},
	// Which key selects all, copies, cuts or pastes is the window's to
	// bind: in the view they select, copy and paste nothing.
	{"the clipboard's keys are left to the window", "abc", 1, 2,
		{Press('a', B_COMMAND_KEY), Press('c', B_COMMAND_KEY), Press('x', B_COMMAND_KEY),
			Press('v', B_COMMAND_KEY), Press(B_INSERT, B_SHIFT_KEY)},
		"abc", 1, 2, "XY", "XY"},
	// What is shown is what runs: no NUL cuts the line short, no escape
	// sequence or tab hides in it. U+0085 is a control character, U+00A0
	// is not.
	{"pasted control characters become spaces", "", 0, 0, {Operation::kPaste},
		"a b c d e f\xc2\xa0g h ", 17, 17,
		std::string("a\0b\tc\x1b"
					"d\x7f"
					"e\xc2\x85"
					"f\xc2\xa0g\x01h\r\n",
			19)},
	{"other shortcuts type nothing", "abc", 3, 3, {Press('b', B_COMMAND_KEY)}, "abc", 3, 3},
	{"enter and escape type nothing", "abc", 3, 3, {Press(B_ENTER), Press(B_ESCAPE)}, "abc", 3, 3},
};

// What a case leaves behind, however its keys were delivered.
void ExpectResult(const EditCase& test, const std::string& text, int32 start, int32 end,
	const std::string& clipboard, const std::string& primary)
{
	EXPECT_EQ(text, test.expectedText);
	EXPECT_EQ(start, test.expectedStart);
	EXPECT_EQ(end, test.expectedEnd);
	if (test.expectedClipboard != nullptr) {
		EXPECT_EQ(clipboard, test.expectedClipboard);
	}
	EXPECT_EQ(primary, test.expectedPrimary);
}

// A failing case is shown by its name rather than its bytes.
void PrintTo(const EditCase& test, std::ostream* out)
{
	*out << test.name;
}

// Googletest takes only letters, digits and underscores in a parameter's name, so "home, then
// type" becomes "home__then_type". Two case names must still differ after this, or the suite is
// rejected for duplicate names. The cast is needed because isalnum is undefined for negative char
// values.
std::string CaseName(const testing::TestParamInfo<EditCase>& info)
{
	std::string name;
	for (const char* c = info.param.name; *c != '\0'; c++)
		name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
	return name;
}

// The rules on their own: the keys go straight to an editor, with no
// window, thread or display, and the selections are strings. A paste asked
// for comes back after the key, as a display's answer would.
class LineEditorTest : public testing::TestWithParam<EditCase> {};

// The same keys through a window: the display's key messages, the view's
// key hook and the display's clipboard.
class TextEditingTest : public WindowHarness, public testing::WithParamInterface<EditCase> {
protected:
	void SetUp() override
	{
		BWindow* window = new BWindow(BRect(100, 100, 400, 144), "editing", B_TITLED_WINDOW, 0);
		fControl = new BTextControl(
			BRect(10, 10, 290, 32), "field", "Command:", nullptr, new BMessage('cmch'));
		window->AddChild(fControl);
		// The focus is set before the window opens, so that the first key already has the field as
		// its target.
		fControl->MakeFocus(true);
		Open(window);
	}

	BTextControl* fControl = nullptr;
};

} // namespace

TEST_P(LineEditorTest, KeysEditTheText)
{
	const EditCase& test = GetParam();
	std::string selections[2] = {test.clipboard, ""};
	std::vector<LineEditor::Selection> asked;
	LineEditor::Clipboard access;
	access.request = [&](LineEditor::Selection selection) {
		asked.push_back(selection);
	};
	access.set = [&](LineEditor::Selection selection, const std::string& text) {
		selections[int(selection)] = text;
	};
	LineEditor editor(access);
	editor.SetText(test.text);
	editor.Select(test.start, test.end);
	auto answer = [&] {
		for (const LineEditor::Selection selection : asked)
			editor.ReplaceSelection(selections[int(selection)]);
		asked.clear();
	};
	for (const Step& step : test.steps) {
		const Key& key = step.key;
		if (step.operation.has_value()) {
			switch (*step.operation) {
				case Operation::kSelectAll:
					editor.Select(0, editor.Length());
					editor.ClaimPrimary();
					break;
				case Operation::kCopy:
					editor.Copy();
					break;
				case Operation::kCut:
					editor.Cut();
					break;
				case Operation::kPaste:
					editor.Paste(LineEditor::Selection::kClipboard);
					break;
			}
			answer();
			continue;
		}
		if (key.text == nullptr) {
			const char byte = char(key.rawChar);
			editor.KeyDown(&byte, 1, int32(key.modifiers));
			answer();
			continue;
		}
		// Typed text arrives a character at a time, as the displays send it.
		const int32 total = int32(strlen(key.text));
		for (int32 offset = 0, length = 0; offset < total; offset += length) {
			length = Utf8CharLength(key.text + offset, total - offset);
			editor.KeyDown(key.text + offset, length, int32(key.modifiers));
			answer();
		}
	}
	ExpectResult(test, editor.Text(), editor.SelectionStart(), editor.SelectionEnd(),
		selections[int(LineEditor::Selection::kClipboard)],
		selections[int(LineEditor::Selection::kPrimary)]);
}

INSTANTIATE_TEST_SUITE_P(Keys, LineEditorTest, testing::ValuesIn(kCases), CaseName);

TEST_P(TextEditingTest, KeysEditTheText)
{
	const EditCase& test = GetParam();
	{
		WindowLock lock(fWindow);
		fControl->SetText(test.text);
		fControl->TextView()->Select(test.start, test.end);
	}
	ASSERT_EQ(fDisplay.SetSelectionText(kDisplayClipboard, test.clipboard), B_OK);
	ASSERT_EQ(fDisplay.SetSelectionText(kDisplayPrimary, ""), B_OK);
	for (const Step& step : test.steps) {
		if (!step.operation.has_value()) {
			ASSERT_EQ(SendKey(fDisplay, fId, step.key), B_OK);
			continue;
		}
		// After the keys before it, on the window's thread.
		Idle();
		WindowLock lock(fWindow);
		BTextView* view = fControl->TextView();
		switch (*step.operation) {
			case Operation::kSelectAll:
				view->SelectAll();
				view->ClaimPrimary();
				break;
			case Operation::kCopy:
				view->Copy();
				break;
			case Operation::kCut:
				view->Cut();
				break;
			case Operation::kPaste:
				view->Paste();
				break;
		}
	}
	Idle();

	WindowLock lock(fWindow);
	int32 start = -1;
	int32 end = -1;
	fControl->TextView()->GetSelection(&start, &end);
	ExpectResult(test, fControl->Text(), start, end, fDisplay.SelectionText(kDisplayClipboard),
		fDisplay.SelectionText(kDisplayPrimary));
}

INSTANTIATE_TEST_SUITE_P(Keys, TextEditingTest, testing::ValuesIn(kCases), CaseName);

TEST(TextViewTest, DeleteAndSelectClipToTheText)
{
	BTextView view(BRect(0, 0, 100, 20), "text", BRect(0, 0, 100, 20), B_FOLLOW_NONE, B_WILL_DRAW);
	view.SetText("hello world");
	int32 start = -1;
	int32 end = -1;
	view.GetSelection(&start, &end);
	// SetText leaves the caret behind the last byte, not at the start.
	EXPECT_EQ(start, 11);
	EXPECT_EQ(end, 11);
	EXPECT_EQ(view.TextLength(), 11);

	view.Select(2, 2);
	view.Delete(5, 5); // an empty range changes nothing, the caret included
	view.GetSelection(&start, &end);
	EXPECT_STREQ(view.Text(), "hello world");
	EXPECT_EQ(start, 2);

	// The end is cut back to the text length, so this removes bytes 5 to 11, " world". The caret
	// was at 2 and moves to 5, where the deleted range began.
	view.Delete(5, 100);
	EXPECT_STREQ(view.Text(), "hello");
	view.GetSelection(&start, &end);
	EXPECT_EQ(start, 5);
	EXPECT_EQ(end, 5);

	// Both ends are clipped, -3 to 0 and 50 to 5, which selects the whole of "hello" for the
	// Delete without arguments below.
	view.Select(-3, 50);
	view.GetSelection(&start, &end);
	EXPECT_EQ(start, 0);
	EXPECT_EQ(end, 5);
	view.Delete();
	EXPECT_STREQ(view.Text(), "");

	view.Insert("ab");
	view.Select(1, 1);
	// Inserting happens at the caret, here between the two letters.
	view.Insert("\xc3\xa9");
	// The literal is split because a hex escape takes in as many hex digits as follow, and "b" is
	// one: "\xa9b" would be a single escape too large for a char.
	EXPECT_STREQ(view.Text(),
		"a\xc3\xa9"
		"b");
	// A null text empties the view.
	view.SetText(nullptr);
	EXPECT_STREQ(view.Text(), "");
}

TEST(TextViewTest, ClicksPlaceTheCaretBetweenCharacters)
{
	BTextView view(BRect(0, 0, 200, 20), "text", BRect(2, 0, 198, 20), B_FOLLOW_NONE, B_WILL_DRAW);
	view.SetText("a\xc3\xa9mmm");
	// Offset 2 is left out because it lies inside the two-byte character, where no caret may
	// stand.
	for (int32 offset : {0, 1, 3, 4, 6}) {
		SCOPED_TRACE(offset);
		const BPoint at = view.PointAt(offset);
		EXPECT_EQ(view.OffsetAt(at), offset);
		// One pixel further right is still nearer to this offset than to the next, so a click need
		// not hit the boundary exactly.
		EXPECT_EQ(view.OffsetAt(at + BPoint(1, 0)), offset);
	}
	// Points beside the text give its nearest end rather than an error.
	EXPECT_EQ(view.OffsetAt(BPoint(-50, 5)), 0);
	EXPECT_EQ(view.OffsetAt(BPoint(500, 5)), view.TextLength());
}

namespace {

class MouseEditingTest : public WindowHarness {
protected:
	void SetUp() override
	{
		BWindow* window = new BWindow(BRect(100, 100, 400, 144), "mouse", B_TITLED_WINDOW, 0);
		fControl = new BTextControl(
			BRect(10, 10, 290, 32), "field", "Command:", "echo hello world", nullptr);
		window->AddChild(fControl);
		Open(window);
	}

	// Where, in the window, the caret of an offset stands, on the line's middle.
	BPoint WindowPoint(int32 offset)
	{
		WindowLock lock(fWindow);
		BTextView* text = fControl->TextView();
		// PointAt answers in the text view's coordinates, while the display sends its mouse events
		// in the window's. The 0.4 moves the point off the exact boundary but leaves the same
		// offset the nearest one.
		return text->ConvertToWindow(text->PointAt(offset)) + BPoint(0.4f, 6);
	}

	void ExpectSelection(int32 start, int32 end)
	{
		WindowLock lock(fWindow);
		int32 selectionStart = -1;
		int32 selectionEnd = -1;
		fControl->TextView()->GetSelection(&selectionStart, &selectionEnd);
		EXPECT_EQ(selectionStart, start);
		EXPECT_EQ(selectionEnd, end);
	}

	BTextControl* fControl = nullptr;
};

} // namespace

TEST_F(MouseEditingTest, ClickFocusesDragSelectsDoubleClickSelectsAWord)
{
	// In "echo hello world" offset 5 is where "hello" starts, 11 is where "world" starts and 16 is
	// the end. The drag from 5 to 11 therefore takes the space after "hello" with it, and the
	// double click at 13 selects 11 to 16.
	const BPoint five = WindowPoint(5);
	ASSERT_EQ(fDisplay.Click(fId, five.x, five.y), B_OK);
	Idle();
	ExpectSelection(5, 5);
	{
		WindowLock lock(fWindow);
		EXPECT_EQ(fWindow->CurrentFocus(), fControl->TextView());
	}

	const BPoint eleven = WindowPoint(11);
	ASSERT_EQ(fDisplay.MouseDown(fId, five.x, five.y), B_OK);
	// The button has to be passed as held down, since that is what makes the move a drag.
	ASSERT_EQ(fDisplay.MouseMoved(fId, eleven.x, eleven.y, B_PRIMARY_MOUSE_BUTTON), B_OK);
	ASSERT_EQ(fDisplay.MouseUp(fId, eleven.x, eleven.y), B_OK);
	Idle();
	ExpectSelection(5, 11);

	const BPoint insideWorld = WindowPoint(13);
	// The last argument is the click count; 2 makes this a double click.
	ASSERT_EQ(fDisplay.Click(fId, insideWorld.x, insideWorld.y, 2), B_OK);
	Idle();
	ExpectSelection(11, 16);
}

TEST_F(MouseEditingTest, WhatTheMouseSelectsBecomesPrimaryAndPastePrimaryPastesItAtAPoint)
{
	// A click selects nothing, and so claims nothing.
	ASSERT_EQ(fDisplay.SetSelectionText(kDisplayPrimary, "before"), B_OK);
	const BPoint five = WindowPoint(5);
	ASSERT_EQ(fDisplay.Click(fId, five.x, five.y), B_OK);
	Idle();
	EXPECT_EQ(fDisplay.SelectionText(kDisplayPrimary), "before");

	const BPoint ten = WindowPoint(10);
	ASSERT_EQ(fDisplay.MouseDown(fId, five.x, five.y), B_OK);
	ASSERT_EQ(fDisplay.MouseMoved(fId, ten.x, ten.y, B_PRIMARY_MOUSE_BUTTON), B_OK);
	ASSERT_EQ(fDisplay.MouseUp(fId, ten.x, ten.y), B_OK);
	Idle();
	EXPECT_EQ(fDisplay.SelectionText(kDisplayPrimary), "hello");

	const BPoint insideWorld = WindowPoint(13);
	ASSERT_EQ(fDisplay.Click(fId, insideWorld.x, insideWorld.y, 2), B_OK);
	Idle();
	EXPECT_EQ(fDisplay.SelectionText(kDisplayPrimary), "world");

	// A click with Shift extends the selection from the caret.
	ASSERT_EQ(fDisplay.Click(fId, five.x, five.y), B_OK);
	const BPoint end = WindowPoint(16);
	ASSERT_EQ(fDisplay.MouseDown(fId, end.x, end.y, 1, B_SHIFT_KEY), B_OK);
	ASSERT_EQ(fDisplay.MouseUp(fId, end.x, end.y), B_OK);
	Idle();
	EXPECT_EQ(fDisplay.SelectionText(kDisplayPrimary), "hello world");

	// The middle button is the window's to bind: the view takes neither
	// the focus nor a paste from it. Its paste, PastePrimary, puts the
	// primary selection at the point, as one line, with the focus, and
	// leaves the clipboard and the primary selection as they were.
	ASSERT_EQ(fDisplay.SetSelectionText(kDisplayPrimary, "-n\n"), B_OK);
	ASSERT_EQ(fDisplay.SetSelectionText(kDisplayClipboard, "clip"), B_OK);
	{
		WindowLock lock(fWindow);
		fControl->TextView()->MakeFocus(false);
	}
	ASSERT_EQ(fDisplay.MouseDown(fId, five.x, five.y, 1, 0, B_TERTIARY_MOUSE_BUTTON), B_OK);
	ASSERT_EQ(fDisplay.MouseUp(fId, five.x, five.y), B_OK);
	Idle();
	ExpectSelection(5, 16);
	{
		WindowLock lock(fWindow);
		EXPECT_STREQ(fControl->Text(), "echo hello world");
		EXPECT_EQ(fWindow->CurrentFocus(), nullptr);
		BTextView* text = fControl->TextView();
		text->PastePrimary(text->ConvertFromWindow(five));
	}
	Idle();
	{
		WindowLock lock(fWindow);
		EXPECT_STREQ(fControl->Text(), "echo -n hello world");
		EXPECT_EQ(fWindow->CurrentFocus(), fControl->TextView());
	}
	ExpectSelection(8, 8);
	EXPECT_EQ(fDisplay.SelectionText(kDisplayPrimary), "-n\n");
	EXPECT_EQ(fDisplay.SelectionText(kDisplayClipboard), "clip");
}

// A paste's answer comes as a message to the view, later than the key: it
// goes in at the caret as it is by then, and one that failed or that holds
// no text pastes nothing.
TEST_F(MouseEditingTest, APastedTextGoesInAtTheCaretWhenItComes)
{
	struct Case {
		const char* name;
		status_t status;
		std::string text;
		const char* expected;
	};
	const Case kCases[] = {
		{"text", B_OK, "ls", "echo lshello world"},
		{"a NUL does not end the line", B_OK, std::string("a\0b", 3), "echo a bhello world"},
		{"a read out of time", B_TIMED_OUT, "ls", "echo hello world"},
		{"an answer that is not text", B_BAD_TYPE, "ls", "echo hello world"},
		{"an empty selection", B_OK, "", "echo hello world"},
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		BMessenger view;
		{
			WindowLock lock(fWindow);
			fControl->SetText("echo hello world");
			fControl->TextView()->Select(5, 5);
			view = BMessenger(fControl->TextView(), fWindow);
		}
		BMessage answer = Display::SelectionMessage(kDisplayClipboard, test.status, test.text);
		ASSERT_EQ(view.SendMessage(&answer), B_OK);
		Idle();
		WindowLock lock(fWindow);
		EXPECT_STREQ(fControl->Text(), test.expected);
	}
}

TEST(TextViewTest, TheTextIsOneLineHowEverItComesIn)
{
	BTextView view(BRect(0, 0, 100, 20), "text", BRect(0, 0, 100, 20), B_FOLLOW_NONE, B_WILL_DRAW);
	view.SetText("a\0b\nc\td", 7);
	EXPECT_EQ(view.TextLength(), 7);
	EXPECT_STREQ(view.Text(), "a b c d");
	view.Select(1, 2);
	view.Insert("\r\n\x1b", 3);
	EXPECT_STREQ(view.Text(), "a  b c d");
}

TEST(TextControlTest, TheTextLivesInAChildNamedInput)
{
	BTextControl control(BRect(10, 10, 200, 32), "runbox", "Command:", "ls", new BMessage('cmch'));
	ASSERT_NE(control.TextView(), nullptr);
	EXPECT_STREQ(control.TextView()->Name(), "_input_");
	EXPECT_EQ(control.ChildAt(0), control.TextView());
	EXPECT_EQ(control.FindView("_input_"), control.TextView());
	EXPECT_STREQ(control.Text(), "ls");
	EXPECT_STREQ(control.Label(), "Command:");
	// Tab lands on the text view, not on the control around it.
	EXPECT_EQ(control.Flags() & B_NAVIGABLE, 0u);
	EXPECT_NE(control.TextView()->Flags() & B_NAVIGABLE, 0u);

	control.SetText(nullptr);
	EXPECT_STREQ(control.Text(), "");
	// The divider is where the label's part ends. The text view has to start at or after it and
	// still end within the control.
	control.SetDivider(control.StringWidth("Command:") + 5);
	EXPECT_EQ(control.Divider(), control.StringWidth("Command:") + 5);
	EXPECT_GE(control.TextView()->Frame().left, control.Divider());
	EXPECT_LE(control.TextView()->Frame().right, control.Bounds().right);
}

TEST(TextControlTest, PreferredHeightComesFromTheFont)
{
	// The frame starts almost without size, so the height measured below can come only from
	// ResizeToPreferred.
	BTextControl control(BRect(10, 10, 11, 11), "runbox", "Command:", nullptr, nullptr);
	control.ResizeToPreferred();
	font_height height;
	control.GetFontHeight(&height);
	// The height of one line in the control's font. The field must hold it, with at most 12 pixels
	// to spare for its border and margins.
	const float line = height.ascent + height.descent + height.leading;
	EXPECT_GE(control.Bounds().Height(), line);
	EXPECT_LE(control.Bounds().Height(), line + 12);

	// Resized afterwards, the text view still fills the field.
	control.SetDivider(60);
	control.ResizeTo(195, control.Bounds().Height());
	// The text view stays two pixels inside the field's right edge, and must keep to that when the
	// field is widened.
	EXPECT_EQ(control.TextView()->Frame().right, control.Bounds().right - 2);
	EXPECT_GT(control.TextView()->Bounds().Height(), line - 1);

	BFont large;
	large.SetSize(24);
	BTextControl big(BRect(0, 0, 1, 1), "big", "Big:", nullptr, nullptr);
	big.SetFont(&large);
	float width = 0;
	float bigHeight = 0;
	float plainHeight = 0;
	// The width is asked for because the call returns both, and the next call overwrites it; the
	// test compares the heights alone.
	big.GetPreferredSize(&width, &bigHeight);
	control.GetPreferredSize(&width, &plainHeight);
	EXPECT_GT(bigHeight, plainHeight);
}

TEST(TextControlTest, ArchivesLabelTextDividerAndMessage)
{
	BTextControl control(
		BRect(10, 10, 200, 32), "runbox", "Command:", "ls -l", new BMessage('cmch'));
	control.SetDivider(70);
	BMessage archive;
	ASSERT_EQ(control.Archive(&archive), B_OK);
	// The archive has to name the base classes as well as the class itself, since each of these
	// three names must be accepted.
	EXPECT_TRUE(validate_instantiation(&archive, "BTextControl"));
	EXPECT_TRUE(validate_instantiation(&archive, "BControl"));
	EXPECT_TRUE(validate_instantiation(&archive, "BView"));

	// Instantiate returns a new object that belongs to the caller, hence the delete further down.
	BArchivable* object = BTextControl::Instantiate(&archive);
	BTextControl* copy = dynamic_cast<BTextControl*>(object);
	ASSERT_NE(copy, nullptr);
	EXPECT_STREQ(copy->Name(), "runbox");
	EXPECT_STREQ(copy->Label(), "Command:");
	EXPECT_STREQ(copy->Text(), "ls -l");
	EXPECT_EQ(copy->Divider(), 70);
	EXPECT_EQ(copy->Frame(), control.Frame());
	ASSERT_NE(copy->Message(), nullptr);
	EXPECT_EQ(copy->Message()->what, uint32('cmch'));
	EXPECT_STREQ(copy->TextView()->Name(), "_input_");
	delete copy;

	BMessage button;
	BButton ok(BRect(0, 0, 75, 24), "okbutton", "OK", new BMessage('rncm'));
	ASSERT_EQ(ok.Archive(&button), B_OK);
	// This archive is complete but describes a button, so the text control's Instantiate has to
	// turn it down with null.
	EXPECT_EQ(BTextControl::Instantiate(&button), nullptr);
}

TEST(TextViewTest, LongTextScrollsToKeepTheCaretInSight)
{
	// Narrower than the view by two pixels on each side. Scrolling is measured against this
	// rectangle, not against the view's bounds.
	const BRect textRect(2, 0, 58, 20);
	BTextView view(BRect(0, 0, 60, 20), "text", textRect, B_FOLLOW_NONE, B_WILL_DRAW);
	view.SetText("a rather long command line that cannot fit");
	// The caret is at the end, inside the visible part.
	float x = view.PointAt(view.TextLength()).x;
	// PointAt includes the scrolling. With the caret at the end of a text too long to fit, the
	// last offset lies inside the rectangle and offset 0 to the left of it.
	EXPECT_GE(x, textRect.left);
	EXPECT_LE(x, textRect.right);
	EXPECT_LT(view.PointAt(0).x, textRect.left);

	// Moving the caret scrolls as well: back at offset 0 the text starts at the left edge again
	// and its end runs out on the right.
	view.Select(0, 0);
	EXPECT_EQ(view.PointAt(0).x, textRect.left);
	x = view.PointAt(view.TextLength()).x;
	EXPECT_GT(x, textRect.right);

	// Short text never scrolls.
	view.SetText("ls");
	EXPECT_EQ(view.PointAt(0).x, textRect.left);
}

// The rest of an offered name stands selected behind what was typed; a
// long one must not push the typed part out of sight, and End, which moves
// the caret, still brings the end in.
TEST(TextViewTest, ASelectionTheProgramMakesIsReadFromItsStart)
{
	const BRect textRect(2, 0, 58, 20);
	BTextView view(BRect(0, 0, 60, 20), "text", textRect, B_FOLLOW_NONE, B_WILL_DRAW);
	view.SetText("pyth");
	view.Insert("on-argcomplete-check-easy-install-script");
	view.Select(4, view.TextLength());
	EXPECT_EQ(view.PointAt(0).x, textRect.left);
	EXPECT_LE(view.PointAt(4).x, textRect.right);

	view.Select(0, 0);
	const char end = B_END;
	view.KeyDown(&end, 1);
	EXPECT_LE(view.PointAt(view.TextLength()).x, textRect.right);
	EXPECT_LT(view.PointAt(0).x, textRect.left);
}
