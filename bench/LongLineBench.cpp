// The run window's field with a long line in it, on the program's own
// path through the headless display: how long a key takes to show in an
// empty field (a letter typed) and after a paste (Backspace at the line's
// end, where the paste leaves the caret, or Left and Right in turn; a
// letter would be refused at the character limit), how long the paste
// itself takes to show, and the process's peak memory once the line is
// in. A paste of 200 bytes fills the field: a key there draws as much as
// one after a megabyte.
// Counters: median_us and p99_us per key, paste_ms, peak_mb.

#include <algorithm>
#include <chrono>
#include <string>
#include <sys/resource.h>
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

const int32 kKeys = 2000;

double Milliseconds(Clock::duration duration)
{
	return std::chrono::duration<double, std::milli>(duration).count();
}

// Pastes a line of that many bytes into the window's field: how long it
// takes to show.
double Paste(HeadlessDisplay& display, display_window_id id, size_t pasted)
{
	// Words of a command line, so that the field's filters see what they
	// would in a real paste.
	std::string line;
	while (line.size() < pasted)
		line += "some_argument-" + std::to_string(line.size()) + " ";
	line.resize(pasted);
	display.SetSelectionText(kDisplayClipboard, line);
	const Clock::time_point start = Clock::now();
	display.PressKey(id, 'v', B_COMMAND_KEY);
	display.WaitForIdle(id);
	return Milliseconds(Clock::now() - start);
}

// The median and 99th percentile of the key times, in microseconds.
void ReportKeyTimes(benchmark::State& state, std::vector<double>* times)
{
	std::sort(times->begin(), times->end());
	if (times->empty())
		return;
	state.counters["median_us"] = (*times)[times->size() / 2];
	state.counters["p99_us"] = (*times)[std::min(times->size() - 1, times->size() * 99 / 100)];
}

void BM_KeyAfterPaste(benchmark::State& state)
{
	const size_t pasted = size_t(state.range(0));
	HeadlessDisplay display;
	BApplication application("application/x-vnd.zelkor-Ombrel-bench");
	application.SetEventSource(&display);
	// A filled index starts no index thread.
	delete sPathData;
	sPathData = new IndexList;
	sPathData->AddItem(entry_ref(1, 2, "ls"));
	RunWindow* window = new RunWindow();
	window->Show();
	const display_window_id id = display.FindWindow(window->Title());
	display.WaitForIdle(id);
	BTextControl* field = dynamic_cast<BTextControl*>(window->FindView("runbox"));

	const double pasteMs = pasted > 0 ? Paste(display, id, pasted) : 0;
	struct rusage usage;
	getrusage(RUSAGE_SELF, &usage);

	std::vector<double> times;
	times.reserve(kKeys);
	for (auto _ : state) {
		for (int32 key = 0; key < kKeys; key++) {
			if (pasted == 0) {
				window->Lock();
				field->SetText("");
				window->Unlock();
				display.WaitForIdle(id);
			}
			const Clock::time_point pressed = Clock::now();
			if (pasted == 0)
				display.TypeText(id, "q");
			else
				display.PressKey(id,
					state.range(1) == 0 ? B_BACKSPACE
						: key % 2 == 0  ? B_LEFT_ARROW
										: B_RIGHT_ARROW);
			display.WaitForIdle(id);
			times.push_back(Milliseconds(Clock::now() - pressed) * 1000);
		}
	}
	window->Lock();
	const int32 length = field->TextView()->TextLength();
	const size_t expected = pasted == 0 ? 1 : state.range(1) == 0 ? pasted - kKeys : pasted;
	const bool whole = size_t(length) == expected;
	window->Quit();
	delete sPathData;
	sPathData = nullptr;
	if (!whole)
		state.SkipWithError(("the field holds " + std::to_string(length) + " bytes").c_str());

	ReportKeyTimes(state, &times);
	state.counters["paste_ms"] = pasteMs;
	state.counters["peak_mb"] = double(usage.ru_maxrss) / 1024;
}

BENCHMARK(BM_KeyAfterPaste)
	->Args({0, 0})
	->Args({200, 1})
	->Args({100000, 0})
	->Args({1000000, 0})
	->Args({1000000, 1})
	->ArgNames({"pasted", "arrows"})
	->Iterations(1)
	->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
