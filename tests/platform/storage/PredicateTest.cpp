/*
 * Parses attribute predicates and evaluates them against in-memory maps, so no files are involved.
 * Text goes through Predicate::Parse, and the resulting object asks a lookup function for each
 * attribute value it needs. Two tables drive most of the checks, one of matches and one of
 * malformed texts with the byte their error must name. The remaining tests cover null arguments,
 * the nesting bound, very long chains, the listing of names and an empty lookup.
 */
#include "Predicate.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

typedef std::map<std::string, std::string> Attributes;

// The returned function refers to the map and does not copy it, so the map must outlive its use. A
// temporary, as in Matches(LookupIn({})), is fine because it lives until the whole expression
// ends.
Predicate::Lookup LookupIn(const Attributes& attributes)
{
	// Returning false is how a missing attribute differs from an empty one: name=="*" matches an
	// empty value but not an absent one.
	return [&attributes](const std::string& name, std::string* value) {
		auto found = attributes.find(name);
		if (found == attributes.end())
			return false;
		*value = found->second;
		return true;
	};
}

// Failures are recorded without stopping the test, since the fatal ASSERT macros cannot be used in
// a function that returns a value. The result may therefore be null, and callers check it before
// they use it.
std::unique_ptr<Predicate> ParseOrFail(const std::string& text)
{
	std::unique_ptr<Predicate> predicate;
	std::string error;
	EXPECT_EQ(B_OK, Predicate::Parse(text.c_str(), &predicate, &error)) << error;
	EXPECT_TRUE(error.empty()) << error;
	return predicate;
}

const char* kProgramPredicate
	= "((BEOS:APP_SIG==\"application*\")&&(BEOS:TYPE==\"application/x-vnd.Be-elfexecutable\"))";
const char* kExecutable = "application/x-vnd.Be-elfexecutable";

// One row of the table: the predicate must give the stated answer on exactly these attributes.
struct MatchCase {
	const char* predicate;
	Attributes attributes;
	bool matches;
};

// Test names show control characters as escapes, so that each stays on
// one line.
std::string Printable(const std::string& text)
{
	std::string shown;
	for (char c : text) {
		if (c == '\n')
			shown += "\\n";
		else if (c == '\t')
			shown += "\\t";
		else if (c == '\r')
			shown += "\\r";
		else
			shown += c;
	}
	return shown;
}

// googletest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the same namespace as MatchCase. Without it the struct would be shown as raw bytes.
void PrintTo(const MatchCase& c, std::ostream* out)
{
	*out << Printable(c.predicate) << " on {";
	for (const auto& [name, value] : c.attributes)
		*out << ' ' << name << "=\"" << value << '"';
	*out << " }";
}

class PredicateMatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(PredicateMatchTest, Matches)
{
	const MatchCase& c = GetParam();
	std::unique_ptr<Predicate> predicate = ParseOrFail(c.predicate);
	ASSERT_NE(nullptr, predicate);
	EXPECT_EQ(c.matches, predicate->Matches(LookupIn(c.attributes)));
}

