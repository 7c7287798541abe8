#include "KeyBindings.h"

#include <algorithm>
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
// name says fails.
struct Pressed {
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
	if (const auto key = keys.find(name); key != keys.end())
		pressed.key = key->second;
	else if (name.size() == 1)
		pressed.key = std::tolower(static_cast<unsigned char>(name[0]));
	return pressed;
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
	{"Ctrl+A", "the text view's editing rules"},
	{"Ctrl+C", "the text view's editing rules"},
	{"Ctrl+X", "the text view's editing rules"},
	{"Ctrl+V", "the text view's editing rules"},
	{"Shift+Insert", "the text view's editing rules"},
	{"a drag", "the text view's mouse"},
	{"a double click", "the text view's mouse"},
	{"Middle click", "the text view's mouse"},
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
		const Pressed pressed = ParseKeyName(binding.name);
		EXPECT_EQ(FindKeyBinding(pressed.key, pressed.modifiers), &binding);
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
			EXPECT_EQ(FindKeyBinding(pressed.key, pressed.modifiers), nullptr)
				<< "taken from " << owner->second;
		}
	}
	for (const auto& [key, owner] : kNotBindings)
		EXPECT_EQ(named.count(key), 1u) << key << " (" << owner << ") is not in the README";
}

// A real key message carries the side's bit beside the modifier, and the
// lock keys as they stand; neither counts. Any other modifier makes it
// another key, which goes on to the field.
TEST(KeyBindingsTest, ModifiersTellBindingsApartAndTheLockKeysDoNot)
{
	const uint32 kIgnored = B_CAPS_LOCK | B_NUM_LOCK | B_SCROLL_LOCK | B_MENU_KEY | B_LEFT_SHIFT_KEY
		| B_RIGHT_COMMAND_KEY | B_LEFT_OPTION_KEY | B_RIGHT_CONTROL_KEY;
	for (const KeyBinding& binding : kKeyBindings) {
		SCOPED_TRACE(binding.name);
		EXPECT_EQ(FindKeyBinding(binding.key, binding.modifiers | kIgnored), &binding);
		for (const uint32 other : {B_SHIFT_KEY, B_COMMAND_KEY, B_CONTROL_KEY, B_OPTION_KEY}) {
			if ((binding.modifiers & other) != 0)
				continue;
			const KeyBinding* found = FindKeyBinding(binding.key, binding.modifiers | other);
			EXPECT_TRUE(found == nullptr || found->command != binding.command) << other;
		}
		// One row per key: a second would never be reached.
		EXPECT_EQ(std::count_if(std::begin(kKeyBindings), std::end(kKeyBindings),
					  [&](const KeyBinding& row) {
						  return row.key == binding.key && row.modifiers == binding.modifiers;
					  }),
			1);
	}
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
	const char* text;
	int32 selectionStart;
	int32 selectionEnd;
};

// clang-format off
const BindingCase kFieldCases[] = {
	// The history's most recent line that begins with what was typed,
	// selected from its start; Down past it brings back what was typed.
	{{"Up"},         "omb",  "ombrelmark two", 0, 14},
	{{"Up", "Down"}, "omb",  "omb",            3, 3},
	// The offer is ombrelmark; the next name, and round back to the last.
	{{"Tab"},        "ombr", "ombrelnext",     4, 10},
	{{"Shift+Tab"},  "ombr", "ombrelzz",       4, 8},
};
// clang-format on

class KeyBindingsWindowTest : public RunWindowHarness {
protected:
	void Press(const char* name)
	{
		SCOPED_TRACE(name);
		const Pressed pressed = ParseKeyName(name);
		ASSERT_NE(Named(name), nullptr);
		EXPECT_EQ(fDisplay->PressKey(fId, pressed.key, pressed.modifiers), B_OK);
		Idle();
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
		Type(test.typed);
		for (const char* key : test.keys)
			Press(key);
		WindowLock lock(fWindow);
		EXPECT_STREQ(Field()->Text(), test.text);
		int32 start = -1;
		int32 end = -1;
		Field()->TextView()->GetSelection(&start, &end);
		EXPECT_EQ(start, test.selectionStart);
		EXPECT_EQ(end, test.selectionEnd);
	}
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
