// The index's lookup and its settings file, beside the plain floors they
// are judged against: a strncasecmp loop over the same names, and reading
// the same file into memory and walking it once. The load is measured
// twice: into memory an earlier iteration left in the allocator, and into
// memory fresh from the system, as a start-up gets it, beside the floor of
// that: writing once the least memory an index of as many entries takes.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <Entry.h>
#include <ExeBoxIndex.h>

#include "Sandbox.h"

namespace {

// A sandbox root for the whole run, with one program in a bin directory.
struct BenchRoot {
	BenchRoot()
	{
		sandbox.WriteFile(std::string(Sandbox::kBeosBin) + "/x", "");
		BEntry("/boot/beos/bin/x").GetRef(&sample);
	}

	Sandbox sandbox;
	entry_ref sample;
};

BenchRoot& Root()
{
	static BenchRoot root;
	return root;
}

std::string NameOf(int i)
{
	// Names spread over the alphabet like a bin directory's.
	std::string name(1, char('a' + i % 26));
	name += "prog" + std::to_string(i);
	return name;
}

// Fills the index with count names; the last one is "zzlast".
void FillIndex(int count)
{
	if (sPathData == nullptr)
		sPathData = new IndexList;
	sPathData->MakeEmpty();
	const entry_ref& sample = Root().sample;
	for (int i = 0; i < count - 1; i++)
		sPathData->AddItem(entry_ref(sample.device, sample.directory, NameOf(i).c_str()));
	sPathData->AddItem(entry_ref(sample.device, sample.directory, "zzlast"));
}

const char* TextFor(int which)
{
	return which == 0 ? "zzla" : "qqnothing";
}

void BM_FindMatch(benchmark::State& state)
{
	FillIndex((int)state.range(0));
	const char* text = TextFor((int)state.range(1));
	for (auto _ : state)
		benchmark::DoNotOptimize(FindIndexMatch(text));
}

void BM_StrncasecmpLoop(benchmark::State& state)
{
	std::vector<std::string> names;
	for (int i = 0; i < state.range(0) - 1; i++)
		names.push_back(NameOf((int)i));
	names.push_back("zzlast");
	const char* text = TextFor((int)state.range(1));
	size_t length = strlen(text);
	for (auto _ : state) {
		const std::string* match = nullptr;
		for (const std::string& name : names) {
			if (strncasecmp(name.c_str(), text, length) == 0) {
				match = &name;
				break;
			}
		}
		benchmark::DoNotOptimize(match);
	}
}

void LookupArguments(benchmark::internal::Benchmark* bench)
{
	bench->ArgNames({"entries", "nomatch"});
	for (int count : {1000, 20000, 100000})
		for (int which : {0, 1})
			bench->Args({count, which});
}

BENCHMARK(BM_FindMatch)->Apply(LookupArguments);
BENCHMARK(BM_StrncasecmpLoop)->Apply(LookupArguments);

void BM_SaveSettings(benchmark::State& state)
{
	FillIndex((int)state.range(0));
	for (auto _ : state)
		benchmark::DoNotOptimize(SaveIndexSettings());
}

// Loads the saved settings file again and again; before each load, out of
// the timing, `forget` takes the last load's entries away.
template <class Forget>
void MeasureLoad(benchmark::State& state, Forget forget)
{
	FillIndex((int)state.range(0));
	SaveIndexSettings();
	for (auto _ : state) {
		state.PauseTiming();
		forget();
		state.ResumeTiming();
		benchmark::DoNotOptimize(LoadIndexSettings());
	}
}

void BM_LoadSettings(benchmark::State& state)
{
	MeasureLoad(state, [] {
		sPathData->MakeEmpty();
	});
}

// A load at start-up gets its memory fresh from the system: every page it
// writes first costs a fault, which on some machines outweighs the rest of
// the load. Between iterations the index and the list are given back and
// the allocator returns the freed pages.
void BM_LoadSettingsCold(benchmark::State& state)
{
	MeasureLoad(state, [] {
		delete sPathData;
		sPathData = new IndexList;
		malloc_trim(0);
	});
}

// The floor of a cold load of count entries: fresh pages for a pointer, a
// 24-byte reference and an eight-byte name each, written once.
void BM_FreshMemoryFloor(benchmark::State& state)
{
	const size_t size = (size_t)state.range(0) * (8 + 24 + 8);
	for (auto _ : state) {
		void* pages
			= mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (pages == MAP_FAILED) {
			state.SkipWithError("no memory");
			break;
		}
		memset(pages, 1, size);
		benchmark::DoNotOptimize(pages);
		munmap(pages, size);
	}
}

// The floor for loading: read the file into memory and touch every byte.
void BM_ReadAndWalk(benchmark::State& state)
{
	FillIndex((int)state.range(0));
	SaveIndexSettings();
	std::string path = Root().sandbox.Path(std::string(Sandbox::kSettings) + "/Ombrel");
	for (auto _ : state) {
		int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
		struct stat st;
		fstat(fd, &st);
		std::vector<char> buffer((size_t)st.st_size);
		ssize_t got = read(fd, buffer.data(), buffer.size());
		close(fd);
		unsigned sum = 0;
		for (ssize_t i = 0; i < got; i++)
			sum += (unsigned char)buffer[(size_t)i];
		benchmark::DoNotOptimize(sum);
	}
}

BENCHMARK(BM_LoadSettings)->Arg(1300)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSettingsCold)->Arg(1300)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshMemoryFloor)->Arg(1300)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndWalk)->Arg(1300)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSettings)->Arg(1300)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
