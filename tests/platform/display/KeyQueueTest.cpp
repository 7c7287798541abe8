#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>

#include "KeyQueue.h"

namespace {

// Plays a script of what the window's keys and the input method do, and
// gives what reached the window: keys decoded as their letters, signals
// as their text. Words of the script:
//   +k     the user types key k (a letter)
//   k=1    the method answers k: taken (1) or handed back (0)
//   'text' the method sends something of its own (a commit)
//   @N     N ms have passed since the start; the queue looks at the time
//   R      the method has answered the reset
std::string Play(const std::string& script)
{
	std::string delivered;
	KeyQueue queue([&](const xcb_key_press_event_t& event) {
		delivered += char(event.detail);
	});
	std::map<char, uint64_t> serials;
	bigtime_t now = 0;
	std::istringstream words(script);
	for (std::string word; words >> word;) {
		if (word[0] == '+') {
			xcb_key_press_event_t event = {};
			event.response_type = XCB_KEY_PRESS;
			event.detail = xcb_keycode_t(word[1]);
			serials[word[1]] = queue.Push(event, now);
		} else if (word.size() == 3 && word[1] == '=') {
			queue.Answer(serials[word[0]], word[2] == '1');
		} else if (word[0] == '\'') {
			const std::string text = word.substr(1, word.size() - 2);
			queue.Signal([&] {
				delivered += text;
			});
		} else if (word[0] == '@') {
			now = std::stoll(word.substr(1)) * 1000;
			queue.Expire(now);
		} else if (word == "R") {
			queue.Recovered();
		} else {
			ADD_FAILURE() << "unknown word " << word;
		}
	}
	return delivered;
}

} // namespace

TEST(KeyQueueTest, WhatReachesTheWindowKeepsTheOrderTyped)
{
	struct Case {
		const char* script;
		const char* delivered;
	};
	const Case kCases[] = {
		// A held-back letter, committed as the next key is answered.
		{"+z z=1 +_ 'z' _=0", "z_"},
		// A commit that comes before the reply of the key that caused it.
		{"+z +_ 'Z' z=1 _=0", "Z_"},
		// Taken keys give only what the method sends.
		{"+a +b a=1 b=1", ""},
		{"+a +b 'X' a=1 'Y' b=1", "XY"},
		// A key answered before an earlier one waits for it.
		{"+a +b b=0 a=0", "ab"},
		{"+a +b +c c=0 b=0 a=0", "abc"},
		{"+a +b b=0 a=1", "b"},
		// What the method sends while a key waits goes first.
		{"+a +b 'X' b=0 'Y' a=1", "XYb"},
		{"+a a=0 +b 'X' b=1 +c c=0", "aXc"},
		// Enter, Tab, Backspace and Escape after a held-back character go
		// to the method first, and come back after its commit.
		{"+z z=1 +E 'z' E=0 +T T=0 +B B=0 +S S=1", "zETB"},
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.script);
		EXPECT_EQ(Play(test.script), test.delivered);
	}
}

TEST(KeyQueueTest, AMethodThatSitsOnAKeyLosesItAfterThePatience)
{
	struct Case {
		const char* script;
		const char* delivered;
	};
	const Case kCases[] = {
		// Within the patience the key still waits for its answer.
		{"+a @50 'X' a=0", "Xa"},
		{"+a @60 +b @90 a=1 @120 'X' b=0", "Xb"},
		// Past it, the key and those behind it are decoded, once: late
		// answers change nothing.
		{"+a @100", "a"},
		{"+a +b @150 a=0 b=0", "ab"},
		{"+a +b b=1 @150", "a"},
		{"+a +b a=1 @150", "b"},
		// Until the method has caught up, what it sends is dropped and
		// new keys are decoded at once, in order.
		{"+a @150 'X' +b +c", "abc"},
		{"+a @150 +b R +c 'Y' c=0", "abYc"},
		{"+a @150 R +b @400 +c @450 b=0 c=0", "abc"},
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.script);
		EXPECT_EQ(Play(test.script), test.delivered);
	}
}

TEST(KeyQueueTest, ItIsDueWhenTheFirstWaitingKeyRunsOutOfPatience)
{
	KeyQueue queue([](const xcb_key_press_event_t&) {});
	EXPECT_EQ(queue.Due(), B_INFINITE_TIMEOUT);
	xcb_key_press_event_t event = {};
	const uint64_t first = queue.Push(event, 1000);
	queue.Push(event, 30000);
	EXPECT_EQ(queue.Due(), 1000 + KeyQueue::kPatience);
	queue.Answer(first, true);
	EXPECT_EQ(queue.Due(), 30000 + KeyQueue::kPatience);
	EXPECT_FALSE(queue.Stalled());
	EXPECT_TRUE(queue.Expire(30000 + KeyQueue::kPatience));
	EXPECT_TRUE(queue.Stalled());
	EXPECT_TRUE(queue.Empty());
	EXPECT_EQ(queue.Push(event, 200000), 0u);
}
