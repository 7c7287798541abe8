// Parses arbitrary bytes as a query predicate (up to the first NUL; the
// bytes after it are the value every present attribute has). A refusal
// must name a place inside the text. An accepted predicate must list each
// attribute it looks at, once; and negated around parentheses it must
// match exactly where it did not, unless the negation is what takes it
// past the nesting bound. The same bytes, escaped into one quoted pattern,
// must match the value as a plain backtracking wildcard match says, so the
// parser's unescaping and the matcher's no-backtracking shortcut are both
// checked against another way.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Predicate.h"

namespace {

// '*' matches any run of bytes; everything else matches itself.
bool GlobMatches(const std::string& pattern, const std::string& value)
{
	size_t p = 0;
	size_t v = 0;
	size_t star = std::string::npos;
	size_t resume = 0;
	while (v < value.size()) {
		if (p < pattern.size() && pattern[p] == '*') {
			star = p++;
			resume = v;
		} else if (p < pattern.size() && pattern[p] == value[v]) {
			p++;
			v++;
		} else if (star != std::string::npos) {
			p = star + 1;
			v = ++resume;
		} else {
			return false;
		}
	}
	while (p < pattern.size() && pattern[p] == '*')
		p++;
	return p == pattern.size();
}

std::unique_ptr<Predicate> Parse(const std::string& text)
{
	std::unique_ptr<Predicate> predicate;
	std::string error;
	status_t status = Predicate::Parse(text.c_str(), &predicate, &error);
	if (status == B_OK) {
		if (predicate == nullptr || !error.empty())
			abort();
		return predicate;
	}
	if (status != B_BAD_VALUE || predicate != nullptr || error.compare(0, 5, "byte ") != 0)
		abort();
	if (strtoull(error.c_str() + 5, nullptr, 10) > text.size())
		abort();
	return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string input(reinterpret_cast<const char*>(data), size);
	const size_t nul = input.find('\0');
	const std::string text = input.substr(0, nul);
	const std::string value = nul == std::string::npos ? "" : input.substr(nul + 1);
	// Half the names are missing, so that absent attributes are exercised.
	const Predicate::Lookup lookup = [&value](const std::string& name, std::string* found) {
		if (name[0] % 2 != 0)
			return false;
		*found = value;
		return true;
	};

	if (std::unique_ptr<Predicate> predicate = Parse(text)) {
		std::vector<std::string> names;
		predicate->GetAttributeNames(&names);
		if (names.empty())
			abort();
		std::set<std::string> listed;
		for (const std::string& name : names) {
			if (name.empty() || !listed.insert(name).second)
				abort();
		}
		// The query picks its index by these names, so a match must never
		// look at an attribute they leave out.
		const Predicate::Lookup listedOnly = [&](const std::string& name, std::string* found) {
			if (listed.count(name) == 0)
				abort();
			return lookup(name, found);
		};
		predicate->Matches(listedOnly);
		const std::string negatedText = "!(" + text + ")";
		std::unique_ptr<Predicate> negated;
		std::string error;
		if (Predicate::Parse(negatedText.c_str(), &negated, &error) == B_OK) {
			if (negated->Matches(lookup) == predicate->Matches(lookup))
				abort();
		} else if (error.find("nesting deeper than") == std::string::npos) {
			abort();
		}
	}

	std::string pattern = "a==\"";
	for (char c : text) {
		if (c == '"' || c == '\\')
			pattern += '\\';
		pattern += c;
	}
	pattern += '"';
	std::unique_ptr<Predicate> term = Parse(pattern);
	if (term == nullptr)
		abort();
	const Predicate::Lookup always = [&value](const std::string&, std::string* found) {
		*found = value;
		return true;
	};
	if (term->Matches(always) != GlobMatches(text, value))
		abort();
	return 0;
}
