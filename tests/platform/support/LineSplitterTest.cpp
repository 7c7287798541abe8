/*
 * Runs a table of texts through LineSplitter and compares the collected lines and the end flag,
 * then checks that a finished splitter gives nothing more.
 */
#include "LineSplitter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(LineSplitter, GivesEachLineWithoutItsNewline)
{
	struct Case {
		std::string text;
		std::vector<std::string> lines;
		bool lastEnded;
	};
	// clang-format off
	const Case cases[] = {
		{"",               {},                   false},
		{"\n",             {""},                 true},
		{"one",            {"one"},              false},
		{"one\n",          {"one"},              true},
		{"one\ntwo",       {"one", "two"},       false},
		{"one\n\ntwo\n",   {"one", "", "two"},   true},
		{"a\r\nb",         {"a\r", "b"},         false},
		{std::string("n\0l\nx", 5), {std::string("n\0l", 3), "x"}, false},
	};
	// clang-format on
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.text));
		LineSplitter splitter(c.text);
		std::vector<std::string> lines;
		// Stays false for the empty text, which yields no line.
		bool ended = false;
		for (std::string_view line; splitter.Next(&line);) {
			lines.emplace_back(line);
			// Overwritten for each line, so the last one decides: "one\ntwo" must finish with
			// false, "one\n" with true.
			ended = splitter.LastEnded();
		}
		EXPECT_EQ(lines, c.lines);
		EXPECT_EQ(ended, c.lastEnded);
		std::string_view after;
		EXPECT_FALSE(splitter.Next(&after)) << "a line after the end";
	}
}

} // namespace
