#pragma once

// BTextControl: a label and a one-line text field beside it. The editable
// text lives in a child BTextView named "_input_", which holds the focus
// and so receives the keys (a control's key filter recognises it by that
// name); the control draws the label and the field's sunken frame, with a
// focus ring while the field has the focus. The divider is the x where the
// field begins. Lives on its window's thread; owns its text view and its
// message.

#include "Control.h"

class BTextView;

class BTextControl : public BControl {
public:
	// A navigable control passes that to its text view, which is where Tab
	// lands.
	BTextControl(BRect frame, const char* name, const char* label, const char* text,
		BMessage* message, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	// Takes "_text" and "_divider" from the archive, besides what a control
	// takes.
	explicit BTextControl(BMessage* archive);
	~BTextControl() override;

	// BArchivable hooks
	static BArchivable* Instantiate(BMessage* archive);
	// Adds "_text", "_divider" and the class name to what a control adds.
	status_t Archive(BMessage* into, bool deep = true) const override;

	// BView hooks
	void AttachedToWindow() override;
	void DetachedFromWindow() override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	// Focuses the text view.
	void MakeFocus(bool focus = true) override;
	// The height of one line of the font inside the field's frame; at
	// least as wide as it is.
	void GetPreferredSize(float* width, float* height) override;

	virtual void SetText(const char* text);
	const char* Text() const;
	BTextView* TextView() const { return fTextView; }

	virtual void SetDivider(float position);
	float Divider() const { return fDivider; }

private:
	void InitTextView(const char* text, bool navigable);
	void LayoutTextView();

	BTextView* fTextView = nullptr;
	float fDivider = 0;
};
