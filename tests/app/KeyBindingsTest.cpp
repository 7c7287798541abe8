#include "KeyBindings.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <InterfaceDefs.h>
#include <TextView.h>

#include "RunWindowHarness.h"
#include "WindowLock.h"

namespace {

// The first column of the README's key table, split into the keys and
// actions it names: "Tab, Shift+Tab" gives two, so does "End or Right".
std::vector<std::string> ReadmeKeys()
{
	std::ifstream readme(README_PATH);
	std::vector<std::string> keys;
	std::string line;
	bool inTable = false;
	while (std::getline(readme, line)) {
		if (!inTable) {
			inTable = line.rfind("| Key |", 0) == 0;
			// The rule below the header.
			if (inTable)
				std::getline(readme, line);
			continue;
		}
		if (line.rfind("|", 0) != 0)
			break;
		std::string cell = line.substr(1, line.find('|', 1) - 1);
		for (const std::string joint : {", or ", " or "}) {
			for (size_t at; (at = cell.find(joint)) != std::string::npos;)
				cell.replace(at, joint.size(), ",");
		}
		for (size_t start = 0; start <= cell.size();) {
			size_t end = cell.find(',', start);
			if (end == std::string::npos)
				end = cell.size();
			std::string key = cell.substr(start, end - start);
			key.erase(0, key.find_first_not_of(' '));
			key.erase(key.find_last_not_of(' ') + 1);
			if (!key.empty())
				keys.push_back(key);
			start = end + 1;
		}
	}
	return keys;
}

// What the README's reader presses for a key's name, worked out here and
// not taken from the table, so that a row bound to another key than its
// name says fails: a key, or a mouse button.
struct Pressed {
	uint32 what = B_KEY_DOWN;
	int32 key = -1;
	uint32 modifiers = 0;
};

Pressed ParseKeyName(std::string name)
{
	Pressed pressed;
	const std::pair<const char*, uint32> prefixes[]
		= {{"Ctrl+", B_COMMAND_KEY}, {"Shift+", B_SHIFT_KEY}, {"Alt+", B_OPTION_KEY}};
	for (bool found = true; found;) {
		found = false;
		for (const auto& [prefix, modifier] : prefixes) {
			if (name.rfind(prefix, 0) == 0) {
				name.erase(0, strlen(prefix));
				pressed.modifiers |= modifier;
				found = true;
			}
		}
	}
	const std::map<std::string, int32> keys = {{"Up", B_UP_ARROW}, {"Down", B_DOWN_ARROW},
		{"Left", B_LEFT_ARROW}, {"Right", B_RIGHT_ARROW}, {"Home", B_HOME}, {"End", B_END},
		{"Tab", B_TAB}, {"Enter", B_ENTER}, {"Escape", B_ESCAPE}, {"Backspace", B_BACKSPACE},
		{"Delete", B_DELETE}, {"Insert", B_INSERT}};
	if (const auto key = keys.find(name); key != keys.end()) {
		pressed.key = key->second;
	} else if (name.size() == 1) {
		pressed.key = std::tolower(static_cast<unsigned char>(name[0]));
	} else if (name == "Middle click") {
		pressed.what = B_MOUSE_DOWN;
		pressed.key = B_TERTIARY_MOUSE_BUTTON;
	}
	return pressed;
}

const KeyBinding* Find(const Pressed& pressed)
{
	return FindKeyBinding(pressed.what, pressed.key, pressed.modifiers);
}

// The README's keys that are no binding of the table, each with what
// answers it; a key is a binding or here, never both.
const std::map<std::string, const char*> kNotBindings = {
	{"Enter", "the window's default button"},
	{"a click on OK", "the button"},
	{"Escape", "the Escape filter"},
	{"the close button", "the window"},
	{"Left", "the text view's editing rules"},
	{"Right", "the text view's editing rules"},
	{"Home", "the text view's editing rules"},
	{"End", "the text view's editing rules"},
	{"Backspace", "the text view's editing rules"},
	{"Delete", "the text view's editing rules"},
	{"a drag", "the text view's mouse"},
	{"a double click", "the text view's mouse"},
};

const KeyBinding* Named(const std::string& name)
{
	for (const KeyBinding& binding : kKeyBindings) {
		if (name == binding.name)
			return &binding;
	}
	return nullptr;
}

} // namespace