// Some rows tell two readings apart. size<5 on "10" is false because 10 is compared as a number,
// although "10" sorts before "5" as text. size>5 on "abc" falls back to bytes, where 'a' (0x61) is
// above '5' (0x35). In an ordering the star is a plain character: "b+" is greater than "b*"
// because 0x2B is above 0x2A. Bytes compare unsigned, so "z" (0x7A) is below 0xC3. In "a*b*c" the
// last piece must end the value, so "abcb" fails.
const MatchCase kMatchCases[] = {
	// The one predicate the program asks.
	{kProgramPredicate,
		{{"BEOS:APP_SIG", "application/x-vnd.zelkor-Ombrel"}, {"BEOS:TYPE", kExecutable}}, true},
	{kProgramPredicate, {{"BEOS:APP_SIG", "application"}, {"BEOS:TYPE", kExecutable}}, true},
	{kProgramPredicate, {{"BEOS:APP_SIG", "Application/x-a"}, {"BEOS:TYPE", kExecutable}}, false},
	{kProgramPredicate, {{"BEOS:APP_SIG", "x-application"}, {"BEOS:TYPE", kExecutable}}, false},
	{kProgramPredicate,
		{{"BEOS:APP_SIG", "application/x-a"}, {"BEOS:TYPE", "application/x-vnd.Be-elfexecutables"}},
		false},
	{kProgramPredicate, {{"BEOS:APP_SIG", "application/x-a"}}, false},
	{kProgramPredicate, {{"BEOS:TYPE", kExecutable}}, false},
	{kProgramPredicate, {}, false},

	// Wildcards match any run of bytes, the empty one too.
	{"name==\"*\"", {{"name", ""}}, true},
	{"name==\"*\"", {}, false},
	{"name==\"a*b*c\"", {{"name", "abc"}}, true},
	{"name==\"a*b*c\"", {{"name", "aXbYc"}}, true},
	{"name==\"a*b*c\"", {{"name", "abbc"}}, true},
	{"name==\"a*b*c\"", {{"name", "acb"}}, false},
	{"name==\"a*b*c\"", {{"name", "abcb"}}, false},
	{"name==\"*ab*ab*\"", {{"name", "xabab"}}, true},
	{"name==\"*ab*ab*\"", {{"name", "aba"}}, false},
	// Nor a middle piece and the suffix.
	{"name==\"a*bc*c\"", {{"name", "abc"}}, false},
	{"name==\"a*bc*c\"", {{"name", "abcc"}}, true},
	// The prefix and the suffix may not share bytes.
	{"name==\"ab*ba\"", {{"name", "aba"}}, false},
	{"name==\"ab*ba\"", {{"name", "abba"}}, true},
	{"name==\"*a*\"",
		{{"name",
			"\xC3\xA9"
			"a\xC3\xA9"}},
		true},
	// Escapes: a star that is the character, a quote, a backslash.
	{"name==\"a\\*b\"", {{"name", "a*b"}}, true},
	{"name==\"a\\*b\"", {{"name", "axb"}}, false},
	{"name==\"a\\*b*\"", {{"name", "a*bc"}}, true},
	{"name==\"a\\*b*\"", {{"name", "axbc"}}, false},
	{"name==\"say \\\"hi\\\"\"", {{"name", "say \"hi\""}}, true},
	{"name==\"C:\\\\dir\"", {{"name", "C:\\dir"}}, true},
	{"name==\"C:\\\\*\"", {{"name", "C:\\dir"}}, true},
	// Without a star, == and != compare bytes exactly.
	{"name==\"abc\"", {{"name", "abc"}}, true},
	{"name==\"abc\"", {{"name", "ABC"}}, false},
	{"name==\"abc\"", {{"name", "abc "}}, false},
	{"name!=\"app*\"", {{"name", "application"}}, false},
	{"name!=\"app*\"", {{"name", "lib"}}, true},
	{"name!=\"abc\"", {{"name", "abc"}}, false},
	// A missing attribute makes every term false, != included.
	{"name!=\"app*\"", {}, false},
	{"name!=\"abc\"", {{"other", "abc"}}, false},

	// Orderings: numbers when both sides are integers, else bytes.
	{"size<10", {{"size", "9"}}, true},
	{"size>9", {{"size", "10"}}, true},
	{"size>=\"10\"", {{"size", "10"}}, true},
	{"size<=-3", {{"size", "-3"}}, true},
	{"size<=-3", {{"size", "-4"}}, true},
	{"size<=-3", {{"size", "0"}}, false},
	{"size>-9223372036854775808", {{"size", "9223372036854775807"}}, true},
	{"size<5", {{"size", "10"}}, false},
	{"size>5", {{"size", "abc"}}, true},
	{"size<\"b\"", {{"size", "a"}}, true},
	{"size<\"b\"", {{"size", "B"}}, true},
	{"size<\"b\"", {{"size", "c"}}, false},
	{"size<\"b\"", {{"size", "b"}}, false},
	{"size<=\"b\"", {{"size", "b"}}, true},
	{"size>\"b*\"", {{"size", "b+"}}, true},
	{"size<\"\xC3\xA9\"", {{"size", "z"}}, true},
	{"size<10", {}, false},
	{"size>=10", {}, false},
	// A number as text is compared as written by == and !=.
	{"size==10", {{"size", "10"}}, true},
	{"size==10", {{"size", "010"}}, false},
	{"size!=10", {{"size", "010"}}, true},

	// Negation, and its binding.
	{"!(a==\"x\")", {}, true},
	{"!(a==\"x\")", {{"a", "x"}}, false},
	{"!a==\"x\"", {}, true},
	{"!!a==\"x\"", {{"a", "x"}}, true},
	{"!a==\"1\"&&b==\"2\"", {{"a", "0"}}, false},
	{"!a==\"1\"&&b==\"2\"", {{"b", "2"}}, true},
	// && binds tighter than ||.
	{"a==\"1\"||b==\"2\"&&c==\"3\"", {{"a", "1"}}, true},
	{"a==\"1\"||b==\"2\"&&c==\"3\"", {{"b", "2"}}, false},
	{"a==\"1\"||b==\"2\"&&c==\"3\"", {{"b", "2"}, {"c", "3"}}, true},
	{"b==\"2\"&&c==\"3\"||a==\"1\"", {{"a", "1"}}, true},
	{"(a==\"1\"||b==\"2\")&&c==\"3\"", {{"a", "1"}}, false},
	{"a==\"1\"&&b==\"2\"&&c==\"3\"", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, true},
	{"a==\"1\"&&b==\"2\"&&c==\"3\"", {{"a", "1"}, {"b", "2"}}, false},
	{"a==\"1\"||b==\"2\"||c==\"3\"", {{"c", "3"}}, true},

	// Whitespace between any tokens, none needed; every name character.
	{" \t( a == \"1\" )\n&&\r! ( b != \"2\" ) ", {{"a", "1"}, {"b", "2"}}, true},
	{"a==\" 1 \"", {{"a", " 1 "}}, true},
	{"x-y.z/w_v:9==\"ok\"", {{"x-y.z/w_v:9", "ok"}}, true},
};

