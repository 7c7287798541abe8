// The history's cost: reading a file of 1,000 lines, and the window's
// start-up (construction to the first frame presented, on the headless
// display) with such a file and without one, in one run. The window reads
// the history at the first Up or Down, so the two start-ups should match.
// Everything lies under a temporary PLATFORM_ROOT.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include <Application.h>
#include <HeadlessDisplay.h>

#include "CommandHistory.h"
#include "ExeBoxIndex.h"
#include "IndexThreads.h"
#include "RunWindow.h"

namespace fs = std::filesystem;

namespace {

const int kLines = 1000;

// A sandbox root for the whole run, removed at exit.
struct Root {
	Root()
	{
		char pattern[] = "/tmp/ombrel-historybench-XXXXXX";
		path = mkdtemp(pattern);
		setenv("PLATFORM_ROOT", path.c_str(), 1);
		for (const char* dir :
			{"boot/beos/bin", "boot/home/config/bin", "boot/home/config/settings"})
			fs::create_directories(path + "/" + dir);
		history = path + "/boot/home/config/settings/ombrel/history";
	}
	~Root() { fs::remove_all(path); }

	void WriteHistory(int lines) const
	{
		fs::remove(history);
		if (lines == 0)
			return;
		fs::create_directories(fs::path(history).parent_path());
		std::ofstream out(history);
		for (int i = 0; i < lines; i++)
			out << "some-program --option " << i << " /a/path/of/some/length\n";
	}

	std::string path;
	std::string history;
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
