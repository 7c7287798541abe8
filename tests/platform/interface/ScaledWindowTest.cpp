// The kits at the desktop's scale: a window laid out in units appears at
// the display's pixels, its text rendered at the pixel size, its input and
// its screen read back in units.

#include <algorithm>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "Button.h"
#include "Deskbar.h"
#include "FontFace.h"
#include "HeadlessDisplay.h"
#include "Screen.h"
#include "ScopedEnvironment.h"
#include "StringView.h"
#include "TextControl.h"
#include "TextView.h"
#include "Window.h"
#include "WindowLock.h"

namespace {

DisplayScale Times(float factor)
{
	return DisplayScale::FromDpi(DisplayScale::kReferenceDpi * factor);
}

// Records where the mouse went down, in its own coordinates.
class MouseView : public BView {
public:
	explicit MouseView(BRect frame) : BView(frame, "mouse", B_FOLLOW_NONE, B_WILL_DRAW) {}

	void MouseDown(BPoint where) override
	{
		fDowns++;
		fWhere = where;
	}

	int32 fDowns = 0;
	BPoint fWhere;
};

// The run window's layout, on a display of a given scale: a panel, a
// labelled field, a default button and a line of text.
struct ScaledDialog {
	explicit ScaledDialog(float factor) : display(Times(factor))
	{
		window = new BWindow(BRect(100, 100, 400, 300), "dialog", B_TITLED_WINDOW,
			B_ASYNCHRONOUS_CONTROLS | B_NOT_V_RESIZABLE);
		BView* top = new BView(window->Bounds(), "top", B_FOLLOW_ALL, B_WILL_DRAW);
		top->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
		window->AddChild(top);
		BButton* button = new BButton(
			BRect(0, 0, 1, 1), "okbutton", "OK", nullptr, B_FOLLOW_TOP | B_FOLLOW_RIGHT);
		top->AddChild(button);
		button->ResizeToPreferred();
		button->MoveTo(window->Bounds().right - button->Bounds().Width() - 10, 10);
		button->MakeDefault(true);
		BTextControl* field = new BTextControl(BRect(10, 10, 11, 11), "runbox", "Command:", nullptr,
			nullptr, B_FOLLOW_TOP | B_FOLLOW_RIGHT);
		field->SetDivider(field->StringWidth("Command:") + 5);
		top->AddChild(field);
		field->ResizeToPreferred();
		field->ResizeTo(button->Frame().left - 20, field->Bounds().Height());
		label = new BStringView(BRect(10, 50, 200, 69), "label", "Typing_jpg");
		label->SetHighColor(make_color(0, 0, 0));
		label->SetViewColor(make_color(255, 255, 255));
		top->AddChild(label);
		mouse = new MouseView(BRect(220, 50, 269, 79));
		top->AddChild(mouse);
		window->ResizeTo(300, 89);
		field->MakeFocus(true);
		window->Show();
		id = display.FindWindow("dialog");
		EXPECT_GE(id, 0);
		EXPECT_EQ(display.WaitForIdle(id), B_OK);
	}

	~ScaledDialog()
	{
		window->Lock();
		window->Quit();
	}

	PixelBuffer Pixels() const
	{
		PixelBuffer pixels;
		EXPECT_EQ(display.GetPixels(id, &pixels), B_OK);
		return pixels;
	}

	HeadlessDisplay display;
	BWindow* window = nullptr;
	BStringView* label = nullptr;
	MouseView* mouse = nullptr;
	display_window_id id = -1;
};

// The smallest rectangle of the area holding a pixel darker than mid grey.
PixelRect Ink(const PixelBuffer& pixels, const PixelRect& area)
{
	int32 left = area.Right(), top = area.Bottom(), right = area.x - 1, bottom = area.y - 1;
	for (int32 y = area.y; y < area.Bottom(); y++) {
		for (int32 x = area.x; x < area.Right(); x++) {
			if ((pixels.Pixel(x, y) & 0xFF) >= 128)
				continue;
			left = std::min(left, x);
			right = std::max(right, x);
			top = std::min(top, y);
			bottom = std::max(bottom, y);
		}
	}
	return PixelRect{left, top, right - left + 1, bottom - top + 1};
}

} // namespace

