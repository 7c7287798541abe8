#pragma once

// RunWindow: the program's one window, "Run…", with the command field and
// the OK button. The main thread builds it: the views, their layout and its
// place beside the Deskbar. From Show() on everything runs on the window's
// own thread: the completions that the field's key filter sends, the keys
// and the middle button the program binds in the field (the table of
// KeyBindings.h: the history, the other names, a launch in a terminal, the
// clipboard and the primary selection), the launch of a confirmed
// command, the failure of one or a key refused at the field's limit said
// below the field, and the quit that ends the program. The window owns its
// views; the platform deletes the window when it quits.

#include <String.h>
#include <Window.h>

#include "CommandHistory.h"

class BMessage;
class BStringView;
class ExeBox;
enum class KeyCommand;
struct KeyBinding;
struct LaunchFailure;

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
	// Reads the key table for the keys aimed at the field and the presses
	// on it, after the common filters and before the window's own handling
	// of keys and the mouse, and takes the note of the limit away once the
	// field's text changes.
	void DispatchMessage(BMessage* message, BHandler* handler) override;
	// Ends the application with the window.
	bool QuitRequested() override;

	// Shows the window again after a failed launch, where it was, with the
	// failure said below the field (the word cut short with an ellipsis
	// where the whole would not fit, the verdict always whole) and the line
	// wholly selected in it, shown from its start, for the user to mend or
	// to leave with Escape.
	void ShowFailure(const LaunchFailure& failure);

	// Moves the window next to the Deskbar of the main screen: above one
	// along the bottom, below one along the top, beside or below one in the
	// right top corner. The window must have its final size already.
	void SetPosition();

private:
	// The binding of a key-down or a mouse-down message, or null for any
	// other message.
	static const KeyBinding* BindingOf(const BMessage* message);
	// `where`: a press's point, in the text view's coordinates.
	void RunKeyCommand(KeyCommand command, BPoint where);
	void StepHistory(bool older);
	// The message line below the field, made (and the window grown to
	// hold it) when first needed, and taken away with the window brought
	// back to its height.
	void ShowMessage(const char* text);
	void RemoveMessage();
	BString FittedFailure(const LaunchFailure& failure) const;

	// Part of the view tree, which deletes them with the window; the
	// message view exists while a message shows.
	ExeBox* fRunBox = nullptr;
	BStringView* fMessage = nullptr;
	// The message says that a key was refused at the limit: it goes at the
	// next change of the field's text.
	bool fLimitShown = false;
	CommandHistory fHistory;
};
