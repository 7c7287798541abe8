#pragma once

// AutoTextControl: a labelled one-line text field with a character limit
// and a per-key hook. The hook is an AutoTextControlFilter that the
// control owns and keeps in its window's common filters exactly while it
// is attached, so the window never holds a filter the control deleted; a
// subclass puts its own filter in with SetFilter. Typed characters are
// refused, with the display's bell and M_CHARACTER_LIMIT to the window,
// while the text holds exactly the limit's number of characters (0: no
// limit); a longer text (set, pasted or completed) takes them again, and a
// paste is never refused. Lives on its window's thread like any view.

#include <memory>

#include <TextControl.h>

class AutoTextControlFilter;

enum : uint32 {
	// From the control's filter to its window, queued behind the key it
	// refused at the limit: "limit" (int32), so that the window can say so.
	M_CHARACTER_LIMIT = 'chlm',
};

class AutoTextControl : public BTextControl {
public:
	// Installs a default filter, which invokes the control on every key;
	// no limit.
	AutoTextControl(const BRect& frame, const char* name, const char* label, const char* text,
		BMessage* message, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	// Takes the limit from "_charlimit" (none when missing) and installs a
	// default filter.
	explicit AutoTextControl(BMessage* archive);
	// Takes the filter out of the window first if still attached.
	~AutoTextControl() override;

	// BArchivable hooks
	// Null unless the archive is of an AutoTextControl.
	static BArchivable* Instantiate(BMessage* archive);
	// Adds "_charlimit" and the class name to what a text control adds; the
	// filter is not archived.
	status_t Archive(BMessage* into, bool deep = true) const override;

	// BHandler hooks
	// The limit is advertised but not served: requests go to the control's
	// own resolver.
	BHandler* ResolveSpecifier(BMessage* message, int32 index, BMessage* specifier, int32 form,
		const char* property) override;
	// Adds "suite/vnd.ZELKOR-autotextcontrol" and its table of the
	// "CharacterLimit" property before the base classes' suites.
	status_t GetSupportedSuites(BMessage* data) override;

	// BView hooks
	void AttachedToWindow() override;
	void DetachedFromWindow() override;

	// Takes effect on the next key; never trims the text.
	void SetCharacterLimit(const uint32& limit);
	uint32 GetCharacterLimit() const { return fCharLimit; }
	// Takes the filter (which may be null) and deletes the one it replaces.
	// On an attached control the caller holds the window's lock.
	void SetFilter(AutoTextControlFilter* filter);
	// The control keeps it.
	AutoTextControlFilter* GetFilter() const { return fFilter.get(); }

private:
	std::unique_ptr<AutoTextControlFilter> fFilter;
	uint32 fCharLimit = 0;
};
