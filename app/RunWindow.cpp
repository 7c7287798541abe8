#include "RunWindow.h"

#include <Application.h>
#include <Button.h>
#include <Deskbar.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <Screen.h>
#include <String.h>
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
