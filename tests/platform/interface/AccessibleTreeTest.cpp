/*
 * Builds the accessible tree of a small live window and checks both its nodes and the events found
 * by comparing two trees. The fixture keeps the last tree and the id table; EventsOf makes a
 * change, builds a new tree with the same table, turns the differences into lines of text and
 * keeps the new tree as the next baseline. The last test needs no window and converts offsets
 * between bytes and characters.
 */
#include "AccessibleTree.h"

#include <functional>
#include <string>
#include <vector>

#include "Button.h"
#include "StringView.h"
#include "TextControl.h"
#include "TextView.h"
#include "WindowHarness.h"

namespace {

// A window like the run window: a labelled field, focused, and a button,
// on a top view that only arranges them.
class AccessibleTreeTest : public WindowHarness {
protected:
	void SetUp() override
	{
		BWindow* window = new BWindow(
			BRect(100, 100, 400, 144), "Run\u2026", B_TITLED_WINDOW, B_NOT_V_RESIZABLE);
		BView* top = new BView(window->Bounds(), "top", B_FOLLOW_ALL, B_WILL_DRAW);
		window->AddChild(top);
		fField = new BTextControl(BRect(10, 10, 200, 34), "runbox", "Command:", nullptr, nullptr);
		fButton = new BButton(BRect(215, 10, 290, 34), "okbutton", "OK", new BMessage('rncm'));
		top->AddChild(fField);
		top->AddChild(fButton);
		fButton->MakeDefault(true);
		fField->MakeFocus(true);
		Open(window);
		WindowLock lock(fWindow);
		// The baseline is taken after the window is open, so the first comparison holds only what
		// the test itself changes.
		fTree = AccessibleTree::Build(fWindow, &fIds);
	}

	// The events of a change made as the window's thread would make it,
	// one line each: the source's role, the member, the detail, detail1
	// and the string.
	std::vector<std::string> EventsOf(const std::function<void()>& change)
	{
		// Held over the change and the build together, so the window's thread cannot alter the
		// views between the two.
		WindowLock lock(fWindow);
		change();
		const AccessibleTree now = AccessibleTree::Build(fWindow, &fIds);
		std::vector<std::string> lines;
		for (const AccessibleEvent& event : now.ChangesSince(fTree)) {
			// Sources are looked up in the new tree, so an event whose node is no longer there
			// would read as "gone".
			const AccessibleNode* source = now.Find(event.source);
			std::string line = RoleOf(source) + " " + event.member;
			if (!event.detail.empty())
				line += " " + event.detail;
			line += " " + std::to_string(event.detail1);
			// A flag tells an event without a string from one whose string is empty; the latter
			// still prints its quotes.
			if (event.hasString)
				line += " '" + event.string + "'";
			if (event.child != 0)
				line += " child " + RoleOf(now.Find(event.child));
			lines.push_back(line);
		}
		// Each call compares with the one before it, so a call whose result is dropped still moves
		// the baseline.
		fTree = now;
		return lines;
	}

	static std::string RoleOf(const AccessibleNode* node)
	{
		if (node == nullptr)
			return "gone";
		switch (node->role) {
			case kRoleFrame:
				return "frame";
			case kRoleLabel:
				return "label";
			case kRoleEntry:
				return "entry";
			case kRolePushButton:
				return "button";
			case kRoleAlert:
				return "alert";
		}
		return "role " + std::to_string(node->role);
	}

	BTextView* Text() const { return fField->TextView(); }

