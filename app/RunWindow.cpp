#include "RunWindow.h"

#include <Application.h>
#include <Button.h>
#include <Deskbar.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <Screen.h>
#include <String.h>
#include <StringView.h>
#include <TextView.h>
#include <View.h>

#include "CommandLine.h"
#include "EscapeCancelFilter.h"
#include "ExeBox.h"
#include "ExeBoxIndex.h"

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
	int32 key = 0;
	int32 modifiers = 0;
	if (message->what != B_KEY_DOWN || handler != fRunBox->TextView()
		|| message->FindInt32("raw_char", &key) != B_OK) {
		BWindow::DispatchMessage(message, handler);
		return;
	}
	message->FindInt32("modifiers", &modifiers);
	const uint32 held = (uint32)modifiers & (B_SHIFT_KEY | B_COMMAND_KEY | B_OPTION_KEY);
	if ((key == B_UP_ARROW || key == B_DOWN_ARROW) && held == 0)
		StepHistory(key == B_UP_ARROW);
	else if (key == B_ENTER && held == B_COMMAND_KEY)
		LaunchCommand(*this, *fRunBox, FindWholeNameMatch, FindLaunchMatch, true);
	else
		BWindow::DispatchMessage(message, handler);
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
	// A line of the history stands selected, so that typing replaces it;
	// what the user typed comes back as it was left, with the caret behind.
	if (fHistory.ShowsTyped())
		textView->Select(textView->TextLength(), textView->TextLength());
	else
		textView->SelectAll();
}

void RunWindow::ShowFailure(const char* message)
{
	if (fMessage == nullptr) {
		// Below the button, across the window, which grows to hold it.
		BView* top = ChildAt(0);
		const float y = top->FindView("okbutton")->Frame().bottom + kMessageGap;
		fMessage = new BStringView(BRect(kMargin, y, Bounds().right - kMargin, y + 1), "message",
			message, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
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
	fMessage->SetText(message);
	fRunBox->TextView()->SelectAll();
	fRunBox->MakeFocus(true);
	Show();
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
	BDeskbar deskbar;
	const BRect deskbarFrame = deskbar.Frame();
	// Compared as unsigned, so that a negative location is no location.
	const uint32 location = (uint32)deskbar.Location();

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
			if (deskbar.IsExpanded())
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
