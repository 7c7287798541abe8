/*
 * Sends scripting requests to a handler inside a running looper and checks what comes back. A
 * request goes through a messenger, the looper walks its specifier stack from the last entry added
 * down to the first, and the handler it ends at replies with a result and an error code.
 * ValueHandler is the end of that path, and ParentLooper puts one hop in front of it. The sending
 * tests need a looper that already runs, because each send waits for its reply. The specifier
 * stack test works on a bare message and needs no looper.
 */
#include "Handler.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LooperTesting.h"
#include "PropertyInfo.h"

namespace {

const char kValueSuite[] = "suite/vnd.test-value";
const char kHandlerSuite[] = "suite/vnd.Be-handler";

// The entry accepts two commands but only the direct specifier form, so "Value" asked for by index
// finds no match. The empty entry ends the table, which is passed to BPropertyInfo without a
// count.
const property_info sValueProperties[] = {
	{"Value", {B_GET_PROPERTY, B_SET_PROPERTY, 0}, {B_DIRECT_SPECIFIER, 0},
		"Gets or sets the value.", 0, {B_INT32_TYPE, 0}, {}, {}},
	{},
};

// A handler with one scripted property, "Value".
class ValueHandler : public BHandler {
public:
	ValueHandler() : BHandler("value handler") {}

	// Returning this claims the request, which then arrives in MessageReceived. Whatever the table
	// does not match goes to BHandler, and that is how "Suites" and "InternalName" still get an
	// answer.
	BHandler* ResolveSpecifier(BMessage* message, int32 index, BMessage* specifier, int32 what,
		const char* property) override
	{
		BPropertyInfo info(sValueProperties);
		if (info.FindMatch(message, index, specifier, what, property) >= 0)
			return this;
		return BHandler::ResolveSpecifier(message, index, specifier, what, property);
	}
	// The handler adds its own suite and table before it calls the base class, so index 0 of both
	// fields is this class and index 1 is BHandler. The suites test reads them by those indexes.
	status_t GetSupportedSuites(BMessage* data) override
	{
		data->AddString("suites", kValueSuite);
		BPropertyInfo info(sValueProperties);
		data->AddFlat("messages", &info);
		return BHandler::GetSupportedSuites(data);
	}
	void MessageReceived(BMessage* message) override
	{
		const char* property = nullptr;
		// The chain stops at a failed specifier read, so the name is compared only after a
		// property was found. Requests for other properties fall through to BHandler.
		if ((message->what == B_GET_PROPERTY || message->what == B_SET_PROPERTY)
			&& message->GetCurrentSpecifier(nullptr, nullptr, nullptr, &property) == B_OK
			&& strcmp(property, "Value") == 0) {
			BMessage reply(B_REPLY);
			status_t status = B_OK;
			if (message->what == B_GET_PROPERTY)
				reply.AddInt32("result", fValue);
			else
				status = message->FindInt32("data", &fValue);
			// A set without usable "data" is still answered with B_REPLY, and the lookup's error
			// travels in this field.
			reply.AddInt32("error", status);
			message->SendReply(&reply);
			return;
		}
		BHandler::MessageReceived(message);
	}

private:
	// The tests that read the value before any set expect this 7.
	int32 fValue = 7;
};

// A looper that leads the "Handler" property, by name, to its one child.
class ParentLooper : public PingLooper {
public:
	ValueHandler child;

	ParentLooper()
	{
		Lock();
		AddHandler(&child);
		Unlock();
	}
	// The child is a member and is destroyed right after this body, before the base looper.
	// Removing it first keeps the looper from holding a handler that is gone.
	~ParentLooper() override { RemoveHandler(&child); }