	BTextControl* fField = nullptr;
	BButton* fButton = nullptr;
	// Passed to every Build, which is what lets a view keep its id from tree to tree.
	AccessibleTree::IdTable fIds;
	AccessibleTree fTree;
};

TEST_F(AccessibleTreeTest, TheWindowIsAFrameWithALabelledFieldAndAButton)
{
	const std::vector<AccessibleNode>& nodes = fTree.Nodes();
	// The one text control yields two nodes, its label and its entry. The assertion stops the test
	// before the fixed indexes below could run past the end.
	ASSERT_EQ(nodes.size(), 4u) << "the frame, the label, the field and the button; no top view";
	const AccessibleNode& frame = nodes[0];
	EXPECT_EQ(frame.id, 1u);
	EXPECT_EQ(frame.parent, 0u);
	EXPECT_EQ(frame.role, uint32(kRoleFrame));
	EXPECT_EQ(frame.name, "Run\u2026");
	EXPECT_TRUE(frame.Has(kStateActive) && frame.Has(kStateShowing) && frame.Has(kStateResizable));
	EXPECT_EQ(fTree.Children(1).size(), 3u);

	const AccessibleNode& label = nodes[1];
	const AccessibleNode& entry = nodes[2];
	const AccessibleNode& button = nodes[3];
	EXPECT_EQ(label.role, uint32(kRoleLabel));
	EXPECT_EQ(label.name, "Command:");
	// The link is held at both ends: the label names the entry here, and the entry names the label
	// below.
	EXPECT_EQ(label.labelFor, entry.id);
	EXPECT_FALSE(label.Has(kStateFocusable));
	EXPECT_EQ(entry.role, uint32(kRoleEntry));
	EXPECT_EQ(entry.name, "Command:");
	EXPECT_EQ(entry.labelledBy, label.id);
	for (accessible_state state :
		{kStateEditable, kStateFocusable, kStateFocused, kStateSingleLine})
		EXPECT_TRUE(entry.Has(state)) << "entry state " << state;
	EXPECT_EQ(button.role, uint32(kRolePushButton));
	EXPECT_EQ(button.name, "OK");
	EXPECT_TRUE(button.Has(kStateIsDefault));
	EXPECT_FALSE(button.Has(kStateFocused));
	ASSERT_NE(button.action, nullptr);
	EXPECT_EQ(button.action->what, uint32('rncm'));

	// Ids stay with their views from one tree to the next.
	WindowLock lock(fWindow);
	const AccessibleTree again = AccessibleTree::Build(fWindow, &fIds);
	for (size_t i = 0; i < nodes.size(); i++)
		EXPECT_EQ(again.Nodes()[i].id, nodes[i].id);
}

// `before` may be empty and only prepares the field; `events` lists what `change` alone causes.
struct ChangeCase {
	const char* name;
	std::function<void()> before;
	std::function<void()> change;
	std::vector<std::string> events;
};

TEST_F(AccessibleTreeTest, ChangesAreToldAsAScreenReaderWantsThem)
{
	// "é" and "è" share their first byte.
	const ChangeCase cases[] = {
		{"a typed character", nullptr,
			[this] {
				Text()->Insert("x");
			},
			{"entry TextChanged insert 0 'x'", "entry TextCaretMoved 1"}},
		{"an offer: the rest of the name, selected",
			[this] {
				Text()->SetText("x");
			},
			[this] {
				// The leading "x" is common to both texts, so only "logo" is told as inserted, at
				// 1.
				Text()->SetText("xlogo");
				Text()->Select(1, 5);
			},
			{"entry TextChanged insert 1 'logo'", "entry TextCaretMoved 5",
				"entry TextSelectionChanged 0"}},
		{"typing over the offer replaces all of it, though it began with the key",
			[this] {
				Text()->SetText("xlogo");
				Text()->Select(1, 5);
			},
			[this] {
				// The result is "xl", as in the next case, but here 1 to 5 was selected. The whole
				// selection is told as deleted and the key as inserted, not just the lost "ogo".
				Text()->Insert("l");
			},
			{"entry TextChanged delete 1 'logo'", "entry TextChanged insert 1 'l'",
				"entry TextCaretMoved 2", "entry TextSelectionChanged 0"}},
		{"a shorter offer after the key: the tail goes",
			[this] {
				Text()->SetText("xlogo");
				Text()->Select(2, 2);
			},
			[this] {
				// The caret was at 2 already and is told all the same, because the text changed.
				Text()->SetText("xl");
			},
			{"entry TextChanged delete 2 'ogo'", "entry TextCaretMoved 2"}},
		{"offsets count characters, not bytes",
			[this] {
				Text()->SetText("a\xc3\xa9");
			},
			[this] {
				// The "z" lands at byte 3, which is character 2, since the accented letter takes
				// two bytes.
				Text()->Insert("z");
			},
			{"entry TextChanged insert 2 'z'", "entry TextCaretMoved 3"}},
		{"a character is never split",
			[this] {
				Text()->SetText("a\xc3\xa9");
			},
			[this] {
				// The texts agree for two bytes, but the second is half a letter, so the change
				// starts at character 1 with the whole letter.
				Text()->SetText("a\xc3\xa8");
			},
			{"entry TextChanged delete 1 '\xc3\xa9'", "entry TextChanged insert 1 '\xc3\xa8'",
				"entry TextCaretMoved 2"}},
		{"a caret moved alone",
			[this] {
				Text()->SetText("abc");
			},
			[this] {
				Text()->Select(1, 1);
			},
			{"entry TextCaretMoved 1"}},
		{"the focus leaves before it arrives", nullptr,
			[this] {
				fButton->MakeFocus(true);
			},
			{"entry StateChanged focused 0", "button StateChanged focused 1", "button Focus 0"}},
		{"a hidden window tells it once, for all its views", nullptr,
			[this] {
				fWindow->Hide();
			},
			{"frame StateChanged showing 0", "frame StateChanged visible 0",
				"frame StateChanged active 0", "frame Deactivate 0"}},
		{"a renamed button", nullptr,
			[this] {
				fButton->SetLabel("Run");
			},
			{"button PropertyChange accessible-name 0 'Run'"}},
		{"a message that comes later is an alert, read as it arrives", nullptr,
			[this] {
				// The view goes into the top view, yet the event names the frame as parent, since
				// the top view has no node. Index 3 follows the label, the entry and the button.
				fWindow->ChildAt(0)->AddChild(
					new BStringView(BRect(10, 40, 290, 54), "message", "not found"));
			},
			{"frame ChildrenChanged add 3 child alert", "alert TextChanged insert 0 'not found'",
				"alert TextCaretMoved 0"}},
	};
	for (const ChangeCase& c : cases) {
		SCOPED_TRACE(c.name);
		// Run through EventsOf for its side effect: the preparation's own events are absorbed into
		// the baseline.
		if (c.before)
			EventsOf([&] {
				c.before();
			});
		EXPECT_EQ(EventsOf([&] {
			c.change();
		}),
			c.events);
		// Back to the window as it was, for the next case.
		EventsOf([&] {
			// Present only after the case that adds it. RemoveChild merely detaches the view, so
			// it has to be deleted here.
			if (BView* message = fWindow->FindView("message")) {
				message->Parent()->RemoveChild(message);
				delete message;
			}
			fWindow->Show();
			fButton->SetLabel("OK");
			Text()->SetText("");
			fField->MakeFocus(true);
		});
	}
}

TEST(AccessibleOffsets, CountCharactersBothWays)
{
	const std::string text = "a\xc3\xa9z\xe2\x80\xa6";
	struct Case {
		int32 bytes;
		int32 characters;
	};
	// The text holds characters of 1, 2, 1 and 3 bytes, 7 in all. Only offsets at a character's
	// edge are listed, since those convert back to themselves.
	const Case cases[] = {{0, 0}, {1, 1}, {3, 2}, {4, 3}, {7, 4}};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.bytes);
		EXPECT_EQ(AccessibleCharOffset(text, c.bytes), c.characters);
		EXPECT_EQ(AccessibleByteOffset(text, c.characters), c.bytes);
	}
	EXPECT_EQ(AccessibleCharOffset(text, 99), 4) << "clipped to the text";
	EXPECT_EQ(AccessibleByteOffset(text, 99), 7) << "clipped to the text";
}

} // namespace
