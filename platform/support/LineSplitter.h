#pragma once

// LineSplitter: the one way the tree takes a text apart into its lines. A
// line ends at a newline (10), which is not part of it; the text's end
// closes a last line that has none, and a text that ends with a newline has
// no empty line after it. The lines are views into the text, which must
// outlive them. A plain value, used on one thread.

#include <string_view>

class LineSplitter {
public:
	explicit LineSplitter(std::string_view text) : fText(text) {}

	// The next line into *line; false when none is left.
	bool Next(std::string_view* line)
	{
		if (fNext >= fText.size())
			return false;
		size_t end = fText.find('\n', fNext);
		fEnded = end != std::string_view::npos;
		if (!fEnded)
			end = fText.size();
		*line = fText.substr(fNext, end - fNext);
		fNext = end + 1;
		return true;
	}

	// Whether the line Next gave last ended with a newline, not with the
	// text's end (a text cut short loses its last line this way).
	bool LastEnded() const { return fEnded; }

private:
	std::string_view fText;
	size_t fNext = 0;
	bool fEnded = false;
};
