#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Archivable.h"

class BLooper;
class BMessage;
class BMessageFilter;

// BHandler: an object that handles messages in a looper. It belongs to at
// most one looper (AddHandler), is dispatched to on that looper's thread
// with the looper locked, and passes what it does not understand to its
// next handler. It owns the filters added to it. Unless said otherwise its
// members are called with its looper locked (or before it has one).
//
// Scripting: ResolveSpecifier names the handler that a scripting message's
// current specifier leads to; the default knows the handler's own suite
// ("Suites", "InternalName") and otherwise replies that it did not
// understand. MessageReceived answers B_GET_SUPPORTED_SUITES and the
// handler's own properties.
class BHandler : public BArchivable {
public:
	explicit BHandler(const char* name = nullptr);
	// Takes the name from the archive's "_name".
	explicit BHandler(BMessage* archive);
	// Leaves its looper first, so that the looper never dispatches to a
	// deleted handler.
	~BHandler() override;
	BHandler(const BHandler&) = delete;
	BHandler& operator=(const BHandler&) = delete;

	// BArchivable hooks
	status_t Archive(BMessage* into, bool deep = true) const override;

	virtual void MessageReceived(BMessage* message);
	virtual BHandler* ResolveSpecifier(
		BMessage* message, int32 index, BMessage* specifier, int32 what, const char* property);
	// Adds the handler's suite names to "suites" and their property tables,
	// flattened, to "messages"; subclasses add theirs first, then call this.
	virtual status_t GetSupportedSuites(BMessage* data);
	virtual void SetNextHandler(BHandler* handler);

	// Any thread.
	BLooper* Looper() const { return fLooper.load(std::memory_order_acquire); }
	BHandler* NextHandler() const { return fNextHandler; }
	// Null for a handler without a name.
	const char* Name() const { return fName ? fName->c_str() : nullptr; }
	void SetName(const char* name);

	// Locks the looper the handler belongs to and checks that it still
	// does; false (nothing locked) when it has no looper or left it. Any
	// thread, as long as the handler itself is alive.
	bool LockLooper();
	void UnlockLooper();

	// The filters see the messages aimed at this handler, after the
	// looper's common filters, in the order they were added. Null, or a
	// filter installed elsewhere, is ignored.
	void AddFilter(BMessageFilter* filter);
	// Hands the filter back to the caller without deleting it.
	bool RemoveFilter(BMessageFilter* filter);

private:
	friend class BLooper;
	friend class BMessage;
	friend class BMessenger;

	int32 Token() const { return fToken; }
	void ReplyNotUnderstood(BMessage* message);

	std::optional<std::string> fName;
	// Names the handler in messages, for messengers and dispatch; unique in
	// the process and never reused.
	const int32 fToken;
	// Read by other threads (messengers, LockLooper); set with the looper
	// locked.
	std::atomic<BLooper*> fLooper{nullptr};
	BHandler* fNextHandler = nullptr;
	std::vector<std::unique_ptr<BMessageFilter>> fFilters;
};
