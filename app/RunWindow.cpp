#include "RunWindow.h"

#include <string>
#include <vector>

#include <Application.h>
#include <Button.h>
#include <Deskbar.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <Screen.h>
#include <String.h>
#include <StringView.h>
#include <TextView.h>
#include <Utf8.h>
#include <View.h>

#include "CommandLine.h"
#include "EscapeCancelFilter.h"
#include "ExeBox.h"
#include "ExeBoxIndex.h"
#include "KeyBindings.h"

namespace {

const char* const kCommandLabel = "Command:";
// Around the button and at the window's edges.
const float kMargin = 10;
// Between the label and the field's text.
const float kLabelGap = 5;
// Between the button and the failure message below it.
const float kMessageGap = 6;

// Placement: from a screen edge or the side of the Deskbar, above the
// Deskbar, and below it (also the top of a window beside it).
const float kSideGap = 5;
const float kAboveDeskbarGap = 8;
const float kBelowDeskbarGap = 25;

} // namespace

// The title ends in the one character U+2026, not three full stops.
RunWindow::RunWindow()
	: BWindow(BRect(100, 100, 400, 300), "Run\u2026", B_TITLED_WINDOW,
		B_ASYNCHRONOUS_CONTROLS | B_NOT_V_RESIZABLE, B_CURRENT_WORKSPACE)
{
	BView* top = new BView(Bounds(), "top", B_FOLLOW_ALL, B_WILL_DRAW);
	top->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	AddChild(top);

	// First of the window's filters: the field adds its own when it is
	// attached, below, and the key table is read after both.
	AddCommonFilter(new EscapeCancelFilter());

	// Field and button follow the right edge, so that widening the window
	// moves them together and keeps the field beside the button.
	const uint32 follow = B_FOLLOW_TOP | B_FOLLOW_RIGHT;
	const uint32 flags = B_WILL_DRAW | B_NAVIGABLE;

	BButton* okButton = new BButton(
		BRect(0, 0, 1, 1), "okbutton", "OK", new BMessage(M_RUN_COMMAND), follow, flags);
	top->AddChild(okButton);
	okButton->ResizeToPreferred();
	const BRect buttonBounds = okButton->Bounds();
	okButton->MoveTo(Bounds().right - (buttonBounds.right - buttonBounds.left) - kMargin, kMargin);
	okButton->MakeDefault(true);

	fRunBox = new ExeBox(BRect(kMargin, kMargin, kMargin + 1, kMargin + 1), "runbox", kCommandLabel,
		nullptr, new BMessage(M_COMMAND_CHANGED), follow, flags);
	// Measured before attaching, in the font the field has now.
	fRunBox->SetDivider(fRunBox->StringWidth(kCommandLabel) + kLabelGap);
	top->AddChild(fRunBox);
	fRunBox->ResizeToPreferred();
	// Its left edge stays at the margin; its right edge ends a margin before
	// the button.
	const BRect fieldBounds = fRunBox->Bounds();
	fRunBox->ResizeTo(okButton->Frame().left - 2 * kMargin, fieldBounds.bottom - fieldBounds.top);

	// The button alone sets the height; the width stays the starting one.
	ResizeTo(okButton->Frame().right + kMargin, okButton->Frame().bottom + kMargin);
	SetPosition();
	fRunBox->MakeFocus(true);
}

RunWindow::~RunWindow() = default;

void RunWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case M_SHOW_COMPLETION:
			fRunBox->ShowCompletion(message);
			break;
		case M_CHARACTER_LIMIT: {
			int32 limit = 0;
			message->FindInt32("limit", &limit);
			const std::string note
				= "The command field takes " + std::to_string(limit) + " characters";
			ShowMessage(note.c_str());
			fLimitShown = true;
			break;
		}
		case M_RUN_COMMAND:
			LaunchCommand(*this, *fRunBox, FindWholeNameMatch, FindLaunchMatch);
			break;
		default:
			BWindow::MessageReceived(message);
			break;
	}
}

void RunWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	BTextView* textView = fRunBox->TextView();
	// A key goes to the focus view, a press to the view under the pointer.
	BPoint where;
	const BHandler* target = message->what == B_MOUSE_DOWN ? ViewUnder(message, &where) : handler;
	if (target != textView) {
		BWindow::DispatchMessage(message, handler);
		return;
	}
	// Copied only while the note shows, so that no key pays for it else.
	const BString before = fLimitShown ? BString(fRunBox->Text()) : BString();
	if (const KeyBinding* binding = BindingOf(message))
		RunKeyCommand(binding->command, where);
	else
		BWindow::DispatchMessage(message, handler);
	if (fLimitShown && before != fRunBox->Text())
		RemoveMessage();
}

const KeyBinding* RunWindow::BindingOf(const BMessage* message)
{
	// A key by its code, a press by the buttons held.
	const char* field = message->what == B_KEY_DOWN ? "raw_char"
		: message->what == B_MOUSE_DOWN             ? "buttons"
													: nullptr;
	int32 input = 0;
	int32 modifiers = 0;
	if (field == nullptr || message->FindInt32(field, &input) != B_OK)
		return nullptr;
	// Input without modifiers counts as pressed alone.
	message->FindInt32("modifiers", &modifiers);
	return FindKeyBinding(message->what, input, uint32(modifiers));
}

void RunWindow::RunKeyCommand(KeyCommand command, BPoint where)
{
	BTextView* textView = fRunBox->TextView();
	switch (command) {
		case KeyCommand::kOlderLine:
			StepHistory(true);
			break;
		case KeyCommand::kNewerLine:
			StepHistory(false);
			break;
		case KeyCommand::kNextName:
			fRunBox->StepThroughNames(false);
			break;
		case KeyCommand::kPreviousName:
			fRunBox->StepThroughNames(true);
			break;
		case KeyCommand::kRunInTerminal:
			LaunchCommand(*this, *fRunBox, FindWholeNameMatch, FindLaunchMatch, true);
			break;
		case KeyCommand::kSelectAll:
			// Selected by the user, unlike a line of the history.
			textView->SelectAll();
			textView->ClaimPrimary();
			break;
		case KeyCommand::kCopy:
			textView->Copy();
			break;
		case KeyCommand::kCut:
			textView->Cut();
			break;
		case KeyCommand::kPaste:
			textView->Paste();
			break;
		case KeyCommand::kPastePrimary:
			textView->PastePrimary(where);
			break;
	}
}

void RunWindow::StepHistory(bool older)
{
	BTextView* textView = fRunBox->TextView();
	const std::string text = fRunBox->Text();
	int32 start = 0;
	int32 end = 0;
	textView->GetSelection(&start, &end);
	// An offered tail, selected up to the end, is not part of what was typed.
	const size_t typed = start < end && end == textView->TextLength() ? (size_t)start : text.size();
	if (!(older ? fHistory.Older(text, typed) : fHistory.Newer(text, typed)))
		return;
	fRunBox->SetText(fHistory.Shown().c_str());
	// A line of the history stands selected, so that typing replaces it,
	// and is read from its start, where its program is; what the user
	// typed comes back as it was left, with the caret behind.
	if (fHistory.ShowsTyped()) {
		textView->Select(textView->TextLength(), textView->TextLength());
	} else {
		textView->SelectAll();
		textView->ScrollToOffset(0);
	}
}

void RunWindow::ShowFailure(const LaunchFailure& failure)
{
	ShowMessage(FittedFailure(failure).String());
	// The word the message names is at the line's start.
	fRunBox->TextView()->SelectAll();
	fRunBox->TextView()->ScrollToOffset(0);
	fRunBox->MakeFocus(true);
	Show();
}

