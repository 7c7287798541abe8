#pragma once

// RunWindow: the program's one window, "Run…", with the command field and
// the OK button. The main thread builds it: the views, their layout and its
// place beside the Deskbar. From Show() on everything runs on the window's
// own thread: the completions that the field's key filter sends, the launch
// of a confirmed command, and the quit that ends the program. The window owns
// its views; the platform deletes the window when it quits.

#include <Window.h>

class BMessage;
class ExeBox;

enum : uint32 {
	// Sent by the OK button, and so by Enter: run the command.
	M_RUN_COMMAND = 'rncm',
	// The command field's own message; nothing handles it.
	M_COMMAND_CHANGED = 'cmch',
};

class RunWindow : public BWindow {
public:
	RunWindow();
	~RunWindow() override;

	// BHandler hooks
	void MessageReceived(BMessage* message) override;

	// BLooper hooks
	// Ends the application with the window.
	bool QuitRequested() override;

	// Moves the window next to the Deskbar of the main screen: above one
	// along the bottom, below one along the top, beside or below one in the
	// right top corner. The window must have its final size already.
	void SetPosition();

private:
	// Part of the view tree, which deletes it with the window.
	ExeBox* fRunBox = nullptr;
};
