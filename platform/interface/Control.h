#pragma once

// BControl: a view that the user works to give a value or to make it act
// (a button, a text field): a label, a value, an enabled state, and a
// message of its own that Invoke() sends to its target. Without a target
// of its own, the target is the window it is attached to. Lives on its
// window's thread like any view; owns its message (BInvoker).

#include <optional>
#include <string>

#include "Invoker.h"
#include "View.h"

class BControl : public BView, public BInvoker {
public:
	// Takes the message, which may be null.
	BControl(BRect frame, const char* name, const char* label, BMessage* message,
		uint32 resizingMode, uint32 flags);
	// Takes "_label", "_msg", "_val" and "_disable" from the archive,
	// besides what a view takes.
	explicit BControl(BMessage* archive);
	~BControl() override;

	// BArchivable hooks
	status_t Archive(BMessage* into, bool deep = true) const override;

	// BView hooks
	// Takes the parent's view colour, and the window as the target unless
	// a target was set.
	void AttachedToWindow() override;
	void DetachedFromWindow() override;

	virtual void SetLabel(const char* label);
	// Null for a control without a label.
	const char* Label() const { return fLabel ? fLabel->c_str() : nullptr; }
	virtual void SetValue(int32 value);
	int32 Value() const { return fValue; }
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const { return fEnabled; }

private:
	std::optional<std::string> fLabel;
	int32 fValue = 0;
	bool fEnabled = true;
};