void RunWindow::ShowMessage(const char* text)
{
	fLimitShown = false;
	if (fMessage == nullptr) {
		// Below the button, across the window, which grows to hold it.
		BView* top = ChildAt(0);
		const float y = top->FindView("okbutton")->Frame().bottom + kMessageGap;
		fMessage = new BStringView(BRect(kMargin, y, Bounds().right - kMargin, y + 1), "message",
			text, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
		fMessage->SetViewColor(top->ViewColor());
		fMessage->SetHighColor(ui_color(B_CONTROL_TEXT_COLOR));
		top->AddChild(fMessage);
		float height = 0;
		fMessage->GetPreferredSize(nullptr, &height);
		fMessage->ResizeTo(Bounds().right - 2 * kMargin, height);
		ResizeTo(Bounds().Width(), fMessage->Frame().bottom + kMargin);
		// Placed again for its new height: against a panel along the bottom
		// the window grows upwards.
		SetPosition();
	}
	fMessage->SetText(text);
}

void RunWindow::RemoveMessage()
{
	fLimitShown = false;
	if (fMessage == nullptr)
		return;
	fMessage->Parent()->RemoveChild(fMessage);
	// Handed back by RemoveChild, the view is the window's to delete.
	delete fMessage;
	fMessage = nullptr;
	ResizeTo(Bounds().Width(), FindView("okbutton")->Frame().bottom + kMargin);
	SetPosition();
}

// Cut by characters, found by halving: a pasted word may be long.
BString RunWindow::FittedFailure(const LaunchFailure& failure) const
{
	const BString whole = failure.Message();
	const float width = Bounds().Width() - 2 * kMargin;
	const BView* measure = fMessage != nullptr ? static_cast<const BView*>(fMessage) : fRunBox;
	if (failure.word.Length() == 0 || measure->StringWidth(whole.String()) <= width)
		return whole;
	auto said = [&](int32 kept) {
		BString text("\"");
		text.Append(failure.word.String(), kept);
		text += "\xE2\x80\xA6\" ";
		text += failure.verdict;
		return text;
	};
	std::vector<int32> ends = {0};
	const char* word = failure.word.String();
	for (int32 at = 0; at < failure.word.Length();) {
		at += Utf8CharLength(word + at, failure.word.Length() - at);
		ends.push_back(at);
	}
	size_t low = 0;
	size_t high = ends.size() - 1;
	while (low < high) {
		const size_t middle = (low + high + 1) / 2;
		if (measure->StringWidth(said(ends[middle]).String()) <= width)
			low = middle;
		else
			high = middle - 1;
	}
	return said(ends[low]);
}

bool RunWindow::QuitRequested()
{
	be_app->PostMessage(B_QUIT_REQUESTED);
	return true;
}

void RunWindow::SetPosition()
{
	// Only the screen's right edge is needed, so the screen object lives
	// just for that read.
	const float screenRight = BScreen(B_MAIN_SCREEN_ID).Frame().right;
	// Each question asks the display afresh: the location comes with
	// whether the panel is expanded, in one read.
	BDeskbar deskbar;
	const BRect deskbarFrame = deskbar.Frame();
	bool expanded = false;
	// Compared as unsigned, so that a negative location is no location.
	const uint32 location = (uint32)deskbar.Location(&expanded);

	switch (location) {
		case B_DESKBAR_TOP:
		case B_DESKBAR_LEFT_TOP:
			MoveTo(kSideGap, deskbarFrame.bottom + kBelowDeskbarGap);
			break;
		case B_DESKBAR_BOTTOM:
		case B_DESKBAR_LEFT_BOTTOM:
			MoveTo(kSideGap, deskbarFrame.top - Frame().Height() - kAboveDeskbarGap);
			break;
		case B_DESKBAR_RIGHT_TOP:
			if (expanded)
				MoveTo(deskbarFrame.left - Frame().Width() - kSideGap, kBelowDeskbarGap);
			else
				MoveTo(screenRight - Frame().Width() - kSideGap, deskbarFrame.bottom + kSideGap);
			break;
		case B_DESKBAR_RIGHT_BOTTOM: {
			const float height = Frame().Height();
			const float width = Frame().Width();
			MoveTo(screenRight - width - kSideGap, deskbarFrame.top - height - kAboveDeskbarGap);
			break;
		}
		default:
			break;
	}
}
