/*
 * Turns query text into a tree of nodes and evaluates the tree against attribute values that a
 * callback supplies. Predicate::Parse runs a Parser over the text; ParseChain, ParseUnary and
 * ParseTerm call one another by precedence and pass finished nodes up, a null node meaning failure
 * with the message kept in the parser. ParseTerm also prepares each literal for matching, as
 * wildcard pieces and as an integer, so that evaluation need not read the literal again. Matches
 * then descends the tree recursively, while GetAttributeNames uses a stack of its own.
 */
#include "Predicate.h"

#include <charconv>
#include <unordered_set>
#include <utility>

namespace {

enum class Kind { kTerm, kAnd, kOr, kNot };
enum class Comparison { kEqual, kNotEqual, kLess, kGreater, kLessEqual, kGreaterEqual };

// An integer as the language writes one: an optional minus and digits,
// nothing else, within 64 bits.
bool ParseInteger(const std::string& text, int64* number)
{
	const char* end = text.data() + text.size();
	// from_chars accepts neither a leading space nor a plus, and stops at the first byte it cannot
	// use. "12a" therefore stores 12 but fails, as stop falls short of end: callers must go by the
	// result, not by *number.
	auto [stop, error] = std::from_chars(text.data(), end, *number);
	return !text.empty() && error == std::errc() && stop == end;
}

bool IsNameByte(char c)
{
	// '!', '<', '=' and '>' are not name bytes, so a name ends at its comparison even without a
	// space, as in "a!=1".
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':'
		|| c == '_' || c == '.' || c == '-' || c == '/';
}

bool IsDigit(char c)
{
	return c >= '0' && c <= '9';
}

bool IsSpace(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Whether value matches a pattern given as the pieces between its
// wildcards. Taking each middle piece at its leftmost place is enough with
// '*' as the only wildcard, so this never backtracks.
bool MatchesPattern(const std::string& value, const std::vector<std::string>& pieces)
{
	const std::string& first = pieces.front();
	const std::string& last = pieces.back();
	// Keeps the first and last piece from sharing bytes: "ab*ba" must not match "aba", though that
	// value both starts with "ab" and ends with "ba".
	if (value.size() < first.size() + last.size())
		return false;
	if (value.compare(0, first.size(), first) != 0)
		return false;
	size_t end = value.size() - last.size();
	if (value.compare(end, last.size(), last) != 0)
		return false;
	size_t at = first.size();
	// The middle pieces must fit in order between at and end. For "a*b*c" and "axbxc", at is 1 and
	// end is 4; "b" is found at 2, and at moves to 3. An empty piece, from "**", matches where it
	// stands.
	for (size_t i = 1; i + 1 < pieces.size(); i++) {
		size_t found = value.find(pieces[i], at);
		if (found == std::string::npos || found + pieces[i].size() > end)
			return false;
		at = found + pieces[i].size();
	}
	return true;
}

} // namespace

// One node of the tree. Operators use only children, terms only the fields from attribute on.
struct Predicate::Node {
	Kind kind = Kind::kTerm;
	// Two or more for && and ||, one for !.
	std::vector<std::unique_ptr<Node>> children;

	std::string attribute;
	Comparison comparison = Comparison::kEqual;
	// The literal with its escapes resolved.
	std::string literal;
	// The literal split at its unescaped stars; empty when it has none.
	std::vector<std::string> pieces;
	// Also true for a quoted literal that reads as an integer, so n<"10" orders by number just as
	// n<10 does.
	bool literalIsInteger = false;
	int64 number = 0;