// The precedence rows fail under the wrong grouping. With only a set to 1, a==1||b==2&&c==3 is
// true, but grouped as (a||b)&&c it would be false for want of c. With a set to 0 and b missing,
// !a==1&&b==2 is false, but a negation spanning both terms would make it true.
INSTANTIATE_TEST_SUITE_P(Table, PredicateMatchTest, testing::ValuesIn(kMatchCases));

// The predicate is a std::string and not a literal, since the nesting rows are built by repeating
// a character.
struct MalformedCase {
	std::string predicate;
	size_t position; // the byte the error names
};

// Cut to 40 bytes, because some rows are 100000 characters long.
void PrintTo(const MalformedCase& c, std::ostream* out)
{
	*out << '\'' << Printable(c.predicate.substr(0, 40)) << (c.predicate.size() > 40 ? "..." : "")
		 << "' at byte " << c.position;
}

class PredicateMalformedTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(PredicateMalformedTest, IsRefusedWithThePosition)
{
	const MalformedCase& c = GetParam();
	// Starts out holding a good predicate, so that the null check below proves a refused parse
	// clears the result.
	std::unique_ptr<Predicate> result = ParseOrFail("a==\"left over\"");
	std::string error;
	EXPECT_EQ(B_BAD_VALUE, Predicate::Parse(c.predicate.c_str(), &result, &error));
	EXPECT_EQ(nullptr, result);
	EXPECT_FALSE(error.empty());
	// The colon ends the number, so an expected "byte 1:" does not accept an error at byte 12.
	std::string expected = "byte " + std::to_string(c.position) + ":";
	EXPECT_EQ(expected, error.substr(0, expected.size())) << error;
	// The error text is optional.
	EXPECT_EQ(B_BAD_VALUE, Predicate::Parse(c.predicate.c_str(), &result, nullptr));
}

