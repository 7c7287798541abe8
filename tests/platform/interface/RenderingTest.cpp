/*
 * Opens windows on a test display, reads their pixels back and checks what the controls have
 * drawn. A test changes a view under the window's lock, lets the lock go, waits with Idle until
 * the window has painted, and only then takes a new snapshot. Text and carets are judged by
 * counting dark, light and matching pixels in an area, not by exact glyph shapes. One test
 * measures string widths on a view that belongs to no window.
 */
#include "Window.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Button.h"
#include "Message.h"
#include "StringView.h"
#include "TextControl.h"
#include "TextView.h"
#include "WaitFor.h"
#include "WindowHarness.h"

namespace {

uint32 Pixel(rgb_color color)
{
	return make_pixel(color.red, color.green, color.blue);
}

// The sum of the three channels, from 0 to 765. Limits are therefore written as 3 times a
// channel's average, such as 3 * 100.
int32 Brightness(uint32 pixel)
{
	return int32((pixel >> 16) & 0xFF) + int32((pixel >> 8) & 0xFF) + int32(pixel & 0xFF);
}

// The run window's layout: a panel, a labelled field and a default button.
class RenderingTest : public WindowHarness {
protected:
	// The order matters: the button gets its size from its font, the field is fitted to the
	// button, and the window is then closed around both.
	void SetUp() override
	{
		BWindow* window = new BWindow(BRect(100, 100, 400, 300), "dialog", B_TITLED_WINDOW,
			B_ASYNCHRONOUS_CONTROLS | B_NOT_V_RESIZABLE);
		BView* top = new BView(window->Bounds(), "top", B_FOLLOW_ALL, B_WILL_DRAW);
		top->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
		window->AddChild(top);

		fButton = new BButton(BRect(0, 0, 1, 1), "okbutton", "OK", new BMessage('rncm'),
			B_FOLLOW_TOP | B_FOLLOW_RIGHT);
		top->AddChild(fButton);
		fButton->ResizeToPreferred();
		// With a button 75 wide in a window 300 wide, its left edge comes to 300 - 75 - 10 = 215.
		fButton->MoveTo(window->Bounds().right - fButton->Bounds().Width() - 10, 10);
		fButton->MakeDefault(true);

		fOther = new BButton(BRect(10, 50, 85, 74), "other", "Other", nullptr);
		top->AddChild(fOther);

		fField = new BTextControl(BRect(10, 10, 11, 11), "runbox", "Command:", nullptr,
			new BMessage('cmch'), B_FOLLOW_TOP | B_FOLLOW_RIGHT);
		fField->SetDivider(fField->StringWidth("Command:") + 5);
		top->AddChild(fField);
		fField->ResizeToPreferred();
		// From x = 10 the width 215 - 20 = 195 puts the right edge at 205, ten short of the
		// button.
		fField->ResizeTo(fButton->Frame().left - 20, fField->Bounds().Height());
		// The button's right edge is 290, so the width stays 300 and the views that follow the
		// right edge do not move. Only the height shrinks.
		window->ResizeTo(fButton->Frame().right + 10, 90);
		fField->SetText("hello world");
		fField->TextView()->Select(0, 5);
		fField->MakeFocus(true);
		Open(window);
	}

	PixelBuffer Pixels()
	{
		PixelBuffer pixels;
		EXPECT_EQ(fDisplay.GetPixels(fId, &pixels), B_OK);
		return pixels;
	}

	// The window rectangle of the text between two offsets, one line high.
	BRect TextArea(int32 start, int32 end)
	{
		WindowLock lock(fWindow);
		BTextView* text = fField->TextView();
		font_height height;
		text->GetFontHeight(&height);
		const BPoint left = text->ConvertToWindow(text->PointAt(start));
		const BPoint right = text->ConvertToWindow(text->PointAt(end));
		// Both edges of a BRect are inside it, so one is taken off the right and the bottom. When
		// start equals end the rectangle is empty, which is why the caret checks use its left edge
		// alone.
		return BRect(
			left.x, left.y, right.x - 1, left.y + std::ceil(height.ascent + height.descent) - 1);
	}