TEST(KeyBindingsTest, TheReadmeNamesEveryBindingAndWhatAnswersEveryOtherKey)
{
	const std::vector<std::string> readme = ReadmeKeys();
	ASSERT_FALSE(readme.empty()) << "no key table in " << README_PATH;
	const std::set<std::string> named(readme.begin(), readme.end());

	for (const KeyBinding& binding : kKeyBindings) {
		SCOPED_TRACE(binding.name);
		EXPECT_EQ(named.count(binding.name), 1u) << "a binding the README does not name";
		EXPECT_EQ(kNotBindings.count(binding.name), 0u);
		// The README's name, pressed, is this row.
		EXPECT_EQ(Find(ParseKeyName(binding.name)), &binding);
	}
	for (const std::string& key : named) {
		SCOPED_TRACE(key);
		if (Named(key) != nullptr)
			continue;
		const auto owner = kNotBindings.find(key);
		ASSERT_NE(owner, kNotBindings.end()) << "a README key that is neither bound nor answered";
		// A key that goes on to what answers it is no binding.
		const Pressed pressed = ParseKeyName(key);
		if (pressed.key >= 0) {
			EXPECT_EQ(Find(pressed), nullptr) << "taken from " << owner->second;
		}
	}
	for (const auto& [key, owner] : kNotBindings)
		EXPECT_EQ(named.count(key), 1u) << key << " (" << owner << ") is not in the README";
}

// A real key message carries the side's bit beside the modifier, and the
// lock keys as they stand; neither counts. A modifier a row counts makes
// it another key, which goes on to the field; one it does not count (any
// beside Ctrl for the clipboard's letters, any at all for the middle
// button) leaves it the same. A letter is the same in either case.
TEST(KeyBindingsTest, ModifiersTellBindingsApartAndTheLockKeysDoNot)
{
	const uint32 kIgnored = B_CAPS_LOCK | B_NUM_LOCK | B_SCROLL_LOCK | B_MENU_KEY | B_LEFT_SHIFT_KEY
		| B_RIGHT_COMMAND_KEY | B_LEFT_OPTION_KEY | B_RIGHT_CONTROL_KEY;
	for (const KeyBinding& binding : kKeyBindings) {
		SCOPED_TRACE(binding.name);
		EXPECT_EQ(
			FindKeyBinding(binding.what, binding.input, binding.modifiers | kIgnored), &binding);
		for (const uint32 other : {B_SHIFT_KEY, B_COMMAND_KEY, B_CONTROL_KEY, B_OPTION_KEY}) {
			if ((binding.modifiers & other) != 0)
				continue;
			const KeyBinding* found
				= FindKeyBinding(binding.what, binding.input, binding.modifiers | other);
			if ((binding.counted & other) != 0)
				EXPECT_TRUE(found == nullptr || found->command != binding.command) << other;
			else
				EXPECT_EQ(found, &binding) << other;
		}
		if (binding.what == B_KEY_DOWN && std::isalpha(binding.input)) {
			EXPECT_EQ(FindKeyBinding(
						  B_KEY_DOWN, std::toupper(binding.input), binding.modifiers | B_CAPS_LOCK),
				&binding);
		}
		// A key whose code is a button's number is another input.
		const uint32 other = binding.what == B_KEY_DOWN ? B_MOUSE_DOWN : B_KEY_DOWN;
		EXPECT_NE(FindKeyBinding(other, binding.input, binding.modifiers), &binding);
		// One row per input: a second would never be reached.
		EXPECT_EQ(std::count_if(std::begin(kKeyBindings), std::end(kKeyBindings),
					  [&](const KeyBinding& row) {
						  return row.what == binding.what && row.input == binding.input
							  && row.modifiers == binding.modifiers;
					  }),
			1);
	}
}

