#include "RunWindow.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <Button.h>
#include <Entry.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <StringView.h>
#include <TextView.h>

#include "App.h"
#include "ExeBox.h"
#include "RunWindowHarness.h"
#include "ScopedEnvironment.h"
#include "WindowLock.h"

// Readable rectangles in failure messages.
void PrintTo(const BRect& rect, std::ostream* out)
{
	*out << "(" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom
		 << ")";
}

namespace {

class RunWindowTest : public RunWindowHarness {};

TEST_F(RunWindowTest, IsATitledWindowThatOnlyTheWidthOfCanChange)
{
	EXPECT_STREQ(fWindow->Title(), "Run\xE2\x80\xA6");
	EXPECT_EQ(fWindow->Type(), B_TITLED_WINDOW);
	EXPECT_EQ(fWindow->Flags(), uint32(B_ASYNCHRONOUS_CONTROLS | B_NOT_V_RESIZABLE));
	EXPECT_EQ(fWindow->Workspaces(), uint32(B_CURRENT_WORKSPACE));
}

// With the kit's plain font the button prefers 75 x 24, which gives the
// button (215, 10, 290, 34), a field ending at 205 and bounds (0, 0, 300, 44).
TEST_F(RunWindowTest, LayoutFollowsTheButtonsPreferredSize)
{
	float width = 0;
	float height = 0;
	BButton probe(BRect(0, 0, 1, 1), "probe", "OK", nullptr);
	probe.GetPreferredSize(&width, &height);
	float fieldHeight = 0;
	Field()->GetPreferredSize(nullptr, &fieldHeight);

	EXPECT_EQ(Button()->Frame(), BRect(290 - width, 10, 290, 10 + height));
	EXPECT_EQ(Field()->Frame(), BRect(10, 10, 280 - width, 10 + fieldHeight));
	// The window keeps the starting width; the button alone sets the height.
	EXPECT_EQ(fWindow->Bounds(), BRect(0, 0, 300, height + 20));
	EXPECT_EQ(Field()->Divider(), Field()->StringWidth("Command:") + 5);
}

TEST_F(RunWindowTest, ViewsCarryTheirNamesLabelsModesAndMessages)
{
	struct ViewCase {
		const char* name;
		const char* label;
		uint32 command;
		uint32 resizingMode;
		uint32 flags;
	};
	const ViewCase cases[] = {
		{"top", nullptr, 0, B_FOLLOW_ALL, B_WILL_DRAW},
		{"okbutton", "OK", M_RUN_COMMAND, B_FOLLOW_TOP | B_FOLLOW_RIGHT, B_WILL_DRAW | B_NAVIGABLE},
		{"runbox", "Command:", M_COMMAND_CHANGED, B_FOLLOW_TOP | B_FOLLOW_RIGHT,
			B_WILL_DRAW | B_NAVIGABLE},
	};

	ASSERT_EQ(fWindow->CountChildren(), 1);
	BView* top = fWindow->ChildAt(0);
	for (const ViewCase& c : cases) {
		SCOPED_TRACE(c.name);
		BView* view = fWindow->FindView(c.name);
		ASSERT_NE(view, nullptr);
		EXPECT_EQ(view->ResizingMode(), c.resizingMode);
		// A text control hands navigation on to its text view.
		BTextControl* text = dynamic_cast<BTextControl*>(view);
		const uint32 navigable = text != nullptr ? text->TextView()->Flags() & B_NAVIGABLE : 0;
		EXPECT_EQ(view->Flags() | navigable, c.flags);
		BControl* control = dynamic_cast<BControl*>(view);
		if (c.label == nullptr) {
			EXPECT_EQ(view, top);
			EXPECT_EQ(control, nullptr);
			continue;
		}
		EXPECT_EQ(view->Parent(), top);
		ASSERT_NE(control, nullptr);
		EXPECT_STREQ(control->Label(), c.label);
		ASSERT_NE(control->Message(), nullptr);
		EXPECT_EQ(control->Message()->what, c.command);
		EXPECT_TRUE(control->Message()->IsEmpty());
	}

	const rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
	const rgb_color color = top->ViewColor();
	EXPECT_TRUE(color.red == panel.red && color.green == panel.green && color.blue == panel.blue);
	EXPECT_EQ(fWindow->DefaultButton(), Button());
	// The button comes before the field, as it was added first.
	EXPECT_EQ(top->ChildAt(0), Button());
	EXPECT_EQ(top->ChildAt(1), Field());
}

TEST_F(RunWindowTest, FieldHasTheFocusAndNoTextWhenFirstShown)
{
	Show();
	{
		WindowLock lock(fWindow);
		EXPECT_EQ(fWindow->CurrentFocus(), Field()->TextView());
		EXPECT_STREQ(Field()->Text(), "");
		EXPECT_FALSE(fWindow->IsHidden());
	}
	Type("xq");
	WindowLock lock(fWindow);
	EXPECT_STREQ(Field()->Text(), "xq");
}

TEST_F(RunWindowTest, WideningMovesFieldAndButtonTogetherAndTheHeightStays)
{
	Show();
	BRect button;
	BRect field;
	BRect bounds;
	{
		WindowLock lock(fWindow);
		button = Button()->Frame();
		field = Field()->Frame();
		bounds = fWindow->Bounds();
	}
	HeadlessDisplay::WindowState state;
	ASSERT_EQ(fDisplay->GetWindowState(fId, &state), B_OK);

	ASSERT_EQ(fDisplay->UserResize(fId, state.frame.width + 100, state.frame.height), B_OK);
	Idle();
	{
		WindowLock lock(fWindow);
		EXPECT_EQ(Button()->Frame(), button.OffsetByCopy(100, 0));
		EXPECT_EQ(Field()->Frame(), field.OffsetByCopy(100, 0));
		EXPECT_EQ(fWindow->Bounds(), BRect(0, 0, bounds.right + 100, bounds.bottom));
	}

	EXPECT_EQ(
		fDisplay->UserResize(fId, state.frame.width + 100, state.frame.height + 30), B_NOT_ALLOWED);
	Idle();
	WindowLock lock(fWindow);
	EXPECT_EQ(fWindow->Bounds().Height(), bounds.Height());
}

// 41 characters, so longer than the field's limit.
const char* const kLongName = "abcdefghijklmnopqrstuvwxyz0123456789-long";

// Offers as the real window shows them, one key at a time.
struct CompletionCase {
	const char* name;
	// The field's text before the keys, with the caret at its end.
	const char* text;
	Key key;
	const char* expectedText;
	int32 selectionStart;
	int32 selectionEnd;
};

const CompletionCase kCompletionCases[] = {
	{"TypedPrefix", "", Type("n"), "nodeview", 1, 8},
	// What was typed stays in its own case; the rest is the name's.
	{"LongerPrefix", "", Type("nO"), "nOdeview", 2, 8},
	{"MixedCasePrefix", "", Type("NoDe"), "NoDeview", 4, 8},
	// c a f, then e-acute in two bytes and the ellipsis in three.
	{"MultiByteNameSelectedToItsLastByte", "", Type("caf"), "caf\xC3\xA9\xE2\x80\xA6", 3, 8},
	// The key is refused at the limit after its lookup; its offer, longer
	// than the limit, shows with its tail all the same, and so does the
	// next one's.
	{"AtTheLimit", "abcdefghijklmnopqrstuvwxyz012345", Type("6"), kLongName, 33, 41},
	{"AtTheLimitAgain", "abcdefghijklmnopqrstuvwxyz012345", Type("67"), kLongName, 34, 41},
	// The text view types no letter with Command, so only the offer shows.
	{"CommandShiftLetter", "", Press('n', B_COMMAND_KEY | B_SHIFT_KEY), "nodeview", 1, 8},
	{"TypedNameWinsOverAnEarlierLongerOne", "", Type("tool"), "tool", 4, 4},
};

void PrintTo(const CompletionCase& c, std::ostream* out)
{
	*out << c.name;
}

class CompletionTest : public RunWindowHarness,
					   public testing::WithParamInterface<CompletionCase> {};

TEST_P(CompletionTest, ShowsTheOfferWithTheUntypedTailSelected)
{
	const CompletionCase& c = GetParam();
	AddEntries({"nodeview", "caf\xC3\xA9\xE2\x80\xA6", kLongName, "toolbox", "tool"});
	Show();
	{
		WindowLock lock(fWindow);
		Field()->SetText(c.text);
	}
	ASSERT_EQ(TypeKeys(*fDisplay, fId, {c.key}), B_OK);

	WindowLock lock(fWindow);
	EXPECT_EQ(ReadField(), (FieldState{c.expectedText, c.selectionStart, c.selectionEnd}));
	EXPECT_FALSE(fWindow->IsHidden());
}

INSTANTIATE_TEST_SUITE_P(Keys, CompletionTest, testing::ValuesIn(kCompletionCases),
	[](const testing::TestParamInfo<CompletionCase>& info) {
		return std::string(info.param.name);
	});

// Lines typed a key at a time and run with Enter: the field keeps every
// letter as typed while it offers names, and the line runs as typed, the
// program's word (matched to a name ignoring case, the typed case first)
// replaced by the file the shell finds for it, else the index's.
struct TypedLineCase {
	const char* name;
	const char* typed;
	// The field just before Enter.
	const char* shown;
	// What ran: the program's path below the sandbox, and its arguments
	// and environment as it wrote them.
	const char* program;
	const char* arguments;
};

const TypedLineCase kTypedLineCases[] = {
	{"Assignment", "LANG=C date", "LANG=C date", "onpath/date", "LANG=C DISPLAY=none\n"},
	{"AssignmentAndArguments", "DISPLAY=:1 xclock -digital", "DISPLAY=:1 xclock -digital",
		"onpath/xclock", "-digital LANG=none DISPLAY=:1\n"},
	{"CapitalisedName", "Makefile", "Makefile", "boot/home/config/bin/makefile",
		"LANG=none DISPLAY=none\n"},
	{"UpperCaseName", "GET x", "GET x", "onpath/GET", "x LANG=none DISPLAY=none\n"},
	{"NameInOtherCase", "get x", "get x", "onpath/GET", "x LANG=none DISPLAY=none\n"},
	{"MixedCasePrefix", "XCl", "XClock", "onpath/xclock", "LANG=none DISPLAY=none\n"},
	{"MixedCasePrefixOfAnIndexedName", "MaKe", "MaKefile", "boot/home/config/bin/makefile",
		"LANG=none DISPLAY=none\n"},
};

void PrintTo(const TypedLineCase& c, std::ostream* out)
{
	*out << c.name;
}

class TypedLineTest : public RunWindowHarness, public testing::WithParamInterface<TypedLineCase> {};

TEST_P(TypedLineTest, TheFieldKeepsWhatWasTypedAndTheLineRunsAsTyped)
{
	const TypedLineCase& c = GetParam();
	const std::string record = fSandbox.Path("ran");
	const std::string recorder = "#!/bin/sh\nprintf '%s\\n' \"$0\" > '" + record
		+ "'\necho \"$@\" LANG=${LANG-none} DISPLAY=${DISPLAY-none} >> '" + record + "'\n";
	// Programs the shell finds on PATH, indexed as a bin directory's would
	// be; makefile only the index has.
	std::vector<std::string> programs;
	for (const char* name : {"date", "xclock", "GET"}) {
		fSandbox.WriteFile(std::string("onpath/") + name, recorder, 0755);
		programs.push_back(fSandbox.Path(std::string("onpath/") + name));
	}
	fSandbox.WriteFile("boot/home/config/bin/makefile", recorder, 0755);
	programs.push_back(fSandbox.Path("boot/home/config/bin/makefile"));
	// The index thread reads PATH too: it is done before PATH changes.
	WaitForIndexThread();
	ScopedEnvironment environment;
	environment.Set("PATH", (fSandbox.Path("onpath") + ":/usr/bin:/bin").c_str());
	environment.Set("LANG", nullptr);
	environment.Set("DISPLAY", nullptr);
	{
		BAutolock lock(sPathDataLock);
		for (const std::string& program : programs) {
			entry_ref ref;
			ASSERT_EQ(BEntry(program.c_str()).GetRef(&ref), B_OK);
			sPathData->AddItem(entry_ref(ref));
		}
	}
	Show();
	RunUntilQuit([&] {
		Type(c.typed);
		{
			WindowLock lock(fWindow);
			EXPECT_STREQ(Field()->Text(), c.shown);
		}
		EXPECT_EQ(fDisplay->PressKey(fId, B_ENTER), B_OK);
	});
	EXPECT_EQ(fSandbox.ReadFile("ran"), fSandbox.Path(c.program) + "\n" + c.arguments);
}

INSTANTIATE_TEST_SUITE_P(Lines, TypedLineTest, testing::ValuesIn(kTypedLineCases),
	[](const testing::TestParamInfo<TypedLineCase>& info) {
		return std::string(info.param.name);
	});

// An offer the field does not await, as one a later key has overtaken, and
// the field's own message, change nothing.
TEST_F(RunWindowTest, MessagesTheFieldDoesNotAwaitChangeNothing)
{
	Show();
	BMessage offer(M_SHOW_COMPLETION);
	offer.AddInt32("start", 1);
	offer.AddString("string", "markrun");
	BMessage changed(M_COMMAND_CHANGED);
	for (BMessage* message : {&offer, &changed}) {
		SCOPED_TRACE(message->what == M_SHOW_COMPLETION ? "offer" : "field's message");
		{
			WindowLock lock(fWindow);
			Field()->SetText("ma");
			Field()->TextView()->Select(1, 2);
		}
		ASSERT_EQ(fWindow->PostMessage(message), B_OK);
		Idle();
		EXPECT_EQ(ReadField(), (FieldState{"ma", 1, 2}));
	}
}

// Tab steps through the offers and never takes the focus to the button;
// Enter still does what the button does.
TEST_F(RunWindowTest, TabKeepsTheFocusInTheField)
{
	Show();
	RunUntilQuit([&] {
		Type("ombrelmark");
		EXPECT_EQ(fDisplay->PressKey(fId, B_TAB), B_OK);
		EXPECT_EQ(fDisplay->PressKey(fId, B_TAB, B_SHIFT_KEY), B_OK);
		Idle();
		{
			WindowLock lock(fWindow);
			EXPECT_EQ(fWindow->CurrentFocus(), Field()->TextView());
			EXPECT_STREQ(Field()->Text(), "ombrelmark");
		}
		EXPECT_EQ(fDisplay->PressKey(fId, B_ENTER), B_OK);
		EXPECT_TRUE(WaitUntilStarted());
		fSandbox.WriteFile("release", "");
	});
	EXPECT_EQ(fSandbox.ReadFile("started"), "\n");
}

// Keys that arrive faster than the window handles them, as at start-up
// or from a fast typist, are neither lost nor reordered by the offers they
// ask for: the field ends as it would have for a slow typist.
TEST_F(RunWindowHarness, KeysTypedAllAtOnceAreKept)
{
	AddEntries({"ombrelnext"});
	Show();
	struct Case {
		const char* keys;
		// A special key after them, or 0.
		int32 then;
		const char* text;
		int32 selectionStart;
		int32 selectionEnd;
	} cases[] = {
		{"ombrelm", 0, "ombrelmark", 7, 10},
		{"ombrelzz", 0, "ombrelzz", 8, 8},
		// What was typed stays in its own case.
		{"OMBR", 0, "OMBRelmark", 4, 10},
		// Backspace takes back the offer, not the last letter.
		{"ombrelm", B_BACKSPACE, "ombrelm", 7, 7},
		// Tab steps on from the offer of the keys before it.
		{"ombr", B_TAB, "ombrelnext", 4, 10},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.keys);
		{
			// Held, the window's lock keeps every key queued before the
			// first is handled.
			WindowLock lock(fWindow);
			Field()->SetText("");
			ASSERT_EQ(fDisplay->TypeText(fId, c.keys), B_OK);
			if (c.then != 0) {
				ASSERT_EQ(fDisplay->PressKey(fId, c.then), B_OK);
			}
		}
		Idle();
		EXPECT_EQ(ReadField(), (FieldState{c.text, c.selectionStart, c.selectionEnd}));
	}
}