	BButton* fButton = nullptr;
	BButton* fOther = nullptr;
	BTextControl* fField = nullptr;
};

// The counts overlap: a white pixel on white paper is both matching and light.
struct Census {
	int32 total = 0;
	int32 matching = 0;
	int32 dark = 0;
	int32 light = 0;
};

// Counts every pixel from edge to edge, both included. Callers interested only in dark or light
// pixels pass 0 as the wanted colour and ignore `matching`.
Census Count(const PixelBuffer& pixels, BRect area, uint32 wanted)
{
	Census census;
	for (int32 y = int32(area.top); y <= int32(area.bottom); y++) {
		for (int32 x = int32(area.left); x <= int32(area.right); x++) {
			const uint32 pixel = pixels.Pixel(x, y);
			census.total++;
			census.matching += pixel == wanted ? 1 : 0;
			census.dark += Brightness(pixel) < 3 * 100 ? 1 : 0;
			census.light += Brightness(pixel) > 3 * 235 ? 1 : 0;
		}
	}
	return census;
}

} // namespace

TEST_F(RenderingTest, ButtonIsSizedFromTheFont)
{
	WindowLock lock(fWindow);
	EXPECT_EQ(fButton->Bounds(), BRect(0, 0, 75, 24));
	EXPECT_EQ(fButton->Frame(), BRect(215, 10, 290, 34));
	EXPECT_EQ(fWindow->Bounds().Width(), 300);
	EXPECT_EQ(fField->Frame().right, 205);

	float width = 0;
	float height = 0;
	fButton->SetLabel("A much longer label than OK");
	fButton->GetPreferredSize(&width, &height);
	// The longer label must widen the button by more than 60, while the height stays that of one
	// line.
	EXPECT_GT(width, 75 + 60);
	EXPECT_EQ(height, 24);
}

TEST_F(RenderingTest, SelectedTextIsWhiteOnBlueAndTheRestDarkOnWhite)
{
	const PixelBuffer pixels = Pixels();
	// Bounds().Width() is 300, the distance between the first and last column, so there are 301
	// columns.
	ASSERT_EQ(pixels.Width(), 301);
	EXPECT_EQ(pixels.Pixel(2, 80), Pixel(ui_color(B_PANEL_BACKGROUND_COLOR)));

	const Census selected
		= Count(pixels, TextArea(0, 5), Pixel(ui_color(B_CONTROL_HIGHLIGHT_COLOR)));
	// Background has to fill more than half of the area, which leaves room for the glyphs whatever
	// their shapes.
	EXPECT_GT(selected.matching, selected.total / 2);
	EXPECT_GT(selected.light, 10);
	EXPECT_EQ(selected.dark, 0);

	const Census rest
		= Count(pixels, TextArea(5, 11), Pixel(ui_color(B_DOCUMENT_BACKGROUND_COLOR)));
	EXPECT_GT(rest.matching, rest.total / 2);
	EXPECT_GT(rest.dark, 10);
}

TEST_F(RenderingTest, FocusRingAndCaretShowWhereTheKeysGo)
{
	const uint32 ring = Pixel(ui_color(B_KEYBOARD_NAVIGATION_COLOR));
	BRect field;
	{
		WindowLock lock(fWindow);
		field = fField->Frame();
		// The ring surrounds only the part right of the divider, not the label.
		field.left += fField->Divider();
	}
	const float middle = std::floor((field.top + field.bottom) / 2);
	EXPECT_EQ(Pixels().Pixel(int32(field.left), int32(middle)), ring);
	EXPECT_EQ(Pixels().Pixel(int32(field.right), int32(middle)), ring);

	// A caret alone, then the focus elsewhere: the ring and caret go.
	{
		WindowLock lock(fWindow);
		fField->TextView()->Select(3, 3);
	}
	Idle();
	const BRect caret = TextArea(3, 3);
	const Census atCaret
		= Count(Pixels(), BRect(caret.left, caret.top, caret.left, caret.bottom), 0);
	// A caret is dark over the whole height of the line, so every pixel of its column has to
	// count.
	EXPECT_EQ(atCaret.dark, atCaret.total);

	{
		WindowLock lock(fWindow);
		fOther->MakeFocus(true);
	}
	Idle();
	const PixelBuffer unfocused = Pixels();
	EXPECT_EQ(
		unfocused.Pixel(int32(field.left), int32(middle)), Pixel(ui_color(B_CONTROL_BORDER_COLOR)));
	const Census noCaret
		= Count(unfocused, BRect(caret.left, caret.top, caret.left, caret.bottom), 0);
	// A glyph may still darken part of the column, so the check is only that it is no longer dark
	// throughout.
	EXPECT_LT(noCaret.dark, noCaret.total);
}

