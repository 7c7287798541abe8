#pragma once

// BStringView: a line of text that the user reads and cannot edit, drawn in
// the view's high colour from its left edge, centred vertically; a text
// wider than the view is cut at its right edge. Lives on its window's
// thread like any view; owns its text.

#include <string>

#include "View.h"

class BStringView : public BView {
public:
	BStringView(BRect frame, const char* name, const char* text,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW);
	~BStringView() override;

	// BView hooks
	void Draw(BRect updateRect) override;
	// The text's width and one line of the font.
	void GetPreferredSize(float* width, float* height) override;

	// A null text is the empty one. Redraws the view.
	void SetText(const char* text);
	const char* Text() const { return fText.c_str(); }

private:
	std::string fText;
};
