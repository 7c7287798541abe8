#pragma once

// BButton: a push button. A click (press and release inside) or, while it
// has the focus, Space or Enter invokes it. The window's default button,
// which Enter invokes wherever the focus is (unless on another button),
// is drawn with a thicker frame. Lives on its window's thread.

#include "Control.h"

class BButton : public BControl {
public:
	BButton(BRect frame, const char* name, const char* label, BMessage* message,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	explicit BButton(BMessage* archive);
	~BButton() override;

	// BArchivable hooks
	static BArchivable* Instantiate(BMessage* archive);
	status_t Archive(BMessage* into, bool deep = true) const override;

	// BView hooks
	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void MouseDown(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit) override;
	void MouseUp(BPoint where) override;
	// At least 75 x 24 at the plain font; wider for a long label.
	void GetPreferredSize(float* width, float* height) override;

	// Makes the button its window's default button, or stops it being one.
	// Before the button is attached, it becomes the default when attached.
	virtual void MakeDefault(bool isDefault);
	bool IsDefault() const;

private:
	bool fWantsDefault = false;
	bool fTracking = false;
	bool fPressed = false;
};
