/*
 * Takes a snapshot of a window's views as a flat list of accessible nodes and works out which
 * events tell a screen reader how one snapshot differs from another. Builder walks the views
 * parent first and takes each node's id from a table that outlives the snapshot, which is how the
 * same view is recognised in two trees. ChangesSince then pairs nodes by id and tells of
 * additions, removals, and changes of name, state and text, holding back gained focus until the
 * end. Views and nodes count text in UTF-8 bytes while events count characters, so offsets are
 * converted as each event is made.
 */
#include "AccessibleTree.h"

#include <algorithm>

#include "Button.h"
#include "StringView.h"
#include "TextControl.h"
#include "TextView.h"
#include "Utf8.h"
#include "Window.h"

namespace {

// The one is widened before the shift, since a plain int could not hold the bit of a state
// numbered 32 or higher.
uint64 Bit(accessible_state state)
{
	return uint64(1) << state;
}

// The states whose changes are told, with their names in the events.
struct StateName {
	accessible_state state;
	const char* name;
};
// Only these states produce events. A change in one that is not listed, such as focusable or
// default, shows in the tree but is not told.
const StateName kToldStates[] = {
	{kStateShowing, "showing"},
	{kStateVisible, "visible"},
	{kStateActive, "active"},
	{kStateEnabled, "enabled"},
	{kStateSensitive, "sensitive"},
	{kStateFocused, "focused"},
};

// Serves for a single walk of one window. The nodes go to the caller's vector and the ids to the
// caller's table, which has to be the same one at the next walk for ids to match.
class Builder {
public:
	Builder(BWindow* window, AccessibleTree::IdTable* ids, std::vector<AccessibleNode>* nodes)
		: fWindow(window), fIds(ids), fNodes(nodes)
	{
		// Every node starts from these bits, so hiding the window takes showing and visible from
		// all of them at once.
		fShown = !window->IsHidden() ? Bit(kStateShowing) | Bit(kStateVisible) : 0;
	}

	void Build()
	{
		AccessibleNode frame;
		frame.id = 1;
		frame.role = kRoleFrame;
		frame.name = fWindow->Title();
		frame.frame = fWindow->Frame();
		frame.states = fShown | Bit(kStateEnabled) | Bit(kStateSensitive)
			| (fShown != 0 ? Bit(kStateActive) : 0)
			| ((fWindow->Flags() & B_NOT_RESIZABLE) != B_NOT_RESIZABLE ? Bit(kStateResizable) : 0);
		fNodes->push_back(frame);
		for (int32 i = 0; i < fWindow->CountChildren(); i++)
			Visit(fWindow->ChildAt(i));
		// Runs at the end of the first walk only, as zero means not yet set. With five ids given
		// out, 2 to 6, it becomes 7, so any id from 7 on belongs to a view first met in a later
		// walk.
		if (fIds->firstLate == 0)
			fIds->firstLate = uint32(fIds->ids.size()) + 2;
	}

private:
	// A key keeps the id it got first. New ids come from the table's size, so erasing an entry
	// would make a later id collide with one already in use.
	uint32 IdOf(const void* key)
	{
		auto found = fIds->ids.find(key);
		if (found != fIds->ids.end())
			return found->second;
		// 0 and 1 are the application and the frame.
		const uint32 id = uint32(fIds->ids.size()) + 2;
		fIds->ids.emplace(key, id);
		return id;
	}

	// The reference points into the vector and is good only until the next Add, which may move the
	// nodes. All nodes hang directly under the frame, however deep their view is nested.
	AccessibleNode& Add(const void* key, BView* view, uint32 role, const std::string& name)
	{
		AccessibleNode node;
		node.id = IdOf(key);
		node.parent = 1;
		node.role = role;
		node.name = name;
		node.frame = view->ConvertToWindow(view->Bounds());
		node.states = fShown | Bit(kStateEnabled) | Bit(kStateSensitive);
		if ((view->Flags() & B_NAVIGABLE) != 0)
			node.states |= Bit(kStateFocusable);
		if (view->IsFocus())
			node.states |= Bit(kStateFocused);
		fNodes->push_back(node);
		return fNodes->back();
	}