	bool Matches(const Lookup& lookup) const;
	bool TermMatches(const std::string& value) const;
};

// Stops at the first child that settles the result, so lookup is not called for the terms after
// it.
bool Predicate::Node::Matches(const Lookup& lookup) const
{
	switch (kind) {
		case Kind::kAnd:
			for (const std::unique_ptr<Node>& child : children) {
				if (!child->Matches(lookup))
					return false;
			}
			return true;
		case Kind::kOr:
			for (const std::unique_ptr<Node>& child : children) {
				if (child->Matches(lookup))
					return true;
			}
			return false;
		case Kind::kNot:
			// A missing attribute makes the inner term false and so the negation true: !(a=="x")
			// holds for a file without a, whereas a!="x" does not.
			return !children.front()->Matches(lookup);
		case Kind::kTerm:
			break;
	}
	std::string value;
	if (!lookup(attribute, &value))
		return false;
	return TermMatches(value);
}

bool Predicate::Node::TermMatches(const std::string& value) const
{
	if (comparison == Comparison::kEqual || comparison == Comparison::kNotEqual) {
		// Equality compares text even for integers: the value "07" fails ==7, yet passes both <=7
		// and >=7.
		bool equal = pieces.empty() ? value == literal : MatchesPattern(value, pieces);
		return equal == (comparison == Comparison::kEqual);
	}
	int order;
	int64 valueNumber;
	// Both sides must be integers to compare by number. Against the literal 10, the value "9" is
	// then less; as bytes it would be greater.
	if (literalIsInteger && ParseInteger(value, &valueNumber))
		order = valueNumber < number ? -1 : valueNumber > number ? 1 : 0;
	else
		order = value.compare(literal);
	switch (comparison) {
		case Comparison::kLess:
			return order < 0;
		case Comparison::kGreater:
			return order > 0;
		case Comparison::kLessEqual:
			return order <= 0;
		// Only kGreaterEqual gets here, since == and != returned above.
		default:
			return order >= 0;
	}
}

// A recursive descent over the text, one level of C++ recursion per
// parenthesis or negation, bounded by kMaxDepth; chains of && and || are
// read in loops, so their length costs no depth. The first fault ends the
// parse and is the one reported.
class Predicate::Parser {
public:
	explicit Parser(const char* text) : fText(text) {}

	std::unique_ptr<Node> Parse();
	const std::string& Error() const { return fError; }

private:
	std::unique_ptr<Node> ParseChain(Kind kind, int depth);
	std::unique_ptr<Node> ParseUnary(int depth);
	std::unique_ptr<Node> ParseTerm();
	bool ParseString(Node* term);
	bool ParseNumber(Node* term);

	// Looks at each byte on the way, so that looking ahead never reads past the terminating zero.
	char Peek(size_t ahead = 0) const
	{
		for (size_t i = 0; i < ahead; i++) {
			if (fText[fPosition + i] == '\0')
				return '\0';
		}
		return fText[fPosition + ahead];
	}
	void SkipSpace()
	{
		while (IsSpace(Peek()))
			fPosition++;
	}
	bool Take(const char* token);
	std::unique_ptr<Node> Fail(size_t position, const std::string& message);
	std::string Found() const;

