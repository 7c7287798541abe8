// A key press, from the headless display to the window having shown the
// completion that the key brought: the key's trip to the window, the
// completion filter's walk over the index, the text view taking the key
// and drawing, and the window handling M_SHOW_COMPLETION. The field holds
// "cmd" and every key is "z"; every entry but the last begins with "cmd",
// and only the last matches, so each key walks the whole index. The median
// and the 99th percentile of 10,000 keys come as counters (microseconds).

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>

#include <ExeBox.h>
#include <ExeBoxIndex.h>
#include <HeadlessDisplay.h>
#include <Message.h>
#include <String.h>
#include <TextView.h>
#include <Window.h>

namespace {

typedef std::chrono::steady_clock Clock;

const int32 kKeys = 10000;

// Shows completions as the run window does and notes when each was shown.
class CompletionWindow : public BWindow {
public:
	CompletionWindow()
		: BWindow(BRect(100, 100, 500, 150), "latency", B_TITLED_WINDOW,
			B_ASYNCHRONOUS_CONTROLS | B_NOT_V_RESIZABLE)
	{
		fBox = new ExeBox(BRect(10, 10, 390, 30), "runbox", "Command:", nullptr, nullptr,
			B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
		AddChild(fBox);
		fBox->MakeFocus(true);
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what != M_SHOW_COMPLETION) {
			BWindow::MessageReceived(message);
			return;
		}
		int32 start = 0;
		BString completion;
		message->FindInt32("start", &start);
		message->FindString("string", &completion);
		fBox->SetText(completion.String());
		fBox->TextView()->Select(start, completion.Length());
		std::lock_guard<std::mutex> hold(fLock);
		fShownAt = Clock::now();
		fShown++;
		fChanged.notify_all();
	}

	// Any thread: the moment the count-th completion was shown.
	Clock::time_point WaitForShown(int64 count)
	{
		std::unique_lock<std::mutex> hold(fLock);
		fChanged.wait(hold, [&] {
			return fShown >= count;
		});
		return fShownAt;
	}

	ExeBox* fBox;

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	int64 fShown = 0;
	Clock::time_point fShownAt;
};

void FillIndex(int64 size)
{
	delete sPathData;
	sPathData = new BObjectList<entry_ref>(20, true);
	char name[32];
	for (int64 i = 0; i < size - 1; i++) {
		snprintf(name, sizeof(name), "cmd%07lld", (long long)i);
		sPathData->AddItem(new entry_ref(1, 2, name));
	}
	sPathData->AddItem(new entry_ref(1, 2, "cmdz-last"));
}

void BM_KeyToCompletion(benchmark::State& state)
{
	HeadlessDisplay display;
	FillIndex(state.range(0));
	CompletionWindow* window = new CompletionWindow();
	window->Show();
	const display_window_id id = display.FindWindow(window->Title());
	display.WaitForIdle(id);

	std::vector<double> times;
	times.reserve(kKeys);
	for (auto _ : state) {
		for (int32 key = 1; key <= kKeys; key++) {
			window->Lock();
			window->fBox->SetText("cmd");
			window->Unlock();
			const Clock::time_point pressed = Clock::now();
			display.TypeText(id, "z");
			const Clock::time_point shown = window->WaitForShown(key);
			times.push_back(std::chrono::duration<double, std::micro>(shown - pressed).count());
			// The last frame is drawn before the next key, outside the
			// measured span.
			display.WaitForIdle(id);
		}
	}
	window->Lock();
	window->Quit();
	delete sPathData;
	sPathData = nullptr;

	std::sort(times.begin(), times.end());
	if (!times.empty()) {
		state.counters["median_us"] = times[times.size() / 2];
		state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
	}
}

BENCHMARK(BM_KeyToCompletion)
	->Arg(1000)
	->Arg(100000)
	->ArgName("entries")
	->Iterations(1)
	->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