	void Visit(BView* view)
	{
		if (BTextControl* control = dynamic_cast<BTextControl*>(view)) {
			const std::string label = control->Label() != nullptr ? control->Label() : "";
			AccessibleNode& node = Add(control, control, kRoleLabel, label);
			// The control stands for its label only; focus is shown on the field inside it, which
			// gets a node of its own.
			node.states &= ~(Bit(kStateFocusable) | Bit(kStateFocused));
			node.hasText = true;
			node.text = label;
			// Kept as an index, because adding the field's node may reallocate the vector and
			// leave a pointer dangling.
			fLabel = &node - fNodes->data();
			fLabelOwner = control;
		} else if (BTextView* text = dynamic_cast<BTextView*>(view)) {
			// The control is visited before its children, so its label node already exists here.
			// Only a direct child of that control takes its name and is linked to it, in both
			// directions.
			const bool labelled = fLabelOwner != nullptr && text->Parent() == fLabelOwner;
			AccessibleNode& node = Add(
				text, text, kRoleEntry, labelled ? (*fNodes)[size_t(fLabel)].name : std::string());
			node.states |= Bit(kStateEditable) | Bit(kStateSingleLine) | Bit(kStateSelectableText)
				| Bit(kStateFocusable);
			node.hasText = true;
			node.text = text->Text();
			text->GetSelection(&node.selectionStart, &node.selectionEnd);
			node.caret = text->Caret();
			if (labelled) {
				AccessibleNode& label = (*fNodes)[size_t(fLabel)];
				node.labelledBy = label.id;
				label.labelFor = node.id;
			}
			return;
		} else if (BButton* button = dynamic_cast<BButton*>(view)) {
			AccessibleNode& node = Add(
				button, button, kRolePushButton, button->Label() != nullptr ? button->Label() : "");
			if (!button->IsEnabled())
				node.states &= ~(Bit(kStateEnabled) | Bit(kStateSensitive));
			if (button->IsDefault())
				node.states |= Bit(kStateIsDefault);
			// Copied, so the node's message does not depend on the button staying alive or keeping
			// the same message.
			if (button->Message() != nullptr)
				node.action = std::make_shared<const BMessage>(*button->Message());
			node.actionTarget = button->Messenger();
		} else if (BStringView* string = dynamic_cast<BStringView*>(view)) {
			AccessibleNode& node = Add(string, string, kRoleLabel, string->Text());
			// Text first met after the first walk is taken for a message. Since ids are kept, such
			// a view stays an alert in later trees.
			if (fIds->firstLate != 0 && node.id >= fIds->firstLate)
				node.role = kRoleAlert;
			node.hasText = true;
			node.text = string->Text();
		}
		for (int32 i = 0; i < view->CountChildren(); i++)
			Visit(view->ChildAt(i));
	}