// A button counts while it is held: a press of another with the middle
// one down is the middle one's too. A press of the left or right button
// alone is the text view's.
TEST(KeyBindingsTest, TheMiddleButtonCountsWhileItIsHeld)
{
	const KeyBinding* middle = Find(ParseKeyName("Middle click"));
	ASSERT_NE(middle, nullptr);
	EXPECT_EQ(
		FindKeyBinding(B_MOUSE_DOWN, B_TERTIARY_MOUSE_BUTTON | B_PRIMARY_MOUSE_BUTTON, 0), middle);
	EXPECT_EQ(FindKeyBinding(B_MOUSE_DOWN, B_PRIMARY_MOUSE_BUTTON, 0), nullptr);
	EXPECT_EQ(FindKeyBinding(B_MOUSE_DOWN, B_SECONDARY_MOUSE_BUTTON, B_SHIFT_KEY), nullptr);
}

namespace {

// The history and the programs each binding is pressed with: three lines
// that ran, and three names that begin with "ombr", in this index order.
const char* const kHistoryFile = "boot/home/config/settings/ombrel/history";
const char* const kHistory = "ombrelmark two\nls -l\nombrelmark one\n";

struct BindingCase {
	// The README's names of the keys pressed after typing, the last one
	// the binding the case is about.
	std::vector<const char*> keys;
	const char* typed;
	FieldState field;
	// The desktop's clipboard and primary selection before the keys, and
	// what they hold after: what the user selected becomes the primary
	// selection, what the program selects never does.
	const char* clipboard = "";
	const char* primary = "";
	const char* clipboardAfter = "";
	const char* primaryAfter = "";
	// Where a button is pressed: before the character at this offset.
	int32 pressedAt = -1;
};

// clang-format off
const BindingCase kFieldCases[] = {
	// The history's most recent line that begins with what was typed,
	// selected from its start; Down past it brings back what was typed.
	{{"Up"},         "omb",  {"ombrelmark two", 0, 14}},
	{{"Up", "Down"}, "omb",  {"omb", 3, 3}},
	// The offer is ombrelmark; the next name, and round back to the last.
	{{"Tab"},        "ombr", {"ombrelnext", 4, 10}},
	{{"Shift+Tab"},  "ombr", {"ombrelzz", 4, 8}},
	{{"Ctrl+A"},     "xy -q", {"xy -q", 0, 5}, "", "", "", "xy -q"},
	{{"Ctrl+A", "Ctrl+C"}, "xy -q", {"xy -q", 0, 5}, "", "", "xy -q", "xy -q"},
	{{"Ctrl+A", "Ctrl+X"}, "xy -q", {"", 0, 0}, "", "", "xy -q", "xy -q"},
	// Pasted as one line.
	{{"Ctrl+V"},     "xy ", {"xy -a -b", 8, 8}, "-a\n-b", "", "-a\n-b"},
	{{"Shift+Insert"}, "xy ", {"xy -c", 5, 5}, "-c", "", "-c"},
	// At the press, whatever the caret was; neither selection changes.
	{{"Middle click"}, "xy -q", {"xy -n -q", 6, 6}, "clip", "-n ", "clip", "-n ", 3},
};
// clang-format on

class KeyBindingsWindowTest : public RunWindowHarness {
protected:
	// A mouse button goes down and up before the character at `offset`.
	void Press(const char* name, int32 offset = -1)
	{
		SCOPED_TRACE(name);
		const Pressed pressed = ParseKeyName(name);
		ASSERT_NE(Named(name), nullptr);
		if (pressed.what == B_KEY_DOWN) {
			EXPECT_EQ(fDisplay->PressKey(fId, pressed.key, pressed.modifiers), B_OK);
		} else {
			const BPoint at = WindowPoint(offset);
			EXPECT_EQ(
				fDisplay->MouseDown(fId, at.x, at.y, 1, pressed.modifiers, pressed.key), B_OK);
			EXPECT_EQ(fDisplay->MouseUp(fId, at.x, at.y), B_OK);
		}
		Idle();
	}

