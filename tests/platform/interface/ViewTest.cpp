/*
 * Checks the tree of views in a window: ownership and lookup, the order of the attach and detach
 * hooks, the resizing modes and what happens to the views when the window quits. The first tests
 * work on a window that has not been opened, since tree and layout need no events. Those that
 * resize or close it as a user would open it first, then send the action through the display and
 * wait before they look.
 */
#include "View.h"

#include <string>
#include <vector>

#include "AppDefs.h"
#include "MessageFilter.h"
#include "WindowHarness.h"

namespace {

// Logs its hooks, so that tests can check when and in which order they ran.
class LoggingView : public BView {
public:
	// The log is borrowed and has to outlive the view, which still writes to it when it is
	// detached.
	LoggingView(const char* name, std::vector<std::string>* log, BRect frame = BRect(0, 0, 10, 10))
		: BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW), fLog(log)
	{
	}

	void AttachedToWindow() override { fLog->push_back(std::string("attached ") + Name()); }
	void AllAttached() override { fLog->push_back(std::string("all attached ") + Name()); }
	void DetachedFromWindow() override { fLog->push_back(std::string("detached ") + Name()); }

private:
	std::vector<std::string>* fLog;
};

class ViewTest : public WindowHarness {
protected:
	void SetUp() override
	{
		fWindow = new BWindow(BRect(100, 100, 400, 200), "views", B_TITLED_WINDOW, 0);
	}
};

} // namespace

TEST_F(ViewTest, TreeOwnershipAndLookup)
{
	BView* top = new BView(BRect(0, 0, 300, 100), "top", B_FOLLOW_ALL, B_WILL_DRAW);
	BView* child = new BView(BRect(10, 10, 50, 30), "child", B_FOLLOW_NONE, 0);
	BView* grandchild = new BView(BRect(1, 2, 5, 6), "grandchild", B_FOLLOW_NONE, 0);
	// The subtree is put together before it has a window; adding its top view is what gives the
	// grandchild a window as well.
	child->AddChild(grandchild);
	top->AddChild(child);
	fWindow->AddChild(top);

	EXPECT_EQ(fWindow->CountChildren(), 1);
	EXPECT_EQ(fWindow->ChildAt(0), top);
	EXPECT_EQ(fWindow->ChildAt(1), nullptr);
	// A view directly in the window has no parent view; the window does not count as one.
	EXPECT_EQ(top->Parent(), nullptr);
	EXPECT_EQ(child->Parent(), top);
	EXPECT_EQ(grandchild->Window(), fWindow);
	EXPECT_EQ(grandchild->Looper(), fWindow);
	EXPECT_EQ(fWindow->FindView("grandchild"), grandchild);
	EXPECT_EQ(top->FindView("child"), child);
	// The search goes down from the view it starts at, so a child does not find its parent.
	EXPECT_EQ(child->FindView("top"), nullptr);
	EXPECT_EQ(fWindow->FindView("nothing"), nullptr);
	// The offsets add up along the parents: (1, 2) in the child, (10, 10) in the top view and (0,
	// 0) in the window give (11, 12).
	EXPECT_EQ(grandchild->ConvertToWindow(BPoint(0, 0)), BPoint(11, 12));
	EXPECT_EQ(grandchild->ConvertFromWindow(BPoint(11, 12)), BPoint(0, 0));
	EXPECT_EQ(child->ConvertToParent(BRect(0, 0, 1, 1)), BRect(10, 10, 11, 11));

	// A view that already has a parent is not taken twice.
	fWindow->AddChild(child);
	EXPECT_EQ(fWindow->CountChildren(), 1);

	// RemoveChild hands the subtree back, off the window.
	ASSERT_TRUE(top->RemoveChild(child));
	// Removing it again fails, because the child no longer belongs to this view.
	EXPECT_FALSE(top->RemoveChild(child));
	EXPECT_EQ(child->Parent(), nullptr);
	EXPECT_EQ(child->Window(), nullptr);
	EXPECT_EQ(grandchild->Window(), nullptr);
	EXPECT_EQ(grandchild->Looper(), nullptr);
	EXPECT_EQ(fWindow->FindView("grandchild"), nullptr);
	// Once removed, the child belongs to the test, and deleting it takes the grandchild along.
	delete child;
}

