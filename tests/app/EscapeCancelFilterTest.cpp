#include "EscapeCancelFilter.h"

#include <atomic>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <tuple>

#include <Handler.h>
#include <InterfaceDefs.h>
#include <Looper.h>
#include <Message.h>
#include <TextView.h>

#include "RunWindowHarness.h"

namespace {

TEST(EscapeCancelFilterTest, IsAskedAboutKeyDownsFromAnySourceOnly)
{
	EscapeCancelFilter filter;
	EXPECT_EQ(filter.MessageDelivery(), B_PROGRAMMED_DELIVERY);
	EXPECT_EQ(filter.MessageSource(), B_ANY_SOURCE);
	EXPECT_FALSE(filter.FiltersAnyCommand());
	EXPECT_EQ(filter.Command(), uint32(B_KEY_DOWN));
	EXPECT_EQ(filter.FilterFunction(), nullptr);
}

TEST(EscapeCancelFilterTest, AnEscapeAimedIntoALooperIsDropped)
{
	struct FilterCase {
		const char* name;
		bool hasRawChar;
		int32 rawChar;
		// Where the message is aimed: a handler of a looper, a handler
		// outside any looper, no handler, or no target argument at all.
		enum { InLooper, Detached, NoHandler, NoTarget } target;
		filter_result result;
	};
	const FilterCase cases[] = {
		{"escape in a looper", true, B_ESCAPE, FilterCase::InLooper, B_SKIP_MESSAGE},
		{"another key", true, 'a', FilterCase::InLooper, B_DISPATCH_MESSAGE},
		{"enter", true, B_ENTER, FilterCase::InLooper, B_DISPATCH_MESSAGE},
		{"no raw_char", false, 0, FilterCase::InLooper, B_DISPATCH_MESSAGE},
		{"handler outside a looper", true, B_ESCAPE, FilterCase::Detached, B_DISPATCH_MESSAGE},
		{"no handler", true, B_ESCAPE, FilterCase::NoHandler, B_DISPATCH_MESSAGE},
		{"no target", true, B_ESCAPE, FilterCase::NoTarget, B_DISPATCH_MESSAGE},
	};
	for (const FilterCase& c : cases) {
		SCOPED_TRACE(c.name);
		// Never run, so the quit request that the filter queues is only
		// dropped with it.
		BLooper looper("escape target");
		BHandler inLooper("in looper");
		looper.AddHandler(&inLooper);
		BHandler detached("detached");
		BHandler* handler = c.target == FilterCase::InLooper ? &inLooper
			: c.target == FilterCase::Detached               ? &detached
															 : nullptr;

		BMessage message(B_KEY_DOWN);
		if (c.hasRawChar)
			message.AddInt32("raw_char", c.rawChar);
		message.AddInt32("modifiers", 0);
		EscapeCancelFilter filter;
		EXPECT_EQ(filter.Filter(&message, c.target == FilterCase::NoTarget ? nullptr : &handler),
			c.result);
		looper.RemoveHandler(&inLooper);
	}
}

// Counts the Escape keys that reach the handler it is added to; the count
// outlives the filter, which the handler deletes with itself.
class EscapeCounter : public BMessageFilter {
public:
	explicit EscapeCounter(std::atomic<int>* count) : BMessageFilter(B_KEY_DOWN), fCount(count) {}

	filter_result Filter(BMessage* message, BHandler**) override
	{
		int32 rawChar = 0;
		if (message->FindInt32("raw_char", &rawChar) == B_OK && rawChar == B_ESCAPE)
			(*fCount)++;
		return B_DISPATCH_MESSAGE;
	}

private:
	std::atomic<int>* fCount;
};

struct EscapeCase {
	const char* name;
	uint32 modifiers;
	bool quits;
};

const EscapeCase kEscapeCases[] = {
	{"Plain", 0, true},
	{"CapsLock", B_CAPS_LOCK, true},
	{"NumLock", B_NUM_LOCK, true},
	{"ScrollLock", B_SCROLL_LOCK, true},
	{"Menu", B_MENU_KEY, true},
	{"AllLocksAndMenu", B_CAPS_LOCK | B_NUM_LOCK | B_SCROLL_LOCK | B_MENU_KEY, true},
	{"Shift", B_SHIFT_KEY | B_LEFT_SHIFT_KEY, false},
	{"Command", B_COMMAND_KEY | B_LEFT_COMMAND_KEY, false},
	{"Control", B_CONTROL_KEY | B_LEFT_CONTROL_KEY, false},
	{"Option", B_OPTION_KEY | B_LEFT_OPTION_KEY, false},
	{"CapsLockAndShift", B_CAPS_LOCK | B_SHIFT_KEY, false},
};

// Which view has the focus when Escape comes.
enum class Focus { Field, Button };

void PrintTo(const EscapeCase& c, std::ostream* out)
{
	*out << c.name;
}

void PrintTo(Focus focus, std::ostream* out)
{
	*out << (focus == Focus::Field ? "InField" : "OnButton");
}

class EscapeTest : public RunWindowHarness,
				   public testing::WithParamInterface<std::tuple<EscapeCase, Focus>> {};

TEST_P(EscapeTest, QuitsUnlessShiftCommandControlOrOptionIsHeld)
{
	const EscapeCase& c = std::get<0>(GetParam());
	const Focus focus = std::get<1>(GetParam());
	Show();
	// A command stands ready, so that running it by mistake would show.
	Type(kProgram);
	// Tab steps through the field's offers, so the button takes the focus
	// as a click would give it.
	if (focus == Focus::Button) {
		fWindow->Lock();
		Button()->MakeFocus(true);
		fWindow->Unlock();
	}
	std::atomic<int> escapes{0};
	{
		fWindow->Lock();
		BView* expected = focus == Focus::Button ? Button() : Field()->TextView();
		EXPECT_EQ(fWindow->CurrentFocus(), expected);
		fWindow->CurrentFocus()->AddFilter(new EscapeCounter(&escapes));
		fWindow->Unlock();
	}

	if (c.quits) {
		RunUntilQuit([&] {
			EXPECT_EQ(fDisplay->PressKey(fId, B_ESCAPE, c.modifiers), B_OK);
		});
		EXPECT_EQ(escapes, 0);
		EXPECT_EQ(fDisplay->CountWindows(), 0);
	} else {
		ASSERT_EQ(fDisplay->PressKey(fId, B_ESCAPE, c.modifiers), B_OK);
		Idle();
		EXPECT_EQ(escapes, 1);
		EXPECT_TRUE(Shown());
		fWindow->Lock();
		EXPECT_STREQ(Field()->Text(), kProgram);
		fWindow->Unlock();
	}
	EXPECT_FALSE(Exists("started"));
}

INSTANTIATE_TEST_SUITE_P(Modifiers, EscapeTest,
	testing::Combine(testing::ValuesIn(kEscapeCases), testing::Values(Focus::Field, Focus::Button)),
	[](const testing::TestParamInfo<std::tuple<EscapeCase, Focus>>& info) {
		return std::string(std::get<0>(info.param).name)
			+ (std::get<1>(info.param) == Focus::Field ? "InField" : "OnButton");
	});

} // namespace