	// Where, in the window, the caret of an offset stands, on the line's
	// middle.
	BPoint WindowPoint(int32 offset) const
	{
		WindowLock lock(fWindow);
		BTextView* text = Field()->TextView();
		return text->ConvertToWindow(text->PointAt(offset)) + BPoint(0.4f, 6);
	}
};

} // namespace

// Each row of the table, pressed as the README names it, does what the
// README's row says. Ctrl+Enter, which ends the window, is RunWindowTest's
// CtrlEnterRunsTheLineInTheTerminal, which presses what ParseKeyName makes
// of its name.
TEST_F(KeyBindingsWindowTest, EachBindingDoesWhatItsRowSays)
{
	std::set<std::string> covered = {"Ctrl+Enter"};
	for (const BindingCase& test : kFieldCases)
		covered.insert(test.keys.back());
	for (const KeyBinding& binding : kKeyBindings)
		EXPECT_EQ(covered.count(binding.name), 1u) << binding.name << " has no case";

	fSandbox.WriteFile(kHistoryFile, kHistory);
	AddEntries({"ombrelnext", "ombrelzz"});
	Show();
	for (const BindingCase& test : kFieldCases) {
		SCOPED_TRACE(test.keys.back());
		{
			WindowLock lock(fWindow);
			Field()->SetText("");
		}
		ASSERT_EQ(fDisplay->SetSelectionText(kDisplayClipboard, test.clipboard), B_OK);
		ASSERT_EQ(fDisplay->SetSelectionText(kDisplayPrimary, test.primary), B_OK);
		Type(test.typed);
		for (const char* key : test.keys)
			Press(key, test.pressedAt);
		EXPECT_EQ(ReadField(), test.field);
		EXPECT_EQ(fDisplay->SelectionText(kDisplayClipboard), test.clipboardAfter);
		EXPECT_EQ(fDisplay->SelectionText(kDisplayPrimary), test.primaryAfter);
	}
}

// The middle button pastes into the field wherever the focus was, and the
// field takes it; the other buttons go on to the text view as before.
TEST_F(KeyBindingsWindowTest, AMiddleClickTakesTheFocusAndOtherPressesReachTheField)
{
	Show();
	{
		WindowLock lock(fWindow);
		Field()->SetText("xy -q");
		Button()->MakeFocus(true);
	}
	ASSERT_EQ(fDisplay->SetSelectionText(kDisplayPrimary, "-n "), B_OK);
	Press("Middle click", 3);
	EXPECT_EQ(ReadField(), (FieldState{"xy -n -q", 6, 6}));
	{
		WindowLock lock(fWindow);
		EXPECT_EQ(fWindow->CurrentFocus(), Field()->TextView());
	}

	const BPoint two = WindowPoint(2);
	ASSERT_EQ(fDisplay->Click(fId, two.x, two.y), B_OK);
	Idle();
	EXPECT_EQ(ReadField(), (FieldState{"xy -n -q", 2, 2}));
	ASSERT_EQ(fDisplay->Click(fId, two.x, two.y, 2), B_OK);
	Idle();
	EXPECT_EQ(ReadField(), (FieldState{"xy -n -q", 0, 2}));
	EXPECT_EQ(fDisplay->SelectionText(kDisplayPrimary), "xy");
}

// The note of a key refused at the limit stays until the line changes,
// whatever changes it: a binding as much as typing.
TEST_F(KeyBindingsWindowTest, ABindingThatChangesTheLineTakesTheNoteOfTheLimitAway)
{
	const std::string full(32, 'q');
	AddEntries({(full + "1").c_str(), (full + "2").c_str()});
	Show();
	// The 33rd key is refused: nothing begins with 33 q's.
	Type((full + "q").c_str());
	auto note = [&] {
		WindowLock lock(fWindow);
		return fWindow->FindView("message") != nullptr;
	};
	{
		WindowLock lock(fWindow);
		ASSERT_STREQ(Field()->Text(), full.c_str());
	}
	ASSERT_TRUE(note());
	Press("Tab");
	{
		WindowLock lock(fWindow);
		EXPECT_STREQ(Field()->Text(), (full + "1").c_str());
	}
	EXPECT_FALSE(note());
}
