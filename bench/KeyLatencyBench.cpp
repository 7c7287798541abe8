// A key press, from the headless display to the run window having shown
// what the key brought, on the program's own path: the key's trip to the
// window, the completion filter's walk over the index, the text view taking
// the key, the window showing the offer and the frame presented. Every
// entry but the last begins with "cmd", so each walk covers the whole index:
// the first key ("z" after "cmd") finds only the last entry; Tab from the
// last name wraps to the first; Shift+Tab from the first wraps to the last.
// The median and the 99th percentile of 10,000 keys come as counters
// (microseconds).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include <Application.h>
#include <ExeBoxIndex.h>
#include <HeadlessDisplay.h>
#include <InterfaceDefs.h>
#include <RunWindow.h>
#include <TextControl.h>
#include <TextView.h>

namespace {

typedef std::chrono::steady_clock Clock;

const int32 kKeys = 10000;

enum Press { kFirstKey, kTab, kShiftTab };

struct Step {
	// The field before the key: its text, selected from `start` on.
	const char* text;
	int32 start;
	const char* shown;
};

const Step kSteps[] = {
	{"cmd", 3, "cmdz-last"},
	{"cmdz-last", 3, "cmd0000000"},
	{"cmd0000000", 3, "cmdz-last"},
};

void FillIndex(int64 size)
{
	delete sPathData;
	sPathData = new IndexList;
	char name[32];
	for (int64 i = 0; i < size - 1; i++) {
		snprintf(name, sizeof(name), "cmd%07lld", (long long)i);
		sPathData->AddItem(entry_ref(1, 2, name));
	}
	sPathData->AddItem(entry_ref(1, 2, "cmdz-last"));
}

void BM_KeyToCompletion(benchmark::State& state)
{
	const Press press = Press(state.range(1));
	const Step& step = kSteps[press];
	HeadlessDisplay display;
	BApplication application("application/x-vnd.zelkor-Ombrel-bench");
	application.SetEventSource(&display);
	// A filled index starts no index thread.
	FillIndex(state.range(0));
	RunWindow* window = new RunWindow();
	window->Show();
	const display_window_id id = display.FindWindow(window->Title());
	display.WaitForIdle(id);
	BTextControl* field = dynamic_cast<BTextControl*>(window->FindView("runbox"));

	std::vector<double> times;
	times.reserve(kKeys);
	for (auto _ : state) {
		for (int32 key = 1; key <= kKeys; key++) {
			window->Lock();
			field->SetText(step.text);
			field->TextView()->Select(step.start, field->TextView()->TextLength());
			window->Unlock();
			display.WaitForIdle(id);
			const Clock::time_point pressed = Clock::now();
			if (press == kFirstKey)
				display.TypeText(id, "z");
			else
				display.PressKey(id, B_TAB, press == kShiftTab ? uint32(B_SHIFT_KEY) : 0);
			display.WaitForIdle(id);
			times.push_back(
				std::chrono::duration<double, std::micro>(Clock::now() - pressed).count());
		}
	}
	window->Lock();
	const bool shown = strcmp(field->Text(), step.shown) == 0;
	window->Quit();
	delete sPathData;
	sPathData = nullptr;
	if (!shown)
		state.SkipWithError("the key did not show the expected name");

	std::sort(times.begin(), times.end());
	if (!times.empty()) {
		state.counters["median_us"] = times[times.size() / 2];
		state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
	}
}

BENCHMARK(BM_KeyToCompletion)
	->ArgsProduct({{1000, 100000}, {kFirstKey, kTab, kShiftTab}})
	->ArgNames({"entries", "press"})
	->Iterations(1)
	->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