TEST(ScaledWindowTest, TheWindowIsItsUnitsAtTheDesktopsPixels)
{
	struct Case {
		float factor;
		PixelRect frame;
	};
	// The window's content is 300 x 89 units, 301 x 90 pixels at 96 dpi.
	const Case kCases[] = {
		{1, {100, 100, 301, 90}},
		{1.25f, {125, 125, 376, 113}},
		{1.5f, {150, 150, 452, 135}},
		{2, {200, 200, 602, 180}},
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.factor);
		ScaledDialog dialog(test.factor);
		HeadlessDisplay::WindowState state;
		ASSERT_EQ(dialog.display.GetWindowState(dialog.id, &state), B_OK);
		EXPECT_EQ(state.frame, test.frame);
		// The height is fixed, in pixels too.
		EXPECT_EQ(state.minHeight, test.frame.height);
		EXPECT_EQ(state.maxHeight, test.frame.height);
		const PixelBuffer pixels = dialog.Pixels();
		EXPECT_EQ(pixels.Width(), test.frame.width);
		EXPECT_EQ(pixels.Height(), test.frame.height);
		// The panel reaches the last pixel: nothing is left unpainted.
		EXPECT_EQ(pixels.Pixel(test.frame.width - 1, test.frame.height - 1),
			make_pixel(ui_color(B_PANEL_BACKGROUND_COLOR).red,
				ui_color(B_PANEL_BACKGROUND_COLOR).green, ui_color(B_PANEL_BACKGROUND_COLOR).blue));

		dialog.window->MoveTo(10, 20);
		ASSERT_EQ(dialog.display.GetWindowState(dialog.id, &state), B_OK);
		EXPECT_EQ(state.frame.x, std::lround(10 * test.factor));
		EXPECT_EQ(state.frame.y, std::lround(20 * test.factor));
	}
}

TEST(ScaledWindowTest, TextIsRenderedAtThePixelSizeNotEnlarged)
{
	PixelBuffer single;
	PixelRect singleInk;
	{
		ScaledDialog dialog(1);
		single = dialog.Pixels();
		singleInk = Ink(single, PixelRect{10, 50, 191, 20});
	}
	ScaledDialog dialog(2);
	const FontFace* face = be_plain_font->Face();
	ASSERT_NE(face, nullptr);
	EXPECT_EQ(face->PixelSize(), 24);
	const PixelBuffer doubled = dialog.Pixels();
	const PixelRect doubledInk = Ink(doubled, PixelRect{20, 100, 382, 40});
	ASSERT_FALSE(singleInk.IsEmpty());
	// Twice the size, give or take the pixel that hinting moves an edge.
	EXPECT_NEAR(doubledInk.width, 2 * singleInk.width, 4);
	EXPECT_NEAR(doubledInk.height, 2 * singleInk.height, 3);
	EXPECT_NEAR(doubledInk.x - 20, 2 * (singleInk.x - 10), 2);

	// Not the small rendering with each pixel made four: glyphs rendered at
	// 24 pixels have edges and shades that no 2 x 2 block makes.
	int32 unlikeBlocks = 0;
	for (int32 y = singleInk.y; y < singleInk.Bottom(); y++) {
		for (int32 x = singleInk.x; x < singleInk.Right(); x++) {
			const uint32 small = single.Pixel(x, y);
			for (int32 dy = 0; dy < 2; dy++) {
				for (int32 dx = 0; dx < 2; dx++)
					unlikeBlocks += doubled.Pixel(2 * x + dx, 2 * y + dy) != small ? 1 : 0;
			}
		}
	}
	EXPECT_GT(unlikeBlocks, singleInk.width * singleInk.height / 2);
}

// A focus ring and the lines of a button are one unit thick: two pixels
// at twice the density.
TEST(ScaledWindowTest, LinesAreAUnitThick)
{
	ScaledDialog dialog(2);
	BRect fieldFrame;
	{
		WindowLock lock(dialog.window);
		fieldFrame = dialog.window->FindView("runbox")->Frame();
	}
	const PixelBuffer pixels = dialog.Pixels();
	// Down the middle of the field's frame, from the panel above it: the
	// ring's colour comes in a run of an even number of pixels.
	const int32 x = std::lround((fieldFrame.left + fieldFrame.right) / 2 * 2);
	const uint32 panel = pixels.Pixel(x, 0);
	int32 y = 0;
	while (y < pixels.Height() && pixels.Pixel(x, y) == panel)
		y++;
	ASSERT_LT(y, pixels.Height());
	const uint32 ring = pixels.Pixel(x, y);
	int32 run = 0;
	while (pixels.Pixel(x, y + run) == ring)
		run++;
	EXPECT_EQ(run % 2, 0) << "a ring " << run << " pixels thick";
	EXPECT_GE(run, 2);
}

TEST(ScaledWindowTest, TheMouseArrivesInUnits)
{
	for (const float factor : {1.f, 1.5f, 2.f}) {
		SCOPED_TRACE(factor);
		ScaledDialog dialog(factor);
		// The view covers units 220..269 and 50..79; a press at the pixel
		// that holds unit (230.5, 60.5) is 10.5 units inside it.
		ASSERT_EQ(dialog.display.Click(dialog.id, 230.5f * factor, 60.5f * factor), B_OK);
		// Past its right edge in units, though inside it as pixels of 96 dpi.
		ASSERT_EQ(dialog.display.Click(dialog.id, 270.5f * factor, 60 * factor), B_OK);
		ASSERT_EQ(dialog.display.WaitForIdle(dialog.id), B_OK);
		WindowLock lock(dialog.window);
		EXPECT_EQ(dialog.mouse->fDowns, 1);
		EXPECT_FLOAT_EQ(dialog.mouse->fWhere.x, 10.5f);
		EXPECT_FLOAT_EQ(dialog.mouse->fWhere.y, 10.5f);
	}
}