TEST_F(RenderingTest, DefaultButtonHasTheThickerFrame)
{
	const PixelBuffer pixels = Pixels();
	const uint32 panel = Pixel(ui_color(B_PANEL_BACKGROUND_COLOR));
	BRect ok;
	BRect other;
	{
		WindowLock lock(fWindow);
		ok = fButton->Frame();
		other = fOther->Frame();
	}
	const int32 okMiddle = int32((ok.top + ok.bottom) / 2);
	const int32 otherMiddle = int32((other.top + other.bottom) / 2);
	// Two frame lines on the default button, one on the other.
	EXPECT_NE(pixels.Pixel(int32(ok.left), okMiddle), panel);
	EXPECT_NE(pixels.Pixel(int32(ok.left) + 1, okMiddle), panel);
	// An ordinary button leaves its outermost column in the panel's colour and draws its line one
	// pixel further in. The default button uses both columns.
	EXPECT_EQ(pixels.Pixel(int32(other.left), otherMiddle), panel);
	EXPECT_NE(pixels.Pixel(int32(other.left) + 1, otherMiddle), panel);
	EXPECT_LT(Brightness(pixels.Pixel(int32(ok.left), okMiddle)),
		Brightness(pixels.Pixel(int32(other.left) + 1, otherMiddle)));
	// The label is drawn in the middle.
	const Census label = Count(pixels, ok.InsetByCopy(20, 5), 0);
	EXPECT_GT(label.dark, 5);

	{
		WindowLock lock(fWindow);
		fButton->MakeDefault(false);
	}
	Idle();
	// The extra line has to be painted over with the panel's colour once the button is no longer
	// the default.
	EXPECT_EQ(Pixels().Pixel(int32(ok.left), okMiddle), panel);
}

TEST(StringWidthTest, GrowsWithTheText)
{
	BView view(BRect(0, 0, 10, 10), "view", B_FOLLOW_NONE, 0);
	const char* texts[] = {"", "l", "ls", "ls -l", "ls -l /boot/home"};
	// Starts below zero so that the empty string, of width 0, passes the same comparison as the
	// others.
	float previous = -1;
	for (const char* text : texts) {
		SCOPED_TRACE(text);
		const float width = view.StringWidth(text);
		EXPECT_GT(width, previous);
		previous = width;
	}
	EXPECT_EQ(view.StringWidth(""), 0);
	EXPECT_GT(be_bold_font->StringWidth("Command:"), be_plain_font->StringWidth("Command:"));
	BFont large;
	large.SetSize(24);
	EXPECT_GT(large.StringWidth("Command:"), 1.5f * be_plain_font->StringWidth("Command:"));
}

TEST_F(RenderingTest, AResizedWindowIsPaintedWholeAtItsNewSize)
{
	const uint32 panel = Pixel(ui_color(B_PANEL_BACKGROUND_COLOR));
	// Wider by the user: the button moves with the right edge, and what
	// was beyond the old edge is painted like the rest.
	ASSERT_EQ(fDisplay.UserResize(fId, 361, 91), B_OK);
	Idle();
	PixelBuffer pixels = Pixels();
	ASSERT_EQ(pixels.Width(), 361);
	ASSERT_EQ(pixels.Height(), 91);
	EXPECT_EQ(pixels.Pixel(360, 80), panel);
	EXPECT_EQ(pixels.Pixel(300, 5), panel);
	// The right edge moved by 60, so the button now spans 275 to 350 and x = 340 lies within it.
	EXPECT_NE(pixels.Pixel(340, 22), panel) << "the button is drawn at its new place";

	// Narrower by the program.
	{
		WindowLock lock(fWindow);
		fWindow->ResizeTo(250, 90);
	}
	Idle();
	pixels = Pixels();
	ASSERT_EQ(pixels.Width(), 251);
	EXPECT_EQ(pixels.Pixel(250, 80), panel);
	// From 360 to 250 the button moves back by 110, to between 165 and 240.
	EXPECT_NE(pixels.Pixel(230, 22), panel) << "the button follows the right edge";
}

namespace {

// A line of text on a panel: drawn inside its frame only, in its high
// colour, and gone when its text is emptied.
class StringViewTest : public WindowHarness {
protected:
	void SetUp() override
	{
		BWindow* window = new BWindow(BRect(100, 100, 300, 140), "strings", B_TITLED_WINDOW, 0);
		BView* top = new BView(window->Bounds(), "top", B_FOLLOW_ALL, B_WILL_DRAW);
		top->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
		window->AddChild(top);
		// The frame given here is a placeholder; ResizeToPreferred below fits it to the text.
		fString = new BStringView(BRect(10, 10, 11, 11), "message", "\"xtrem\" was not found");
		fString->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
		top->AddChild(fString);
		fString->ResizeToPreferred();
		Open(window);
	}