// Positions count bytes from 0. A text that stops too soon names its end: "(a==\"x\"" is 7 bytes
// long, so 7. An unterminated string names its opening quote, 3 in a=="x, while a bad escape names
// its backslash, 5 in a=="x\n". A malformed number names its first character, so 12b in a==12b
// gives 3. With kMaxDepth + 1 brackets, the first one too many sits at index kMaxDepth.
const MalformedCase kMalformedCases[] = {
	// Empty.
	{"", 0},
	{"   ", 3},
	// Unbalanced parentheses.
	{"(a==\"x\"", 7},
	{"((a==\"x\")", 9},
	{"a==\"x\")", 6},
	{"(a==\"x\"))", 8},
	{"()", 1},
	{")", 0},
	// Missing operands.
	{"a==", 3},
	{"==\"x\"", 0},
	{"a==\"x\"&&", 8},
	{"a==\"x\"||", 8},
	{"&&a==\"x\"", 0},
	{"a==\"x\"&&||b==\"y\"", 8},
	{"!", 1},
	{"a", 1},
	// Comparisons.
	{"a\"x\"", 1},
	{"a=\"x\"", 1},
	{"a===\"x\"", 3},
	{"a=<\"x\"", 1},
	{"a==x", 3},
	{"a==-", 3},
	{"a==12b", 3},
	{"a==99999999999999999999", 3},
	{"a==\"x\"==\"y\"", 6},
	// Strings and escapes.
	{"a==\"x", 3},
	{"a==\"x\\\"", 3},
	{"a==\"x\\", 5},
	{"a==\"x\\n\"", 5},
	// Trailing garbage and lone operators.
	{"a==\"x\" b==\"y\"", 7},
	{"a==\"x\" & b==\"y\"", 7},
	{"a==\"x\" | b==\"y\"", 7},
	{"a==\"x\";", 6},
	{"a==\"x\"\xC3\xA9", 6},
	{"\xC3\xA9==\"x\"", 0},
	// Nesting beyond the bound: the first '(' or '!' too many.
	{std::string(Predicate::kMaxDepth + 1, '(') + "a==\"x\""
			+ std::string(Predicate::kMaxDepth + 1, ')'),
		Predicate::kMaxDepth},
	{std::string(Predicate::kMaxDepth + 1, '!') + "a==\"x\"", Predicate::kMaxDepth},
	{std::string(100000, '('), Predicate::kMaxDepth},
	{std::string(100000, '!'), Predicate::kMaxDepth},
};

// The rows of 100000 brackets or negations also show that the bound takes effect while parsing: a
// parser that recursed for each of them could run out of stack.
INSTANTIATE_TEST_SUITE_P(Table, PredicateMalformedTest, testing::ValuesIn(kMalformedCases));

TEST(PredicateTest, NullArgumentsAreRefused)
{
	std::unique_ptr<Predicate> result;
	std::string error;
	// Null text is reported like a syntax error, with a message and a null result. A null result
	// pointer is refused even though the text below is valid.
	EXPECT_EQ(B_BAD_VALUE, Predicate::Parse(nullptr, &result, &error));
	EXPECT_EQ(nullptr, result);
	EXPECT_FALSE(error.empty());
	EXPECT_EQ(B_BAD_VALUE, Predicate::Parse("a==\"x\"", nullptr, &error));
}

// The counterpart of the malformed rows: exactly kMaxDepth levels must still parse and evaluate,
// one more is refused.
TEST(PredicateTest, NestingUpToTheBound)
{
	const int kDepth = Predicate::kMaxDepth;
	std::unique_ptr<Predicate> parens
		= ParseOrFail(std::string(kDepth, '(') + "a==\"x\"" + std::string(kDepth, ')'));
	ASSERT_NE(nullptr, parens);
	Attributes x = {{"a", "x"}};
	EXPECT_TRUE(parens->Matches(LookupIn(x)));

	// An even number of negations cancels out.
	std::unique_ptr<Predicate> negations = ParseOrFail(std::string(kDepth, '!') + "a==\"x\"");
	ASSERT_NE(nullptr, negations);
	// Both expectations hold only while kMaxDepth is even. An odd bound would leave one negation
	// over and turn them round.
	EXPECT_TRUE(negations->Matches(LookupIn(x)));
	EXPECT_FALSE(negations->Matches(LookupIn({})));
}

