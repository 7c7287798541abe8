// The history's cost: reading a file of 1,000 lines, and the window's
// start-up (construction to the first frame presented, on the headless
// display) with such a file and without one, in one run. The window reads
// the history at the first Up or Down, so the two start-ups should match.
// Everything lies under a temporary PLATFORM_ROOT.

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include <Application.h>
#include <HeadlessDisplay.h>

#include "CommandHistory.h"
#include "ExeBoxIndex.h"
#include "IndexThreads.h"
#include "RunWindow.h"
#include "Sandbox.h"

namespace fs = std::filesystem;

namespace {

const int kLines = 1000;

// A sandbox root for the whole run, removed at exit.
struct Root {
	void WriteHistory(int lines) const
	{
		const std::string history = std::string(Sandbox::kSettings) + "/ombrel/history";
		fs::remove(sandbox.Path(history));
		if (lines == 0)
			return;
		std::string text;
		for (int i = 0; i < lines; i++)
			text += "some-program --option " + std::to_string(i) + " /a/path/of/some/length\n";
		sandbox.WriteFile(history, text);
	}

	Sandbox sandbox;
};

Root& TheRoot()
{
	static Root root;
	return root;
}

void BM_ReadHistory(benchmark::State& state)
{
	TheRoot().WriteHistory((int)state.range(0));
	for (auto _ : state) {
		CommandHistory history;
		history.Load();
		benchmark::DoNotOptimize(history.Lines().size());
	}
}
BENCHMARK(BM_ReadHistory)->Arg(1)->Arg(kLines)->Unit(benchmark::kMicrosecond);

void BM_StartUp(benchmark::State& state)
{
	TheRoot().WriteHistory((int)state.range(0));
	for (auto _ : state) {
		HeadlessDisplay display;
		BApplication application("application/x-vnd.zelkor-Ombrel-bench");
		application.SetEventSource(&display);
		RunWindow* window = new RunWindow();
		window->Show();
		const display_window_id id = display.FindWindow("Run\xE2\x80\xA6");
		if (id < 0 || display.WaitForIdle(id) != B_OK)
			state.SkipWithError("the window did not come up");
		state.PauseTiming();
		window->Lock();
		window->Quit();
		WaitForIndexThread();
		state.ResumeTiming();
	}
}
BENCHMARK(BM_StartUp)->Arg(0)->Arg(kLines)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