	int32 DarkPixels(BRect area)
	{
		PixelBuffer pixels;
		EXPECT_EQ(fDisplay.GetPixels(fId, &pixels), B_OK);
		return Count(pixels, area, 0).dark;
	}

	BStringView* fString = nullptr;
};

TEST_F(StringViewTest, DrawsItsTextInsideItsFrameUntilEmptied)
{
	BRect frame;
	{
		WindowLock lock(fWindow);
		frame = fString->Frame();
		float width = 0;
		float height = 0;
		fString->GetPreferredSize(&width, &height);
		// Text widths can be fractions, so the preferred width is rounded up to hold the last
		// glyph.
		EXPECT_EQ(width, std::ceil(fString->StringWidth("\"xtrem\" was not found")));
		EXPECT_GT(height, 8);
		EXPECT_EQ(frame, BRect(10, 10, 10 + width, 10 + height));
	}
	EXPECT_GT(DarkPixels(frame), 20);
	// The two areas, right of the frame and below it, catch text that runs out of its view.
	EXPECT_EQ(DarkPixels(BRect(frame.right + 1, 0, 200, 40)), 0);
	EXPECT_EQ(DarkPixels(BRect(0, frame.bottom + 1, 200, 40)), 0);

	{
		WindowLock lock(fWindow);
		// A null text is stored as an empty string, so Text() can still be compared afterwards.
		fString->SetText(nullptr);
		EXPECT_STREQ(fString->Text(), "");
	}
	Idle();
	EXPECT_EQ(DarkPixels(frame), 0);
}

} // namespace

// The field of a window that has lost the focus: no focus ring, no caret,
// the selection grey; all back as they were once the focus returns.
TEST_F(RenderingTest, AnInactiveWindowShowsNeitherFocusRingNorCaret)
{
	BPoint caret;
	BPoint ring;
	{
		WindowLock lock(fWindow);
		fField->TextView()->Select(5, 5);
		caret = fField->TextView()->ConvertToWindow(fField->TextView()->PointAt(5));
		// Four pixels down from the top of the line, to sample the caret's body and not its end.
		caret.y += 4;
		ring = fField->ConvertToWindow(BPoint(fField->Divider(), 8));
	}
	Idle();
	const PixelBuffer active = Pixels();
	const uint32 ringColour = Pixel(ui_color(B_KEYBOARD_NAVIGATION_COLOR));
	const uint32 paper = Pixel(ui_color(B_DOCUMENT_BACKGROUND_COLOR));
	// Ring and caret must be there to begin with, or finding them absent later would prove
	// nothing.
	ASSERT_EQ(active.Pixel(int32(ring.x), int32(ring.y)), ringColour);
	ASSERT_LT(Brightness(active.Pixel(int32(caret.x), int32(caret.y))), 3 * 100);

	ASSERT_EQ(fDisplay.Activate(fId, false), B_OK);
	Idle();
	const PixelBuffer inactive = Pixels();
	{
		WindowLock lock(fWindow);
		EXPECT_FALSE(fWindow->IsActive());
		EXPECT_FALSE(fField->TextView()->IsCaretBlinking());
	}
	EXPECT_NE(inactive.Pixel(int32(ring.x), int32(ring.y)), ringColour);
	EXPECT_EQ(inactive.Pixel(int32(caret.x), int32(caret.y)), paper);

	ASSERT_EQ(fDisplay.Activate(fId, true), B_OK);
	Idle();
	const PixelBuffer again = Pixels();
	EXPECT_EQ(again.Pixel(int32(ring.x), int32(ring.y)), ringColour);
	// Summed over the whole window, so that a widespread difference gives one failure and not one
	// for each pixel.
	int32 differences = 0;
	for (int32 y = 0; y < active.Height(); y++) {
		for (int32 x = 0; x < active.Width(); x++)
			differences += active.Pixel(x, y) != again.Pixel(x, y) ? 1 : 0;
	}
	EXPECT_EQ(differences, 0);
}