// Chains of && or || lie side by side and must not count towards the nesting bound. Parsing,
// matching and destroying the predicate are all exercised here, so a tree that went one level
// deeper per term could exhaust the stack in any of the three.
TEST(PredicateTest, LongChainsCostNoDepth)
{
	const int kTerms = 100000;
	std::string anyOf, allOf;
	Attributes all;
	for (int i = 0; i < kTerms; i++) {
		std::string number = std::to_string(i);
		// Builds n=="0"||n=="1"||... over one attribute, and a0==0&&a1==1&&... over a separate
		// attribute for each term.
		anyOf += (i == 0 ? "" : "||") + std::string("n==\"") + number + "\"";
		allOf += (i == 0 ? "" : "&&") + std::string("a") + number + "==" + number;
		all["a" + number] = number;
	}
	std::unique_ptr<Predicate> any = ParseOrFail(anyOf);
	ASSERT_NE(nullptr, any);
	// Only the last term is true, so the answer cannot be found before the chain's end.
	EXPECT_TRUE(any->Matches(LookupIn({{"n", std::to_string(kTerms - 1)}})));
	EXPECT_FALSE(any->Matches(LookupIn({{"n", "x"}})));

	std::unique_ptr<Predicate> every = ParseOrFail(allOf);
	ASSERT_NE(nullptr, every);
	EXPECT_TRUE(every->Matches(LookupIn(all)));
	// With the last attribute gone, the final term alone turns the result false.
	all.erase("a" + std::to_string(kTerms - 1));
	EXPECT_FALSE(every->Matches(LookupIn(all)));
}

TEST(PredicateTest, GetAttributeNamesListsEachOnceInOrder)
{
	struct Case {
		const char* predicate;
		std::vector<std::string> names;
	};
	// Names come in the order of first mention, not alphabetically, and a repeat adds nothing: b,
	// a, b gives b, a.
	const Case kCases[] = {
		{kProgramPredicate, {"BEOS:APP_SIG", "BEOS:TYPE"}},
		{"b==1||a==1&&!(b==2)", {"b", "a"}},
		{"((z>1))", {"z"}},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.predicate);
		std::unique_ptr<Predicate> predicate = ParseOrFail(c.predicate);
		ASSERT_NE(nullptr, predicate);
		// The old content must be replaced, not added to.
		std::vector<std::string> names = {"stale"};
		predicate->GetAttributeNames(&names);
		EXPECT_EQ(c.names, names);
	}

	// Thousands of names, each mentioned again after all the others.
	const int kNames = 5000;
	std::string text;
	std::vector<std::string> expected;
	// The second round repeats the same names in the same order, so only the first adds to
	// expected. Searching a plain list at each mention would take about 25 million comparisons.
	for (int round = 0; round < 2; round++) {
		for (int i = 0; i < kNames; i++) {
			// 7919 shares no factor with 5000, so the remainders run through all 5000 values once
			// without being sorted: 0, 2919, 838 and so on. The largest product, 4999 * 7919, is
			// about 39.6 million and fits an int.
			std::string name = "n" + std::to_string((i * 7919) % kNames);
			text += (text.empty() ? "" : "||") + name + "==1";
			if (round == 0)
				expected.push_back(name);
		}
	}
	std::unique_ptr<Predicate> predicate = ParseOrFail(text);
	ASSERT_NE(nullptr, predicate);
	std::vector<std::string> names;
	predicate->GetAttributeNames(&names);
	EXPECT_EQ(expected, names);
}

TEST(PredicateTest, EmptyLookupMatchesNothing)
{
	// A negated term is chosen because it would be true if the empty lookup merely counted as
	// "attribute missing".
	std::unique_ptr<Predicate> predicate = ParseOrFail("!(a==\"x\")");
	ASSERT_NE(nullptr, predicate);
	// Calling an empty std::function throws, so Matches has to answer false without calling it.
	EXPECT_FALSE(predicate->Matches(Predicate::Lookup()));
}

} // namespace