	BWindow* fWindow;
	AccessibleTree::IdTable* fIds;
	std::vector<AccessibleNode>* fNodes;
	uint64 fShown = 0;
	// The label of the text control being visited, for its field.
	ptrdiff_t fLabel = -1;
	const BTextControl* fLabelOwner = nullptr;
};

// The bytes that two texts share at their start, and then at their end
// (never overlapping the start), both ending on a character boundary.
void CommonEnds(const std::string& a, const std::string& b, size_t* prefix, size_t* suffix)
{
	// Shared bytes may end inside a character, so both ends are drawn back. From "é" (C3 A9) to
	// "è" (C3 A8) the first byte matches, but the next is a continuation byte, so the prefix
	// returns to 0.
	const size_t shorter = std::min(a.size(), b.size());
	auto continuation = [](const std::string& text, size_t offset) {
		return offset < text.size() && (uint8(text[offset]) & 0xC0) == 0x80;
	};
	size_t start = 0;
	while (start < shorter && a[start] == b[start])
		start++;
	while (start > 0 && (continuation(a, start) || continuation(b, start)))
		start--;
	size_t end = 0;
	// The bound keeps the suffix off the prefix. From "aa" to "aaa" the prefix is 2 and leaves
	// nothing for the suffix, so one "a" is inserted at 2; without it the lengths taken from both
	// would wrap below zero.
	while (end < shorter - start && a[a.size() - 1 - end] == b[b.size() - 1 - end])
		end++;
	while (end > 0 && (continuation(a, a.size() - end) || continuation(b, b.size() - end)))
		end--;
	*prefix = start;
	*suffix = end;
}

// The pointer lets callers fill in the kind, child or string, and must be used before the next
// event is added, as the vector may move.
AccessibleEvent* AddEvent(std::vector<AccessibleEvent>* events, uint32 source, const char* member,
	const char* detail, int32 detail1, int32 detail2 = 0)
{
	AccessibleEvent e;
	e.source = source;
	e.member = member;
	e.detail = detail;
	e.detail1 = detail1;
	e.detail2 = detail2;
	events->push_back(e);
	return &events->back();
}

// Compares two states of one node, telling the deletion before the insertion, then the caret, then
// the selection.
void TextChanges(
	const AccessibleNode& before, const AccessibleNode& now, std::vector<AccessibleEvent>* events)
{
	auto event = [&](const char* member, const char* detail, int32 detail1, int32 detail2) {
		return AddEvent(events, now.id, member, detail, detail1, detail2);
	};
	if (before.text != now.text) {
		size_t prefix = 0;
		size_t suffix = 0;
		CommonEnds(before.text, now.text, &prefix, &suffix);
		// Typing over a selection replaces all of it, even where the new
		// text begins as the selected one did (the first letter of an
		// offer typed again).
		const size_t start = size_t(before.selectionStart);
		const size_t kept = before.text.size() - size_t(before.selectionEnd);
		// Holds when the text on both sides of the old selection survived. With "ello" selected in
		// "hello" and "e" typed, the common prefix would be "he" and only "llo" deleted; here
		// "ello" is deleted at 1 and "e" inserted at 1. The size test keeps the two surviving
		// parts from overlapping.
		if (start < size_t(before.selectionEnd) && now.text.size() >= start + kept
			&& now.text.compare(0, start, before.text, 0, start) == 0
			&& now.text.compare(
				   now.text.size() - kept, kept, before.text, before.text.size() - kept, kept)
				== 0) {
			prefix = start;
			suffix = kept;
		}
		// The prefix is the same in both texts, so this offset serves the deletion as well as the
		// insertion.
		const int32 at = AccessibleCharOffset(now.text, int32(prefix));
		const std::string removed
			= before.text.substr(prefix, before.text.size() - suffix - prefix);
		const std::string added = now.text.substr(prefix, now.text.size() - suffix - prefix);
		for (const auto& [detail, part] :
			{std::pair("delete", removed), std::pair("insert", added)}) {
			if (part.empty())
				continue;
			AccessibleEvent* e
				= event("TextChanged", detail, at, Utf8CountChars(part.data(), int32(part.size())));
			e->hasString = true;
			e->string = part;
		}
	}
	const int32 caret = AccessibleCharOffset(now.text, now.caret);
	// A changed text tells the caret again even at the same byte offset.
	if (before.text != now.text || before.caret != now.caret)
		event("TextCaretMoved", "", caret, 0);
	// An empty selection is none, wherever the caret stands.
	auto selection = [](const AccessibleNode& node) {
		return node.selectionStart < node.selectionEnd
			? std::pair(node.selectionStart, node.selectionEnd)
			: std::pair(0, 0);
	};
	if (selection(before) != selection(now))
		event("TextSelectionChanged", "", 0, 0);
}

// The events of the node's told states that changed, but for the focus
// gained: true for that, which is told after every loss.
bool StateChanges(
	const AccessibleNode& before, const AccessibleNode& now, std::vector<AccessibleEvent>* events)
{
	bool focused = false;
	for (const StateName& told : kToldStates) {
		if (before.Has(told.state) == now.Has(told.state))
			continue;
		// The views are shown and hidden with their window, which alone
		// tells of it, but for an alert, which is read out when it shows.
		const bool withWindow = told.state == kStateShowing || told.state == kStateVisible
			|| told.state == kStateActive;
		if (withWindow && now.role != kRoleFrame && now.role != kRoleAlert)
			continue;
		if (told.state == kStateFocused && now.Has(told.state)) {
			focused = true;
			continue;
		}
		AddEvent(events, now.id, "StateChanged", told.name, now.Has(told.state) ? 1 : 0);
		// Activation is told twice, as a state of the frame and as a window event.
		if (told.state == kStateActive)
			AddEvent(events, now.id, now.Has(told.state) ? "Activate" : "Deactivate", "", 0)->kind
				= "Window";
	}
	return focused;
}

} // namespace

