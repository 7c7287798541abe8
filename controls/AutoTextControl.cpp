/*
 * Ties a key filter's registration to the field's time in a window. The constructors run before
 * there is a window, so SetFilter merely stores the filter then; AttachedToWindow registers it and
 * DetachedFromWindow takes it back. On an attached field SetFilter swaps the registration itself.
 * The limit is only stored and archived here; the filter reads it while handling a key.
 */
#include "AutoTextControl.h"

#include <AppDefs.h>
#include <Message.h>
#include <PropertyInfo.h>
#include <TypeConstants.h>
#include <Window.h>

#include "AutoTextControlFilter.h"

namespace {

// The empty last entry ends the table: BPropertyInfo gets no count and reads up to an entry
// without a name.
const property_info sProperties[] = {
	{"CharacterLimit", {B_GET_PROPERTY, 0}, {B_DIRECT_SPECIFIER, 0},
		"Returns the maximum number of characters that the AutoTextControl will allow.", 0,
		{B_INT32_TYPE, 0}, {}, {}},
	{"CharacterLimit", {B_SET_PROPERTY, 0}, {B_DIRECT_SPECIFIER, 0},
		"Sets the maximum number of characters that the AutoTextControl will allow.", 0,
		{B_INT32_TYPE, 0}, {}, {}},
	{},
};

} // namespace

AutoTextControl::AutoTextControl(const BRect& frame, const char* name, const char* label,
	const char* text, BMessage* message, uint32 resizingMode, uint32 flags)
	: BTextControl(frame, name, label, text, message, resizingMode, flags)
{
	SetFilter(new AutoTextControlFilter(this));
}

AutoTextControl::AutoTextControl(BMessage* archive) : BTextControl(archive)
{
	int32 limit = 0;
	if (archive != nullptr && archive->FindInt32("_charlimit", &limit) == B_OK)
		fCharLimit = uint32(limit);
	SetFilter(new AutoTextControlFilter(this));
}

AutoTextControl::~AutoTextControl()
{
	if (fFilter != nullptr && Window() != nullptr)
		Window()->RemoveCommonFilter(fFilter.get());
}

BArchivable* AutoTextControl::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "AutoTextControl"))
		return nullptr;
	return new AutoTextControl(archive);
}

status_t AutoTextControl::Archive(BMessage* into, bool deep) const
{
	status_t status = BTextControl::Archive(into, deep);
	if (status != B_OK)
		return status;
	// The cast is undone on reading, so large limits survive: 4294967295 is stored as -1 and comes
	// back as 4294967295.
	status = into->AddInt32("_charlimit", int32(fCharLimit));
	if (status != B_OK)
		return status;
	return into->AddString("class", "AutoTextControl");
}

BHandler* AutoTextControl::ResolveSpecifier(
	BMessage* message, int32 index, BMessage* specifier, int32 form, const char* property)
{
	// Calls BControl directly, passing over BTextControl's resolver.
	return BControl::ResolveSpecifier(message, index, specifier, form, property);
}

status_t AutoTextControl::GetSupportedSuites(BMessage* data)
{
	if (data == nullptr)
		return B_BAD_VALUE;
	// Only the base's status counts: the suite is added whatever becomes
	// of these two.
	data->AddString("suites", "suite/vnd.ZELKOR-autotextcontrol");
	BPropertyInfo info(sProperties);
	data->AddFlat("messages", &info);
	return BTextControl::GetSupportedSuites(data);
}

void AutoTextControl::AttachedToWindow()
{
	BTextControl::AttachedToWindow();
	if (fFilter != nullptr)
		Window()->AddCommonFilter(fFilter.get());
}

void AutoTextControl::DetachedFromWindow()
{
	// Window() is still needed here. The filter stays in fFilter, so a later attach registers it
	// again.
	if (fFilter != nullptr)
		Window()->RemoveCommonFilter(fFilter.get());
	BTextControl::DetachedFromWindow();
}

void AutoTextControl::SetCharacterLimit(const uint32& limit)
{
	fCharLimit = limit;
}

void AutoTextControl::SetFilter(AutoTextControlFilter* filter)
{
	// Without this return, reset() would delete the very filter it goes on holding.
	if (filter == fFilter.get())
		return;
	// Must precede reset(), which deletes the old filter while the window would still point to it.
	if (fFilter != nullptr && Window() != nullptr)
		Window()->RemoveCommonFilter(fFilter.get());
	fFilter.reset(filter);
	if (fFilter != nullptr && Window() != nullptr)
		Window()->AddCommonFilter(fFilter.get());
}