	// Handles one hop of the path. With "Value" at index 0 and "Handler" at index 1, the looper
	// sees "Handler" first, and the child is then asked about "Value". A wrong name goes on to the
	// base class and ends as a refusal.
	BHandler* ResolveSpecifier(BMessage* message, int32 index, BMessage* specifier, int32 what,
		const char* property) override
	{
		const char* name = nullptr;
		if (strcmp(property, "Handler") == 0 && what == B_NAME_SPECIFIER
			&& specifier->FindString("name", &name) == B_OK && strcmp(name, child.Name()) == 0) {
			// Without the pop, the child would be asked to resolve "Handler" again instead of the
			// specifier below it.
			message->PopSpecifier();
			return &child;
		}
		return PingLooper::ResolveSpecifier(message, index, specifier, what, property);
	}
};

// A null argument leaves its field out altogether, which is how a test gets a specifier with no
// property.
BMessage Specifier(int32 form, const char* property, const char* name = nullptr)
{
	BMessage specifier(form);
	if (property != nullptr)
		specifier.AddString("property", property);
	if (name != nullptr)
		specifier.AddString("name", name);
	return specifier;
}

// Blocks until the reply is there. The check is not a fatal one because those can't be used in a
// function that returns a value; after a failed send the caller gets an empty message and its own
// checks fail.
BMessage Ask(const BMessenger& target, BMessage* request)
{
	BMessage reply;
	EXPECT_EQ(target.SendMessage(request, &reply), B_OK);
	return reply;
}

TEST(ScriptingTest, PropertiesAreAnsweredOrRefused)
{
	struct Case {
		const char* name;
		uint32 command;
		int32 form;
		const char* property;
		uint32 replyWhat;
		// Compared only in rows that read "Value"; elsewhere the 0 is filler.
		int32 result;
	};
	const Case kCases[] = {
		{"get the value", B_GET_PROPERTY, B_DIRECT_SPECIFIER, "Value", B_REPLY, 7},
		{"an unknown property", B_GET_PROPERTY, B_DIRECT_SPECIFIER, "Nope",
			B_MESSAGE_NOT_UNDERSTOOD, 0},
		{"a form the property does not take", B_GET_PROPERTY, B_INDEX_SPECIFIER, "Value",
			B_MESSAGE_NOT_UNDERSTOOD, 0},
		{"the handler's own name", B_GET_PROPERTY, B_DIRECT_SPECIFIER, "InternalName", B_REPLY, 0},
		{"the handler's name is not settable", B_SET_PROPERTY, B_DIRECT_SPECIFIER, "InternalName",
			B_MESSAGE_NOT_UNDERSTOOD, 0},
		{"a specifier without a property", B_GET_PROPERTY, B_DIRECT_SPECIFIER, nullptr,
			B_MESSAGE_NOT_UNDERSTOOD, 0},
	};
	// One looper serves all rows, since the only set request among them is refused and the value
	// stays 7.
	RunningLooper<ParentLooper> looper;
	BMessenger handler(&looper->child);
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		BMessage request(test.command);
		BMessage specifier = Specifier(test.form, test.property);
		request.AddSpecifier(&specifier);
		BMessage reply = Ask(handler, &request);
		ASSERT_EQ(reply.what, test.replyWhat);
		// Starts as a failure so that a missing field can't pass for B_OK.
		int32 error = B_ERROR;
		EXPECT_EQ(reply.FindInt32("error", &error), B_OK);
		if (test.replyWhat == B_MESSAGE_NOT_UNDERSTOOD) {
			EXPECT_EQ(error, B_BAD_SCRIPT_SYNTAX);
			const char* text = nullptr;
			EXPECT_EQ(reply.FindString("message", &text), B_OK);
			continue;
		}
		EXPECT_EQ(error, B_OK);
		// The row with a null property is a refusal and has already left through continue, so
		// strcmp gets a real string here.
		if (strcmp(test.property, "Value") == 0) {
			int32 result = 0;
			EXPECT_EQ(reply.FindInt32("result", &result), B_OK);
			EXPECT_EQ(result, test.result);
		} else {
			const char* result = nullptr;
			EXPECT_EQ(reply.FindString("result", &result), B_OK);
			EXPECT_STREQ(result, "value handler");
		}
	}
}

TEST(ScriptingTest, SetThenGet)
{
	RunningLooper<ParentLooper> looper;
	BMessenger handler(&looper->child);
	BMessage set(B_SET_PROPERTY);
	set.AddSpecifier("Value");
	set.AddInt32("data", 42);
	BMessage reply = Ask(handler, &set);
	int32 error = B_ERROR;
	EXPECT_EQ(reply.FindInt32("error", &error), B_OK);
	EXPECT_EQ(error, B_OK);

	// The reply to the set was awaited, so the new value is in place before this request is sent.
	// 42 differs from the initial 7, which proves that the set took effect.
	BMessage get(B_GET_PROPERTY);
	get.AddSpecifier("Value");
	reply = Ask(handler, &get);
	int32 result = 0;
	EXPECT_EQ(reply.FindInt32("result", &result), B_OK);
	EXPECT_EQ(result, 42);
}

TEST(ScriptingTest, TheLooperFollowsTheSpecifierStackToTheHandler)
{
	struct Case {
		const char* name;
		const char* child;
		uint32 replyWhat;
	};
	const Case kCases[] = {
		{"the child by its name", "value handler", B_REPLY},
		{"a name nobody has", "someone else", B_MESSAGE_NOT_UNDERSTOOD},
	};
	RunningLooper<ParentLooper> looper;
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		BMessage request(B_GET_PROPERTY);
		// The path is added from the inside out: the final property first, then the step that
		// leads to it, because the last one added is resolved first.
		request.AddSpecifier("Value");
		BMessage byName = Specifier(B_NAME_SPECIFIER, "Handler", test.child);
		request.AddSpecifier(&byName);
		BMessage reply = Ask(BMessenger(looper.Get()), &request);
		EXPECT_EQ(reply.what, test.replyWhat);
		int32 result = 0;
		if (test.replyWhat == B_REPLY) {
			EXPECT_EQ(reply.FindInt32("result", &result), B_OK);
			EXPECT_EQ(result, 7);
		}
	}
}