AccessibleTree AccessibleTree::Build(BWindow* window, IdTable* ids)
{
	AccessibleTree tree;
	Builder(window, ids, &tree.fNodes).Build();
	return tree;
}

const AccessibleNode* AccessibleTree::Find(uint32 id) const
{
	for (const AccessibleNode& node : fNodes) {
		if (node.id == id)
			return &node;
	}
	return nullptr;
}

std::vector<uint32> AccessibleTree::Children(uint32 id) const
{
	std::vector<uint32> children;
	for (const AccessibleNode& node : fNodes) {
		if (node.parent == id)
			children.push_back(node.id);
	}
	return children;
}

// Against an empty tree this yields nothing: additions are skipped and no node has a counterpart
// to compare with.
std::vector<AccessibleEvent> AccessibleTree::ChangesSince(const AccessibleTree& before) const
{
	std::vector<AccessibleEvent> events;
	auto event = [&](uint32 source, const char* member, const char* detail, int32 detail1) {
		return AddEvent(&events, source, member, detail, detail1);
	};
	for (const AccessibleNode& node : fNodes) {
		if (before.Find(node.id) != nullptr || before.fNodes.empty())
			continue;
		const std::vector<uint32> siblings = Children(node.parent);
		// The position counts siblings in the new tree, in the order the views were walked.
		const auto index = std::find(siblings.begin(), siblings.end(), node.id) - siblings.begin();
		event(node.parent, "ChildrenChanged", "add", int32(index))->child = node.id;
		// A text that appears (a message) is told as inserted, so that a
		// screen reader reads it out.
		if (node.hasText && !node.text.empty()) {
			// The node is compared with an emptied copy of itself, so "Saved" gives one insertion
			// of 5 characters at 0. The selection is cleared too, as its offsets would lie beyond
			// the empty text.
			AccessibleNode empty = node;
			empty.text.clear();
			empty.caret = empty.selectionStart = empty.selectionEnd = 0;
			TextChanges(empty, node, &events);
		}
	}
	for (const AccessibleNode& old : before.fNodes) {
		if (Find(old.id) == nullptr)
			event(old.parent, "ChildrenChanged", "remove", 0)->child = old.id;
	}
	// Focus is lost before it is gained, whichever node comes first.
	std::vector<const AccessibleNode*> focused;
	for (const AccessibleNode& node : fNodes) {
		const AccessibleNode* old = before.Find(node.id);
		if (old == nullptr)
			continue;
		if (old->name != node.name) {
			AccessibleEvent* e = event(node.id, "PropertyChange", "accessible-name", 0);
			e->hasString = true;
			e->string = node.name;
		}
		if (StateChanges(*old, node, &events))
			focused.push_back(&node);
		if (node.hasText)
			TextChanges(*old, node, &events);
	}
	for (const AccessibleNode* node : focused) {
		event(node->id, "StateChanged", "focused", 1);
		event(node->id, "Focus", "", 0)->kind = "Focus";
	}
	return events;
}

std::vector<AccessibleEvent> AccessibleTree::Arrival() const
{
	// An empty tree would yield no events, so the comparison is with a copy of this tree that
	// differs only in lacking the active and focused states.
	AccessibleTree none;
	none.fNodes = fNodes;
	for (AccessibleNode& node : none.fNodes)
		node.states &= ~(Bit(kStateActive) | Bit(kStateFocused));
	std::vector<AccessibleEvent> events = ChangesSince(none);
	// Only the activation and the focus: the rest was there all along.
	events.erase(std::remove_if(events.begin(), events.end(),
					 [](const AccessibleEvent& event) {
						 return event.member == std::string("StateChanged")
							 && event.detail == "active";
					 }),
		events.end());
	return events;
}

int32 AccessibleCharOffset(const std::string& text, int32 byteOffset)
{
	// Offsets outside the text are pulled to its nearest end.
	return Utf8CountChars(text.data(), std::clamp(byteOffset, 0, int32(text.size())));
}

// Steps over whole characters and stops at the end of the text: in "aé", of 3 bytes, character 1
// is at byte 1, and 2 or more gives 3. A negative offset gives 0.
int32 AccessibleByteOffset(const std::string& text, int32 charOffset)
{
	int32 offset = 0;
	const int32 length = int32(text.size());
	for (int32 i = 0; i < charOffset && offset < length; i++)
		offset += Utf8CharLength(text.data() + offset, length - offset);
	return offset;
}