// With a blink of a few milliseconds: the caret goes off and on while the
// window is active, rests shown after its blinks with no key, and a key or
// the focus coming back starts it again. Each wait is for the window to
// be idle, so the blinks have time to come.
TEST_F(RenderingTest, TheCaretBlinksAndThenRestsShown)
{
	fDisplay.SetCaretBlinkInterval(5000);
	BPoint caret;
	{
		WindowLock lock(fWindow);
		fField->TextView()->Select(5, 5);
		caret = fField->TextView()->ConvertToWindow(fField->TextView()->PointAt(5));
		caret.y += 4;
		EXPECT_TRUE(fField->TextView()->IsCaretBlinking());
	}
	auto caretShown = [&] {
		return Brightness(Pixels().Pixel(int32(caret.x), int32(caret.y))) < 3 * 100;
	};
	auto blinking = [&] {
		WindowLock lock(fWindow);
		return fField->TextView()->IsCaretBlinking();
	};
	bool seenOff = false;
	const bool rested = WaitFor(
		[&] {
			// Asked before looking at the pixels: once the blinking has stopped the wait is over,
			// and the caret's resting state is checked separately below.
			if (!blinking())
				return true;
			Idle();
			// Stays true once a single snapshot has caught the caret off, however many later ones
			// show it.
			seenOff = seenOff || !caretShown();
			return false;
		},
		std::chrono::seconds(5), std::chrono::milliseconds(0));
	EXPECT_TRUE(seenOff) << "the caret never went off";
	ASSERT_TRUE(rested) << "the caret never came to rest";
	Idle();
	EXPECT_TRUE(caretShown());

	// The caret is at rest by now, so blinking after this key can only come from a fresh start.
	ASSERT_EQ(fDisplay.TypeText(fId, "x"), B_OK);
	Idle();
	EXPECT_TRUE(blinking());
	ASSERT_EQ(fDisplay.Activate(fId, false), B_OK);
	Idle();
	EXPECT_FALSE(blinking());
	ASSERT_EQ(fDisplay.Activate(fId, true), B_OK);
	Idle();
	EXPECT_TRUE(blinking());
}

// A line far longer than the field is measured and drawn from where it
// shows: after a paste of a megabyte the field shows the line's end as it
// shows a short line with the same end, and after Home its start as a
// short line with the same start.
TEST_F(RenderingTest, AMegabyteLineShowsLikeTheShortLineWithItsVisibleText)
{
	std::string line;
	// The running length goes into each piece, so stretches of the line differ and text drawn from
	// the wrong place would show.
	while (line.size() < 1000000)
		line += "gjpqy_tool -x " + std::to_string(line.size()) + " ";
	const struct {
		const char* name;
		std::function<void()> go;
		std::string shortLine;
		// Where the caret goes in the short line: at its end, 200, or at its start, to match where
		// the long line's caret was left.
		int32 shortCaret;
	} cases[] = {
		{"the end after the paste", [] {}, line.substr(line.size() - 200), 200},
		{"the start after Home",
			[&] {
				ASSERT_EQ(fDisplay.PressKey(fId, B_HOME), B_OK);
			},
			line.substr(0, 200), 0},
	};
	auto field = [&] {
		// The snapshot is taken before the lock, and only the text view's own rectangle is copied
		// from it, so the label and the ring's outer edge play no part.
		const PixelBuffer pixels = Pixels();
		WindowLock lock(fWindow);
		const BRect frame = fField->TextView()->ConvertToWindow(fField->TextView()->Bounds());
		std::vector<uint32> seen;
		for (int32 y = int32(frame.top); y <= int32(frame.bottom); y++) {
			for (int32 x = int32(frame.left); x <= int32(frame.right); x++)
				seen.push_back(pixels.Pixel(x, y));
		}
		return seen;
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		{
			WindowLock lock(fWindow);
			// Emptied first, so the paste makes up the whole content and not an addition to the
			// previous short line.
			fField->SetText("");
		}
		ASSERT_EQ(fDisplay.SetSelectionText(kDisplayClipboard, line), B_OK);
		{
			WindowLock lock(fWindow);
			fField->TextView()->Paste();
		}
		Idle();
		c.go();
		Idle();
		// Kept before the short line replaces the long one in the same field.
		const std::vector<uint32> seen = field();
		{
			WindowLock lock(fWindow);
			// The field must still hold the full megabyte; a paste cut short could otherwise look
			// the same.
			ASSERT_EQ(fField->TextView()->TextLength(), int32(line.size()));
			fField->SetText(c.shortLine.c_str());
			// Caret and scroll position have to match the long line's, or the pictures would
			// differ for that reason alone.
			fField->TextView()->Select(c.shortCaret, c.shortCaret);
		}
		Idle();
		// EXPECT_TRUE keeps a failure from printing the pixel lists.
		EXPECT_TRUE(seen == field());
	}
}