// The field lays out its text in units, as everything else measures it:
// its offsets stand where the font's widths say, and a click at the pixels
// of one lands there.
TEST(ScaledWindowTest, TheFieldPlacesItsTextInUnits)
{
	for (const float factor : {1.f, 1.5f, 2.f}) {
		SCOPED_TRACE(factor);
		ScaledDialog dialog(factor);
		BPoint boundary;
		{
			WindowLock lock(dialog.window);
			BTextControl* field = dynamic_cast<BTextControl*>(dialog.window->FindView("runbox"));
			ASSERT_NE(field, nullptr);
			BTextView* text = field->TextView();
			text->SetText("hello world");
			EXPECT_NEAR(text->PointAt(5).x - text->PointAt(0).x, text->StringWidth("hello"), 0.5f);
			EXPECT_NEAR(text->PointAt(11).x - text->PointAt(6).x, text->StringWidth("world"), 0.5f);
			boundary = text->ConvertToWindow(text->PointAt(5)) + BPoint(0, 2);
		}
		ASSERT_EQ(dialog.display.Click(dialog.id, boundary.x * factor, boundary.y * factor), B_OK);
		ASSERT_EQ(dialog.display.WaitForIdle(dialog.id), B_OK);
		WindowLock lock(dialog.window);
		int32 start = -1;
		int32 end = -1;
		dynamic_cast<BTextControl*>(dialog.window->FindView("runbox"))
			->TextView()
			->GetSelection(&start, &end);
		EXPECT_EQ(start, 5);
		EXPECT_EQ(end, 5);
	}
}

TEST(ScaledWindowTest, TheSizeTheUserGivesArrivesInUnits)
{
	ScaledDialog dialog(2);
	ASSERT_EQ(dialog.display.UserResize(dialog.id, 700, 180), B_OK);
	ASSERT_EQ(dialog.display.WaitForIdle(dialog.id), B_OK);
	{
		WindowLock lock(dialog.window);
		EXPECT_FLOAT_EQ(dialog.window->Bounds().Width(), 349);
		EXPECT_FLOAT_EQ(dialog.window->Bounds().Height(), 89);
		// The button followed the right edge, in units.
		EXPECT_FLOAT_EQ(dialog.window->FindView("okbutton")->Frame().right, 339);
	}
	EXPECT_EQ(dialog.Pixels().Width(), 700);
	HeadlessDisplay::WindowState state;
	ASSERT_EQ(dialog.display.GetWindowState(dialog.id, &state), B_OK);
	EXPECT_EQ(state.frame.width, 700);
}

// The screen and the panel that the placement reads are in units too, so
// that its margins are units and the window lands beside the panel.
TEST(ScaledWindowTest, TheScreenAndThePanelAreInUnits)
{
	ScopedEnvironment environment;
	environment.Set("PLATFORM_SCREEN", nullptr);
	environment.Set("PLATFORM_DESKBAR", nullptr);
	struct Case {
		const char* name;
		float factor;
		PixelRect usable;
		deskbar_location location;
		BRect frame;
	};
	// The headless screen is 1024 x 768 pixels.
	const Case kCases[] = {
		{"top", 2, {0, 48, 1024, 720}, B_DESKBAR_TOP, BRect(0, 0, 511, 23)},
		{"bottom", 2, {0, 0, 1024, 720}, B_DESKBAR_BOTTOM, BRect(0, 360, 511, 383)},
		{"right", 2, {0, 0, 900, 768}, B_DESKBAR_RIGHT_TOP, BRect(450, 0, 511, 383)},
		{"none", 2, {0, 0, 1024, 768}, B_DESKBAR_RIGHT_TOP, BRect(511, 0, 511, 383)},
		{"top at a quarter more", 1.25f, {0, 30, 1024, 738}, B_DESKBAR_TOP,
			BRect(0, 0, 818.2f, 23)},
		{"none at a half more", 1.5f, {0, 0, 1024, 768}, B_DESKBAR_RIGHT_TOP,
			BRect(1024 / 1.5f - 1, 0, 1024 / 1.5f - 1, 511)},
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		HeadlessDisplay display(Times(test.factor));
		display.SetUsableFrame(test.usable);
		const BRect screen = BScreen().Frame();
		EXPECT_FLOAT_EQ(screen.right, 1024 / test.factor - 1);
		EXPECT_FLOAT_EQ(screen.bottom, 768 / test.factor - 1);
		BDeskbar deskbar;
		EXPECT_EQ(deskbar.Location(), test.location);
		const BRect frame = deskbar.Frame();
		EXPECT_FLOAT_EQ(frame.left, test.frame.left);
		EXPECT_FLOAT_EQ(frame.top, test.frame.top);
		EXPECT_FLOAT_EQ(frame.right, test.frame.right);
		EXPECT_FLOAT_EQ(frame.bottom, test.frame.bottom);
	}
}