TEST_F(ViewTest, HooksRunForTheWholeTreeInOrder)
{
	std::vector<std::string> log;
	LoggingView* parent = new LoggingView("parent", &log);
	parent->AddChild(new LoggingView("child", &log));
	// Adding a view to a parent that is in no window runs no hooks.
	EXPECT_TRUE(log.empty());

	fWindow->AddChild(parent);
	// AttachedToWindow runs from the parent down and AllAttached from the children up, so a
	// parent's AllAttached can count on its children being ready.
	const std::vector<std::string> attached
		= {"attached parent", "attached child", "all attached child", "all attached parent"};
	EXPECT_EQ(log, attached);

	log.clear();
	ASSERT_TRUE(fWindow->RemoveChild(parent));
	const std::vector<std::string> detached = {"detached parent", "detached child"};
	EXPECT_EQ(log, detached);
	delete parent;
}

TEST_F(ViewTest, ChildrenFollowTheirResizingModes)
{
	// The window grows by 100 across and 40 down, and each child starts at (10, 10, 50, 30).
	// Following the right edge moves it to 110..150, following both sides stretches it to 10..150,
	// and centring moves it by half the growth, to 60..100 across or 30..50 down.
	struct Case {
		const char* name;
		uint32 mode;
		BRect expected;
	} cases[] = {
		{"left top", B_FOLLOW_LEFT | B_FOLLOW_TOP, BRect(10, 10, 50, 30)},
		{"none", B_FOLLOW_NONE, BRect(10, 10, 50, 30)},
		{"right top", B_FOLLOW_RIGHT | B_FOLLOW_TOP, BRect(110, 10, 150, 30)},
		{"left right", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, BRect(10, 10, 150, 30)},
		{"h center", B_FOLLOW_H_CENTER | B_FOLLOW_TOP, BRect(60, 10, 100, 30)},
		{"bottom", B_FOLLOW_LEFT | B_FOLLOW_BOTTOM, BRect(10, 50, 50, 70)},
		{"top bottom", B_FOLLOW_LEFT | B_FOLLOW_TOP_BOTTOM, BRect(10, 10, 50, 70)},
		{"v center", B_FOLLOW_LEFT | B_FOLLOW_V_CENTER, BRect(10, 30, 50, 50)},
		{"right bottom", B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, BRect(110, 50, 150, 70)},
		{"all", B_FOLLOW_ALL, BRect(10, 10, 150, 70)},
	};
	// As in a dialog: a top view that follows the window, holding the rest.
	BView* top = new BView(fWindow->Bounds(), "top", B_FOLLOW_ALL, B_WILL_DRAW);
	fWindow->AddChild(top);
	std::vector<BView*> views;
	for (const Case& test : cases) {
		views.push_back(new BView(BRect(10, 10, 50, 30), test.name, test.mode, 0));
		top->AddChild(views.back());
	}
	BView* nested = new BView(BRect(5, 5, 20, 15), "nested", B_FOLLOW_RIGHT | B_FOLLOW_TOP, 0);
	// Goes into the view added last, so "all" has to stay the last case for the expected frame of
	// the nested view to hold.
	views.back()->AddChild(nested);

	{
		WindowLock lock(fWindow);
		fWindow->ResizeBy(100, 40);
	}
	WindowLock lock(fWindow);
	EXPECT_EQ(fWindow->Bounds(), BRect(0, 0, 400, 140));
	EXPECT_EQ(top->Frame(), BRect(0, 0, 400, 140));
	for (size_t i = 0; i < views.size(); i++) {
		SCOPED_TRACE(cases[i].name);
		EXPECT_EQ(views[i]->Frame(), cases[i].expected);
	}
	// Inside the "all" view, which grew by 100 in width.
	EXPECT_EQ(nested->Frame(), BRect(105, 5, 120, 15));
}