// The two ways to confirm: Enter, which the window gives to its default
// button, and a click on the button.
enum class Confirm { Enter, Click };

void PrintTo(Confirm confirm, std::ostream* out)
{
	*out << (confirm == Confirm::Enter ? "Enter" : "ClickOnOK");
}

class LaunchTest : public RunWindowHarness, public testing::WithParamInterface<Confirm> {};

TEST_P(LaunchTest, RunsTheCommandWithTheWindowHiddenThenQuits)
{
	Show();
	BPoint okCenter;
	{
		WindowLock lock(fWindow);
		const BRect frame = Button()->Frame();
		okCenter = BPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
	}
	RunUntilQuit([&] {
		Type("ombrelmark one");
		if (GetParam() == Confirm::Enter)
			EXPECT_EQ(fDisplay->PressKey(fId, B_ENTER), B_OK);
		else
			EXPECT_EQ(fDisplay->Click(fId, okCenter.x, okCenter.y), B_OK);
		// While the command runs the window is off the screen and still
		// waiting for it.
		EXPECT_TRUE(WaitUntilStarted());
		EXPECT_FALSE(Shown());
		EXPECT_EQ(fDisplay->CountWindows(), 1);
		fSandbox.WriteFile("release", "");
	});
	EXPECT_EQ(fSandbox.ReadFile("started"), "one\n");
	// The application ended only after the command had.
	EXPECT_TRUE(Exists("finished"));
	EXPECT_EQ(fDisplay->CountWindows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Confirming, LaunchTest, testing::Values(Confirm::Enter, Confirm::Click),
	[](const testing::TestParamInfo<Confirm>& info) {
		return info.param == Confirm::Enter ? "Enter" : "ClickOnOK";
	});

TEST_F(RunWindowTest, CloseButtonQuitsWithoutRunningAnything)
{
	Show();
	RunUntilQuit([&] {
		Type(kProgram);
		EXPECT_EQ(fDisplay->PressCloseButton(fId), B_OK);
	});
	EXPECT_FALSE(Exists("started"));
	EXPECT_EQ(fDisplay->CountWindows(), 0);
}

// The history file under the sandbox's settings, where the window keeps
// the lines that ran.
const char* const kHistoryFile = "boot/home/config/settings/ombrel/history";

class FailureTest : public RunWindowHarness {
protected:
	std::string Message() const
	{
		WindowLock lock(fWindow);
		BStringView* message = dynamic_cast<BStringView*>(fWindow->FindView("message"));
		return message != nullptr ? message->Text() : "(none)";
	}
};

TEST_F(FailureTest, AMissingCommandBringsTheWindowBackAndTheMendedLineRuns)
{
	Show();
	BRect frame;
	BRect button;
	{
		WindowLock lock(fWindow);
		frame = fWindow->Frame();
		button = Button()->Frame();
		EXPECT_EQ(fWindow->FindView("message"), nullptr);
	}
	RunUntilQuit([&] {
		Type("xtrem -a");
		EXPECT_EQ(fDisplay->PressKey(fId, B_ENTER), B_OK);
		Idle();
		EXPECT_TRUE(Shown());
		EXPECT_EQ(ReadField(), (FieldState{"xtrem -a", 0, 8}));
		EXPECT_EQ(Message(), "\"xtrem\" was not found");
		{
			WindowLock lock(fWindow);
			EXPECT_EQ(fWindow->CurrentFocus(), Field()->TextView());
			// Where it was, grown below the button to hold the message.
			EXPECT_EQ(fWindow->Frame().LeftTop(), frame.LeftTop());
			EXPECT_EQ(fWindow->Frame().Width(), frame.Width());
			const BRect message = fWindow->FindView("message")->Frame();
			EXPECT_GT(message.top, button.bottom);
			EXPECT_EQ(message.left, 10);
			EXPECT_EQ(fWindow->Bounds().bottom, message.bottom + 10);
		}
		// Typing replaces the selected line; Enter runs the mended one.
		Type("ombrelmark mended");
		EXPECT_EQ(fDisplay->PressKey(fId, B_ENTER), B_OK);
		EXPECT_TRUE(WaitUntilStarted());
		EXPECT_FALSE(Shown());
		fSandbox.WriteFile("release", "");
	});
	EXPECT_EQ(fSandbox.ReadFile("started"), "mended\n");
	// Only the line that ran is kept.
	EXPECT_EQ(fSandbox.ReadFile(kHistoryFile), "ombrelmark mended\n");
}

TEST_F(FailureTest, EscapeAfterAFailureQuitsAndASecondFailureReplacesTheMessage)
{
	fSandbox.WriteFile("notes.txt", "text\n", 0644);
	const std::string notes = fSandbox.Path("notes.txt");
	Show();
	RunUntilQuit([&] {
		Type("xtrem");
		EXPECT_EQ(fDisplay->PressKey(fId, B_ENTER), B_OK);
		Idle();
		EXPECT_EQ(Message(), "\"xtrem\" was not found");
		BRect bounds;
		{
			WindowLock lock(fWindow);
			bounds = fWindow->Bounds();
			Field()->SetText(notes.c_str());
		}
		EXPECT_EQ(fDisplay->PressKey(fId, B_ENTER), B_OK);
		Idle();
		// The path is wider than the window: it is cut short, the verdict
		// stays whole.
		const std::string message = Message();
		const std::string tail = "\xE2\x80\xA6\" cannot be run";
		ASSERT_GT(message.size(), tail.size());
		EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
		const std::string word = message.substr(1, message.size() - tail.size() - 1);
		EXPECT_GT(word.size(), 5u);
		EXPECT_EQ(notes.compare(0, word.size(), word), 0) << message;
		{
			WindowLock lock(fWindow);
			EXPECT_EQ(fWindow->Bounds(), bounds);
			BView* view = fWindow->FindView("message");
			EXPECT_LE(view->StringWidth(message.c_str()), view->Bounds().Width());
		}
		EXPECT_EQ(fDisplay->PressKey(fId, B_ESCAPE), B_OK);
	});
	EXPECT_FALSE(Exists(kHistoryFile));
}

// Whether the field shows its text from the start, and all of it selected.
::testing::AssertionResult ShownFromItsStartAndSelected(BTextControl* field)
{
	BTextView* view = field->TextView();
	int32 start = -1;
	int32 end = -1;
	view->GetSelection(&start, &end);
	if (start != 0 || end != view->TextLength())
		return ::testing::AssertionFailure() << "selected " << start << " to " << end;
	// Long enough to scroll, or the check would prove nothing.
	if (view->PointAt(view->TextLength()).x <= view->TextRect().right)
		return ::testing::AssertionFailure() << "the text fits the field";
	if (view->PointAt(0).x != view->TextRect().left)
		return ::testing::AssertionFailure() << "the text starts at " << view->PointAt(0).x;
	return ::testing::AssertionSuccess();
}

// A line longer than the field comes back from its start, where the word
// the message names stands, after a failure and from the history alike;
// a word too long for the window is cut short and the verdict stays whole.
TEST_F(FailureTest, ALongLineComesBackShownFromItsStart)
{
	const std::string line = "xtremmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm -geometry 80x24+0+0 -e top";
	fSandbox.WriteFile(kHistoryFile, line + "\n");
	Show();
	RunUntilQuit([&] {
		{
			WindowLock lock(fWindow);
			Field()->SetText(line.c_str());
		}
		EXPECT_EQ(fDisplay->PressKey(fId, B_ENTER), B_OK);
		Idle();
		EXPECT_TRUE(Shown());
		const std::string message = Message();
		const std::string tail = "\xE2\x80\xA6\" was not found";
		ASSERT_GT(message.size(), tail.size());
		EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
		EXPECT_EQ(message.compare(0, 6, "\"xtrem"), 0) << message;
		{
			WindowLock lock(fWindow);
			EXPECT_TRUE(ShownFromItsStartAndSelected(Field()));
			BView* view = fWindow->FindView("message");
			EXPECT_LE(view->StringWidth(message.c_str()), view->Bounds().Width());
		}
		// From the history too, the line shows from its start.
		{
			WindowLock lock(fWindow);
			Field()->SetText("");
		}
		EXPECT_EQ(fDisplay->PressKey(fId, B_UP_ARROW), B_OK);
		Idle();
		{
			WindowLock lock(fWindow);
			EXPECT_EQ(std::string(Field()->Text()), line);
			EXPECT_TRUE(ShownFromItsStartAndSelected(Field()));
		}
		EXPECT_EQ(fDisplay->PressKey(fId, B_ESCAPE), B_OK);
	});
}

// A key refused at the limit rings the bell and is said below the field,
// until the field's text changes; a longer text takes keys again.
TEST_F(FailureTest, AKeyRefusedAtTheLimitIsSaidUntilTheNextEdit)
{
	Show();
	BRect bounds;
	{
		WindowLock lock(fWindow);
		bounds = fWindow->Bounds();
	}
	const std::string full(32, 'q');
	Type(full.substr(0, 31).c_str());
	EXPECT_EQ(Message(), "(none)");
	const int32 beeps = fDisplay->BeepCount();
	// The 32nd goes in; the 33rd and 34th are refused, each with the bell.
	Type("qqq");
	EXPECT_EQ(fDisplay->BeepCount() - beeps, 2);
	EXPECT_EQ(ReadField().text, full);
	EXPECT_EQ(Message(), "The command field takes 32 characters");
	{
		WindowLock lock(fWindow);
		EXPECT_GT(fWindow->Bounds().Height(), bounds.Height());
	}
	// A move is no edit; Backspace is, and takes the message away.
	EXPECT_EQ(fDisplay->PressKey(fId, B_LEFT_ARROW), B_OK);
	Idle();
	EXPECT_EQ(Message(), "The command field takes 32 characters");
	EXPECT_EQ(fDisplay->PressKey(fId, B_BACKSPACE), B_OK);
	Idle();
	EXPECT_EQ(Message(), "(none)");
	{
		WindowLock lock(fWindow);
		EXPECT_EQ(fWindow->Bounds(), bounds);
		// Beyond the limit, keys pass again.
		Field()->SetText((full + "qq").c_str());
	}
	Type(" x");
	EXPECT_EQ(ReadField().text, full + "qq x");
	EXPECT_EQ(Message(), "(none)");
	EXPECT_EQ(fDisplay->BeepCount() - beeps, 2);
}

// Up and Down in the field, from what was typed, through the history.
TEST_F(FailureTest, UpAndDownStepThroughTheHistoryInTheField)
{
	fSandbox.WriteFile(kHistoryFile, "ombrelmark two\nls -l\nombrelmark one\n");
	Show();
	struct Step {
		int32 key; // 0: type "text"
		const char* text;
		FieldState field;
	};
	const Step steps[] = {
		{0, "omb", {"ombrelmark", 3, 10}},
		{B_UP_ARROW, nullptr, {"ombrelmark two", 0, 14}},
		{B_UP_ARROW, nullptr, {"ombrelmark one", 0, 14}},
		{B_UP_ARROW, nullptr, {"ombrelmark one", 0, 14}},
		{B_DOWN_ARROW, nullptr, {"ombrelmark two", 0, 14}},
		{B_DOWN_ARROW, nullptr, {"omb", 3, 3}},
		// Typing over a line shown starts over from the new text.
		{B_UP_ARROW, nullptr, {"ombrelmark two", 0, 14}},
		{0, "l", {"l", 1, 1}},
		{B_UP_ARROW, nullptr, {"ls -l", 0, 5}},
		{B_UP_ARROW, nullptr, {"ls -l", 0, 5}},
	};
	for (const Step& step : steps) {
		SCOPED_TRACE(step.field.text);
		if (step.key == 0)
			Type(step.text);
		else
			EXPECT_EQ(fDisplay->PressKey(fId, step.key), B_OK);
		Idle();
		EXPECT_EQ(ReadField(), step.field);
	}
	// A line of the history runs as typed, and comes first in it then.
	RunUntilQuit([&] {
		// Back to "l", emptied: every line, the oldest third.
		EXPECT_EQ(fDisplay->PressKey(fId, B_DOWN_ARROW), B_OK);
		EXPECT_EQ(fDisplay->PressKey(fId, B_BACKSPACE), B_OK);
		for (int i = 0; i < 3; i++)
			EXPECT_EQ(fDisplay->PressKey(fId, B_UP_ARROW), B_OK);
		EXPECT_EQ(fDisplay->PressKey(fId, B_ENTER), B_OK);
		EXPECT_TRUE(WaitUntilStarted());
		fSandbox.WriteFile("release", "");
	});
	EXPECT_EQ(fSandbox.ReadFile("started"), "one\n");
	EXPECT_EQ(fSandbox.ReadFile(kHistoryFile), "ombrelmark one\nombrelmark two\nls -l\n");
}

TEST_F(FailureTest, CtrlEnterRunsTheLineInTheTerminal)
{
	const std::string record = fSandbox.Path("terminal");
	fSandbox.WriteFile(
		"term/myterm", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\n", 0755);
	ScopedEnvironment environment;
	environment.Set("TERMINAL", fSandbox.Path("term/myterm").c_str());
	Show();
	RunUntilQuit([&] {
		Type("ombrelmark x");
		EXPECT_EQ(fDisplay->PressKey(fId, B_ENTER, B_COMMAND_KEY), B_OK);
	});
	const std::string program = fSandbox.Path(std::string(Sandbox::kCommonBin) + "/" + kProgram);
	EXPECT_EQ(fSandbox.ReadFile("terminal"), "-e\n/bin/sh\n-c\n'" + program + "' x\n");
	// The terminal ran, not the program itself.
	EXPECT_FALSE(Exists("started"));
}

// The application object as main() uses it, in a sandbox of its own.
class AppTest : public testing::Test {
protected:
	Sandbox fSandbox;
	FreshIndex fIndex;
};

TEST_F(AppTest, OpensTheRunWindowAndEndsWithIt)
{
	HeadlessDisplay display;
	App app;
	app.SetEventSource(&display);
	EXPECT_STREQ(app.Signature(), "application/x-vnd.zelkor-Ombrel");
	const display_window_id id = display.FindWindow("Run\xE2\x80\xA6");
	ASSERT_GE(id, 0);
	HeadlessDisplay::WindowState state;
	ASSERT_EQ(display.GetWindowState(id, &state), B_OK);
	EXPECT_TRUE(state.shown);

	std::thread user([&] {
		EXPECT_EQ(display.WaitForIdle(id), B_OK);
		EXPECT_EQ(display.PressKey(id, B_ESCAPE), B_OK);
	});
	app.Run();
	user.join();
	EXPECT_EQ(display.CountWindows(), 0);
}

} // namespace
