#include "Application.h"

#include <thread>

#include <gtest/gtest.h>

#include "AppDefs.h"
#include "HeadlessDisplay.h"
#include "Window.h"

namespace {

// Ends the application when it closes, as a program's only window does.
class LastWindow : public BWindow {
public:
	LastWindow() : BWindow(BRect(100, 100, 400, 144), "last", B_TITLED_WINDOW, 0) {}

	bool QuitRequested() override
	{
		be_app->PostMessage(B_QUIT_REQUESTED);
		return true;
	}
};

} // namespace

TEST(ApplicationWindowTest, ClosingTheOnlyWindowEndsTheApplicationRun)
{
	BApplication application("application/x-vnd.ombrel-interface-test");
	// Made after the application, so it becomes the application's event
	// source, as the display of a real program does.
	HeadlessDisplay display;
	BWindow* window = new LastWindow();
	window->Show();
	const display_window_id id = display.FindWindow("last");
	ASSERT_GE(id, 0);

	std::thread user([&] {
		EXPECT_EQ(display.WaitForIdle(id), B_OK);
		EXPECT_EQ(display.PressCloseButton(id), B_OK);
	});
	application.Run();
	user.join();
	EXPECT_EQ(display.CountWindows(), 0);
}
