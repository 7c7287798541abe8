#pragma once

// AccessibleTree: what a screen reader is shown of one window at one
// moment, as plain values: the frame first, then the views that mean
// something to a person (labels, text fields, buttons) in the order of the
// view tree, the views that only arrange others left out. A text control
// counts as its label and its field, the field labelled by the label.
//
// Built from the window on the window's thread, with the window locked;
// afterwards a value that any thread may read, which is how the
// accessibility bridge's thread answers questions without ever touching a
// window. Compared with the tree before it, it gives the events that tell
// a screen reader what changed. Ids stay with their view for as long as
// the table that gave them lives; 0 is the application, 1 the frame.
//
// A line of text that a window adds once it is up (a message that a
// command failed) is an alert: screen readers read an alert out when it
// shows, where a label is read only on the way to the field it names.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Message.h"
#include "Messenger.h"
#include "Rect.h"

class BWindow;

// The roles, states and relations of AT-SPI 2 that the tree uses.
enum accessible_role : uint32 {
	kRoleAlert = 2,
	kRoleFrame = 23,
	kRoleLabel = 29,
	kRolePushButton = 43,
	kRoleApplication = 75,
	kRoleEntry = 79,
};

enum accessible_state : uint32 {
	kStateActive = 1,
	kStateEditable = 7,
	kStateEnabled = 8,
	kStateFocusable = 11,
	kStateFocused = 12,
	kStateResizable = 21,
	kStateSensitive = 24,
	kStateShowing = 25,
	kStateSingleLine = 26,
	kStateVisible = 30,
	kStateSelectableText = 38,
	kStateIsDefault = 39,
};

enum accessible_relation : uint32 {
	kRelationLabelFor = 1,
	kRelationLabelledBy = 2,
};

struct AccessibleNode {
	uint32 id = 0;
	// The id of the parent: 0 (the application) for the frame.
	uint32 parent = 0;
	uint32 role = 0;
	std::string name;
	// Bit n is accessible_state n.
	uint64 states = 0;
	// In window coordinates; the frame's in screen coordinates.
	BRect frame;

	// Labels and fields: the text, its selection and caret, in bytes.
	bool hasText = false;
	std::string text;
	int32 selectionStart = 0;
	int32 selectionEnd = 0;
	int32 caret = 0;

	// The other end of a label's or field's relation, 0 for none.
	uint32 labelFor = 0;
	uint32 labelledBy = 0;

	// Buttons: what invoking them sends, and where.
	std::shared_ptr<const BMessage> action;
	BMessenger actionTarget;

	bool Has(accessible_state state) const { return (states >> state & 1) != 0; }
};

// One AT-SPI event: a signal of org.a11y.atspi.Event.<kind> from the node
// `source`, with detail, detail1, detail2 and the any_data value: a string,
// a reference to the node `child`, or the number 0.
struct AccessibleEvent {
	uint32 source = 0;
	const char* kind = "Object";
	const char* member = "";
	std::string detail;
	int32 detail1 = 0;
	int32 detail2 = 0;
	bool hasString = false;
	std::string string;
	uint32 child = 0;
};

class AccessibleTree {
public:
	// Ids given to views, kept by whoever builds trees of one window. A
	// view that comes after the first tree was built holds the ids from
	// `firstLate` on.
	struct IdTable {
		std::map<const void*, uint32> ids;
		uint32 firstLate = 0;
	};

	static AccessibleTree Build(BWindow* window, IdTable* ids);

	// The events that lead from `before` to this tree, in the order a
	// screen reader wants them: nodes added, names, states (focus last),
	// then each text's deletion, insertion, caret and selection.
	std::vector<AccessibleEvent> ChangesSince(const AccessibleTree& before) const;

	// The events that introduce the window to a screen reader that has
	// just learned of it: the frame activated, if it is, and the focus
	// where it is.
	std::vector<AccessibleEvent> Arrival() const;

	const std::vector<AccessibleNode>& Nodes() const { return fNodes; }
	// Null for an id the tree does not hold.
	const AccessibleNode* Find(uint32 id) const;
	std::vector<uint32> Children(uint32 id) const;

private:
	std::vector<AccessibleNode> fNodes;
};

// Text offsets as AT-SPI counts them, in characters, to and from the
// tree's bytes.
int32 AccessibleCharOffset(const std::string& text, int32 byteOffset);
int32 AccessibleByteOffset(const std::string& text, int32 charOffset);
