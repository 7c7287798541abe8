// The index's start-up and refresh on a later run, beside what merely
// listing the same directories and reading the same settings file costs,
// and beside a shell loop of stest over this machine's bin directories:
// the two of the old layout, and every directory on PATH as a Linux run
// takes them.

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <CommandPath.h>
#include <Entry.h>
#include <ExeBox.h>
#include <ExeBoxIndex.h>
#include <FindDirectory.h>
#include <IndexThreads.h>
#include <Node.h>
#include <TypeConstants.h>

#include "Sandbox.h"
#include "ScopedEnvironment.h"

namespace {

const char* const kElfType = "application/x-vnd.Be-elfexecutable";

void Run(const std::string& command)
{
	if (system(command.c_str()) != 0)
		fprintf(stderr, "failed: %s\n", command.c_str());
}

// Start-up of a later run and its refresh, to the saved file.
void RefreshOnce()
{
	delete sPathData;
	sPathData = nullptr;
	ExeBox::InitializeAutocompletion();
	WaitForIndexThread();
}

void Populate(const Sandbox& root)
{
	// Two bin directories of 20,000 programs and 2,000 applications.
	Run("cd '" + root.Root() + "' && mkdir -p boot/apps"
		+ " && (cd boot/beos/bin && seq -f 'prog%g' 1 20000 | xargs touch)"
		+ " && (cd boot/home/config/bin && seq -f 'tool%g' 1 20000 | xargs touch)"
		+ " && (cd boot/apps && seq -f 'App%g' 1 2000 | xargs touch)");
	for (int i = 1; i <= 2000; i++) {
		std::string path = root.Path("boot/apps/App" + std::to_string(i));
		BNode node(path.c_str());
		const char* signature = "application/x-vnd.bench";
		node.WriteAttr("BEOS:APP_SIG", B_MIME_STRING_TYPE, 0, signature, strlen(signature) + 1);
		node.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, kElfType, strlen(kElfType) + 1);
	}
}

void BM_FullRefresh(benchmark::State& state)
{
	Sandbox root;
	Populate(root);
	sThreadID = -1;
	RefreshOnce(); // the first run: builds and saves the index
	RefreshOnce(); // a later run: from here on every run refreshes 42,000 entries
	for (auto _ : state)
		RefreshOnce();
	state.counters["entries"] = sPathData->CountItems();
}

// What merely listing both directories and reading the settings file costs.
void BM_ListAndRead(benchmark::State& state)
{
	Sandbox root;
	Populate(root);
	sThreadID = -1;
	RefreshOnce();
	const std::string settings = root.Path(std::string(Sandbox::kSettings) + "/Ombrel");
	const std::string list = "ls -f '" + root.Path(Sandbox::kBeosBin) + "' '"
		+ root.Path(Sandbox::kCommonBin) + "' > /dev/null";
	std::vector<char> buffer(1 << 20);
	for (auto _ : state) {
		Run(list);
		int fd = open(settings.c_str(), O_RDONLY | O_CLOEXEC);
		while (read(fd, buffer.data(), buffer.size()) > 0) {
		}
		close(fd);
	}
}

BENCHMARK(BM_FullRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Refreshes twice to warm the caches up, then once per iteration; counts
// the entries the index ends with.
void MeasureRefresh(benchmark::State& state)
{
	sThreadID = -1;
	RefreshOnce();
	RefreshOnce();
	for (auto _ : state)
		RefreshOnce();
	state.counters["entries"] = sPathData->CountItems();
}

// The refresh over this machine's own bin directories, with settings in a
// sandbox whose bin directories are links to the real ones.
void BM_RefreshRealBin(benchmark::State& state)
{
	Sandbox root;
	for (const char* bin : {Sandbox::kBeosBin, Sandbox::kCommonBin})
		std::filesystem::remove(root.Path(bin));
	root.Symlink("/usr/bin", Sandbox::kBeosBin);
	root.Symlink("/usr/local/bin", Sandbox::kCommonBin);
	MeasureRefresh(state);
}

// How a menu launcher's path scan lists the same directories.
void BM_StestRealBin(benchmark::State& state)
{
	if (system("command -v stest > /dev/null") != 0) {
		state.SkipWithError("stest is not installed (Debian's suckless-tools)");
		return;
	}
	for (auto _ : state)
		Run("for d in /usr/bin /usr/local/bin; do stest -flx \"$d\"; done | sort -u > /dev/null");
}

// A home of its own for a run outside a sandbox, so that the settings, the
// attribute index and the history of the real home are never touched: the
// sandbox's directory, with no platform root set.
class Home {
public:
	Home()
	{
		fEnvironment.Set("PLATFORM_ROOT", nullptr);
		fEnvironment.Set("HOME", fDirectory.Root().c_str());
		for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
			fEnvironment.Set(variable, nullptr);
	}

private:
	Sandbox fDirectory;
	ScopedEnvironment fEnvironment;
};

// The refresh of a Linux run: every directory on this machine's PATH.
void BM_RefreshWholePath(benchmark::State& state)
{
	Home home;
	MeasureRefresh(state);
	state.counters["directories"] = (double)find_bin_directories().size();
}

// The same directories through stest.
void BM_StestWholePath(benchmark::State& state)
{
	if (system("command -v stest > /dev/null") != 0) {
		state.SkipWithError("stest is not installed (Debian's suckless-tools)");
		return;
	}
	std::string directories;
	for (const std::string& directory : search_path_directories(getenv("PATH")))
		directories += " '" + directory + "'";
	for (auto _ : state)
		Run("for d in" + directories + "; do stest -flx \"$d\"; done | sort -u > /dev/null");
}

// Making the list of PATH's directories, which a first run does before its
// window is up.
void BM_BinDirectories(benchmark::State& state)
{
	Home home;
	for (auto _ : state)
		benchmark::DoNotOptimize(find_bin_directories());
}

BENCHMARK(BM_RefreshRealBin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StestRealBin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BinDirectories)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshWholePath)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StestWholePath)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