TEST_F(ViewTest, WidthChangedByTheUserMovesRightFollowingViews)
{
	// The run window's shape: only the width may change.
	fWindow->Lock();
	// Quit needs the window locked and deletes it, so the pointer must be given the new window
	// before anything uses it again.
	fWindow->Quit();
	fWindow = new BWindow(BRect(100, 100, 400, 144), "narrow", B_TITLED_WINDOW,
		B_ASYNCHRONOUS_CONTROLS | B_NOT_V_RESIZABLE);
	BView* top = new BView(fWindow->Bounds(), "top", B_FOLLOW_ALL, B_WILL_DRAW);
	BView* field = new BView(BRect(10, 10, 205, 32), "field", B_FOLLOW_TOP | B_FOLLOW_RIGHT, 0);
	BView* button = new BView(BRect(215, 10, 290, 34), "button", B_FOLLOW_TOP | B_FOLLOW_RIGHT, 0);
	top->AddChild(field);
	top->AddChild(button);
	fWindow->AddChild(top);
	Open(fWindow);

	// UserResize takes a size in pixels and the bounds are inclusive: 301 by 45 pixels are the
	// bounds (0, 0, 300, 44). A height of 60 is refused because the window may not change it,
	// while 361 by 45 widens it by 60, which moves both views right by 60.
	EXPECT_EQ(fDisplay.UserResize(fId, 361, 60), B_NOT_ALLOWED);
	ASSERT_EQ(fDisplay.UserResize(fId, 361, 45), B_OK);
	Idle();
	WindowLock lock(fWindow);
	EXPECT_EQ(fWindow->Bounds(), BRect(0, 0, 360, 44));
	EXPECT_EQ(field->Frame(), BRect(70, 10, 265, 32));
	EXPECT_EQ(button->Frame(), BRect(275, 10, 350, 34));
}

namespace {

// Like a text control with a key filter: installs a common filter on its
// window while attached, and checks in its destructor that the window is
// still locked and off the screen.
class FilteringView : public BView {
public:
	// The defaults are the failing answers, so a hook or destructor that never runs cannot pass
	// the test. The report belongs to the test because it is read after the view is gone.
	struct Report {
		bool detached = false;
		bool lockedInDestructor = false;
		bool shownInDestructor = true;
		bool filterRemoved = false;
	};

	FilteringView(HeadlessDisplay* display, display_window_id id, Report* report)
		: BView(BRect(0, 0, 20, 20), "filtering", B_FOLLOW_NONE, B_WILL_DRAW), fDisplay(display),
		  fId(id), fReport(report)
	{
	}

	~FilteringView() override
	{
		fReport->lockedInDestructor = fLooper != nullptr && fLooper->IsLocked();
		HeadlessDisplay::WindowState state;
		// If the display no longer knows the window, shownInDestructor stays true and the test
		// fails: the window has to be hidden but not yet closed at this point.
		if (fDisplay->GetWindowState(fId, &state) == B_OK)
			fReport->shownInDestructor = state.shown;
		// DetachedFromWindow has taken the filter out of the window by now, so the view is the one
		// to delete it.
		delete fFilter;
	}

	void AttachedToWindow() override
	{
		// Kept for the destructor, when the view is detached and Window() no longer leads to the
		// looper.
		fLooper = Window();
		fFilter = new BMessageFilter(B_KEY_DOWN);
		Window()->AddCommonFilter(fFilter);
	}

	void DetachedFromWindow() override
	{
		fReport->detached = true;
		fReport->filterRemoved = Window()->RemoveCommonFilter(fFilter);
	}

private:
	HeadlessDisplay* fDisplay;
	display_window_id fId;
	Report* fReport;
	BLooper* fLooper = nullptr;
	BMessageFilter* fFilter = nullptr;
};

} // namespace

TEST_F(ViewTest, AQuittingWindowHidesThenDeletesItsViewsLocked)
{
	// Opened before the view is made, because the view needs the window's id to ask the display
	// about it.
	Open(fWindow);
	FilteringView::Report report;
	{
		WindowLock lock(fWindow);
		BView* holder = new BView(BRect(0, 0, 50, 50), "holder", B_FOLLOW_ALL, B_WILL_DRAW);
		holder->AddChild(new FilteringView(&fDisplay, fId, &report));
		fWindow->AddChild(holder);
	}
	ASSERT_EQ(fDisplay.PressCloseButton(fId), B_OK);
	// The report is filled in on the window's thread, so it must not be read until the window has
	// gone.
	WaitUntilGone();

	EXPECT_TRUE(report.detached);
	EXPECT_TRUE(report.filterRemoved);
	EXPECT_TRUE(report.lockedInDestructor);
	EXPECT_FALSE(report.shownInDestructor);
	EXPECT_EQ(fDisplay.CountWindows(), 0);
}