TEST(ScriptingTest, SupportedSuitesListEachClassWithItsProperties)
{
	RunningLooper<ParentLooper> looper;
	BMessenger handler(&looper->child);
	BMessage bySuites(B_GET_PROPERTY);
	bySuites.AddSpecifier("Suites");
	// The dedicated command and the "Suites" property must give the same reply, so both go through
	// the same checks.
	BMessage requests[] = {BMessage(B_GET_SUPPORTED_SUITES), bySuites};
	for (BMessage& request : requests) {
		SCOPED_TRACE(request.what == B_GET_SUPPORTED_SUITES ? "command" : "property");
		BMessage reply = Ask(handler, &request);
		ASSERT_EQ(reply.what, (uint32)B_REPLY);
		const char* suite = nullptr;
		EXPECT_EQ(reply.FindString("suites", 0, &suite), B_OK);
		EXPECT_STREQ(suite, kValueSuite);
		EXPECT_EQ(reply.FindString("suites", 1, &suite), B_OK);
		EXPECT_STREQ(suite, kHandlerSuite);

		BPropertyInfo value;
		ASSERT_EQ(reply.FindFlat("messages", 0, &value), B_OK);
		ASSERT_EQ(value.CountProperties(), 1);
		EXPECT_STREQ(value.Properties()[0].name, "Value");
		BPropertyInfo base;
		ASSERT_EQ(reply.FindFlat("messages", 1, &base), B_OK);
		std::vector<std::string> names;
		for (int32 i = 0; i < base.CountProperties(); i++)
			names.push_back(base.Properties()[i].name);
		EXPECT_EQ(names, (std::vector<std::string>{"Suites", "InternalName"}));
	}
}

TEST(ScriptingTest, PlainMessagesNobodyUnderstandsAreRefusedPlainly)
{
	RunningLooper<ParentLooper> looper;
	BMessage reply = [&] {
		BMessage request('huh?');
		return Ask(BMessenger(&looper->child), &request);
	}();
	// Passed from the child to the looper, which turns it down.
	EXPECT_EQ(reply.what, (uint32)B_MESSAGE_NOT_UNDERSTOOD);
	// A refused scripting request carries an error code; a message without specifiers gets the
	// bare refusal.
	EXPECT_FALSE(reply.HasInt32("error"));
}

TEST(SpecifierStackTest, SpecifiersAreTakenFromTheLastAddedDown)
{
	BMessage message(B_GET_PROPERTY);
	// An arbitrary start value, which shows that the failed call below leaves its output alone.
	int32 index = 99;
	EXPECT_FALSE(message.HasSpecifiers());
	EXPECT_EQ(message.GetCurrentSpecifier(&index), B_BAD_SCRIPT_SYNTAX);
	EXPECT_EQ(index, 99);
	EXPECT_EQ(message.PopSpecifier(), B_BAD_VALUE);

	ASSERT_EQ(message.AddSpecifier("Inner"), B_OK);
	BMessage byName = Specifier(B_NAME_SPECIFIER, "Outer", "x");
	ASSERT_EQ(message.AddSpecifier(&byName), B_OK);
	// The casts pick the overload, as a bare nullptr would fit both. Neither refused call adds an
	// entry: the current index below is 1, for two specifiers.
	EXPECT_EQ(message.AddSpecifier((const char*)nullptr), B_BAD_VALUE);
	EXPECT_EQ(message.AddSpecifier((const BMessage*)nullptr), B_BAD_VALUE);

	BMessage specifier;
	int32 what = 0;
	const char* property = nullptr;
	ASSERT_TRUE(message.HasSpecifiers());
	ASSERT_EQ(message.GetCurrentSpecifier(&index, &specifier, &what, &property), B_OK);
	EXPECT_EQ(index, 1);
	EXPECT_EQ(what, B_NAME_SPECIFIER);
	EXPECT_STREQ(property, "Outer");
	const char* name = nullptr;
	EXPECT_EQ(specifier.FindString("name", &name), B_OK);
	EXPECT_STREQ(name, "x");

	// A copy keeps its place in the stack; the flattened form starts again
	// at the last specifier.
	ASSERT_EQ(message.PopSpecifier(), B_OK);
	// Both specifiers are still stored after the pop; only the position moved. So the copy stands
	// at index 0, while the message read back from flat data stands at index 1 again.
	BMessage copy(message);
	std::vector<char> flat(message.FlattenedSize());
	ASSERT_EQ(message.Flatten(flat.data(), (ssize_t)flat.size()), B_OK);
	BMessage back;
	ASSERT_EQ(back.Unflatten(flat.data(), flat.size()), B_OK);
	ASSERT_EQ(back.GetCurrentSpecifier(&index, nullptr, nullptr, &property), B_OK);
	EXPECT_EQ(index, 1);

	const char* inner = nullptr;
	ASSERT_EQ(copy.GetCurrentSpecifier(&index, nullptr, &what, &inner), B_OK);
	EXPECT_EQ(index, 0);
	EXPECT_EQ(what, B_DIRECT_SPECIFIER);
	EXPECT_STREQ(inner, "Inner");
	ASSERT_EQ(copy.PopSpecifier(), B_OK);
	EXPECT_FALSE(copy.HasSpecifiers());
	// The property stays readable after the pop: it lives in the message.
	EXPECT_STREQ(inner, "Inner");

	// Emptying the message drops its specifiers too, including the one the pop had not reached.
	message.MakeEmpty();
	EXPECT_FALSE(message.HasSpecifiers());
}

} // namespace