	// Borrowed; the text must outlive the parser.
	const char* fText;
	size_t fPosition = 0;
	std::string fError;
};

bool Predicate::Parser::Take(const char* token)
{
	// The position moves only once the whole token has matched, so a failed Take leaves it free
	// for the next attempt.
	size_t length = 0;
	while (token[length] != '\0') {
		if (Peek(length) != token[length])
			return false;
		length++;
	}
	fPosition += length;
	return true;
}

std::unique_ptr<Predicate::Node> Predicate::Parser::Fail(
	size_t position, const std::string& message)
{
	// Keeps the first message, and returns null so that a parse method can report and fail in one
	// statement.
	if (fError.empty())
		fError = "byte " + std::to_string(position) + ": " + message;
	return nullptr;
}

// What stands at the current position, for an error text.
std::string Predicate::Parser::Found() const
{
	char c = Peek();
	if (c == '\0')
		return "the end";
	// The casts matter where char is signed: bytes from 0x80 up would be negative there.
	if ((unsigned char)c < 0x20 || (unsigned char)c >= 0x7F)
		return "a control or non-ASCII byte";
	return std::string("'") + c + "'";
}

std::unique_ptr<Predicate::Node> Predicate::Parser::Parse()
{
	SkipSpace();
	if (Peek() == '\0')
		return Fail(fPosition, "empty predicate");
	std::unique_ptr<Node> root = ParseChain(Kind::kOr, 0);
	if (root == nullptr)
		return nullptr;
	SkipSpace();
	// Text left over after a full expression is a fault: "a==1 b==2" fails at byte 5, and a stray
	// ')' ends here too.
	if (Peek() != '\0')
		return Fail(fPosition, "expected '&&', '||' or the end, found " + Found());
	return root;
}

// A chain of operands joined by kind's operator, or the lone operand:
// && binds tighter than ||, so the operands of an || chain are && chains
// and those of an && chain are unary.
std::unique_ptr<Predicate::Node> Predicate::Parser::ParseChain(Kind kind, int depth)
{
	const char* const op = kind == Kind::kOr ? "||" : "&&";
	// An || chain reads && chains as its operands, so "a==1||b==2&&c==3" becomes an || of a==1 and
	// the && of the other two.
	const auto operand = [&] {
		return kind == Kind::kOr ? ParseChain(Kind::kAnd, depth) : ParseUnary(depth);
	};
	std::unique_ptr<Node> first = operand();
	if (first == nullptr)
		return nullptr;
	SkipSpace();
	// A lone operand is passed up as it is, which is why && and || nodes have at least two
	// children.
	if (!Take(op))
		return first;
	auto node = std::make_unique<Node>();
	node->kind = kind;
	node->children.push_back(std::move(first));
	do {
		std::unique_ptr<Node> next = operand();
		if (next == nullptr)
			return nullptr;
		node->children.push_back(std::move(next));
		SkipSpace();
	} while (Take(op));
	return node;
}

std::unique_ptr<Predicate::Node> Predicate::Parser::ParseUnary(int depth)
{
	SkipSpace();
	char c = Peek();
	if (c != '!' && c != '(')
		return ParseTerm();
	// Tested before the byte is consumed, so the error names the offending '!' or '('. Depth
	// starts at 0, so 64 nested levels pass and the 65th fails. This also bounds the recursion
	// when the tree is matched or destroyed.
	if (depth >= kMaxDepth)
		return Fail(fPosition, "nesting deeper than " + std::to_string(kMaxDepth));
	size_t start = fPosition++;
	if (c == '!') {
		// Takes just the next unary operand: !a==1&&b==2 negates a==1 alone.
		std::unique_ptr<Node> operand = ParseUnary(depth + 1);
		if (operand == nullptr)
			return nullptr;
		auto node = std::make_unique<Node>();
		node->kind = Kind::kNot;
		node->children.push_back(std::move(operand));
		return node;
	}
	std::unique_ptr<Node> inner = ParseChain(Kind::kOr, depth + 1);
	if (inner == nullptr)
		return nullptr;
	SkipSpace();
	if (!Take(")")) {
		return Fail(fPosition,
			"expected ')' to close the '(' at byte " + std::to_string(start) + ", found "
				+ Found());
	}
	// Parentheses leave no node behind; they only shape the tree.
	return inner;
}

std::unique_ptr<Predicate::Node> Predicate::Parser::ParseTerm()
{
	size_t start = fPosition;
	while (IsNameByte(Peek()))
		fPosition++;
	if (fPosition == start)
		return Fail(fPosition, "expected an attribute name, '(' or '!', found " + Found());
	auto term = std::make_unique<Node>();
	term->attribute.assign(fText + start, fPosition - start);

	SkipSpace();
	// "<=" and ">=" must be tried before "<" and ">", or the shorter token would match and leave
	// '=' where the literal should start.
	if (Take("=="))
		term->comparison = Comparison::kEqual;
	else if (Take("!="))
		term->comparison = Comparison::kNotEqual;
	else if (Take("<="))
		term->comparison = Comparison::kLessEqual;
	else if (Take(">="))
		term->comparison = Comparison::kGreaterEqual;
	else if (Take("<"))
		term->comparison = Comparison::kLess;
	else if (Take(">"))
		term->comparison = Comparison::kGreater;
	else
		return Fail(fPosition, "expected a comparison after the name, found " + Found());

	SkipSpace();
	char c = Peek();
	bool parsed;
	if (c == '"')
		parsed = ParseString(term.get());
	else if (IsDigit(c) || (c == '-' && IsDigit(Peek(1))))
		parsed = ParseNumber(term.get());
	else
		return Fail(fPosition, "expected a quoted string or a number, found " + Found());
	if (!parsed)
		return nullptr;
	// Failure here is no error: a literal that is not an integer is simply ordered as bytes.
	term->literalIsInteger = ParseInteger(term->literal, &term->number);
	return term;
}

bool Predicate::Parser::ParseString(Node* term)
{
	// Remembers the opening quote, where an unclosed string is reported.
	size_t start = fPosition++;
	std::string piece;
	bool wildcard = false;
	for (;;) {
		char c = Peek();
		if (c == '\0') {
			Fail(start, "string not closed");
			return false;
		}
		fPosition++;
		if (c == '"')
			break;
		if (c == '*') {
			// The literal keeps the star, for the orderings.
			term->literal += c;
			// A star closes the current piece, while an escaped one joins it as an ordinary byte.
			// "ap*c\*" gives the literal ap*c* and the pieces "ap" and "c*".
			term->pieces.push_back(piece);
			piece.clear();
			wildcard = true;
			continue;
		}
		if (c == '\\') {
			c = Peek();
			if (c == '\0') {
				Fail(fPosition - 1, "backslash at the end of the predicate");
				return false;
			}
			if (c != '"' && c != '\\' && c != '*') {
				Fail(fPosition - 1, "unknown escape; only \\\", \\\\ and \\* are known");
				return false;
			}
			fPosition++;
		}
		term->literal += c;
		piece += c;
	}
	// The last piece is added even when empty: "application*" gives "application" and "". Without
	// a wildcard, pieces stays empty, which TermMatches takes as exact comparison.
	if (wildcard)
		term->pieces.push_back(piece);
	return true;
}

bool Predicate::Parser::ParseNumber(Node* term)
{
	size_t start = fPosition;
	if (Peek() == '-')
		fPosition++;
	while (IsDigit(Peek()))
		fPosition++;
	// Name bytes include '.', '-' and '/', so 1.5 and 1-2 are refused here along with 12abc.
	if (IsNameByte(Peek())) {
		Fail(start, "a number must not run into a name");
		return false;
	}
	term->literal.assign(fText + start, fPosition - start);
	int64 number;
	// The text is known to be digits with an optional minus, so only the range can fail:
	// 9223372036854775807 passes and 9223372036854775808 does not. The value is dropped; ParseTerm
	// converts the literal again to store it.
	if (!ParseInteger(term->literal, &number)) {
		Fail(start, "number out of range");
		return false;
	}
	return true;
}

Predicate::Predicate(std::unique_ptr<Node> root) : fRoot(std::move(root)) {}

// Defined here because destroying fRoot needs the complete Node, which the header only declares.
Predicate::~Predicate() = default;

status_t Predicate::Parse(const char* text, std::unique_ptr<Predicate>* result, std::string* error)
{
	// Emptied first, so that no earlier predicate survives a failed parse.
	if (result != nullptr)
		result->reset();
	if (text == nullptr || result == nullptr) {
		if (error != nullptr)
			*error = text == nullptr ? "byte 0: no predicate" : "no place for the result";
		return B_BAD_VALUE;
	}
	Parser parser(text);
	std::unique_ptr<Node> root = parser.Parse();
	if (root == nullptr) {
		if (error != nullptr)
			*error = parser.Error();
		return B_BAD_VALUE;
	}
	if (error != nullptr)
		error->clear();
	// The constructor is private, so std::make_unique could not call it.
	result->reset(new Predicate(std::move(root)));
	return B_OK;
}

bool Predicate::Matches(const Lookup& lookup) const
{
	// Calling an empty std::function would throw.
	if (!lookup)
		return false;
	return fRoot->Matches(lookup);
}

void Predicate::GetAttributeNames(std::vector<std::string>* names) const
{
	if (names == nullptr)
		return;
	names->clear();
	// A set, so that a predicate of many names costs no time per pair.
	std::unordered_set<std::string> known;
	// The pointers are borrowed from the tree, which fRoot keeps alive throughout the walk.
	std::vector<const Node*> pending = {fRoot.get()};
	while (!pending.empty()) {
		const Node* node = pending.back();
		pending.pop_back();
		if (node->kind != Kind::kTerm) {
			// Reversed onto the stack, so that they come off in order.
			for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
				pending.push_back(child->get());
			continue;
		}
		// insert reports true only for a name not seen before, so repeated mentions are dropped
		// and the first keeps its place.
		if (known.insert(node->attribute).second)
			names->push_back(node->attribute);
	}
}
