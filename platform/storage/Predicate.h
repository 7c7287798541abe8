#pragma once

// Predicate: a parsed attribute query, as BQuery takes it, for instance
//   ((BEOS:APP_SIG=="application*")&&(BEOS:TYPE=="application/x-vnd.Be-elfexecutable"))
//
// Terms compare an attribute with a quoted string ("...", where * matches
// any run of bytes and \", \\ and \* stand for the characters themselves)
// or with a bare integer, by == != < > <= >=; terms combine with ! over &&
// over || and with parentheses. == and != with an unescaped * match the
// pattern, else compare bytes exactly; the orderings compare as numbers
// when both sides are integers, else as bytes. A term on an attribute the
// file lacks is false.
//
// Made by Parse() and owned by its caller; immutable afterwards, so one
// predicate may be matched from several threads at once.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SupportDefs.h"

class Predicate {
public:
	// Gives true and the attribute's value as text when the file has it.
	typedef std::function<bool(const std::string& name, std::string* value)> Lookup;

	// The deepest nesting of parentheses and negations that Parse accepts.
	static constexpr int kMaxDepth = 64;

	~Predicate();
	Predicate(const Predicate&) = delete;
	Predicate& operator=(const Predicate&) = delete;

	// B_OK and the predicate in *result, or B_BAD_VALUE for a malformed
	// (or null) text, with *error (when given) naming the byte offset,
	// counted from 0, where the fault lies.
	static status_t Parse(const char* text, std::unique_ptr<Predicate>* result, std::string* error);

	// Whether a file whose attributes lookup gives satisfies the predicate.
	bool Matches(const Lookup& lookup) const;
	// Each attribute the predicate tests, once, in order of first mention.
	void GetAttributeNames(std::vector<std::string>* names) const;

private:
	struct Node;
	class Parser;

	explicit Predicate(std::unique_ptr<Node> root);

	std::unique_ptr<Node> fRoot;
};
