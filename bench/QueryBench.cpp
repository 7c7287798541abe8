// The boot volume's attribute query against the full walk that reindex
// makes of the same volume: 100,000 files of which 2,000 carry the indexed
// attributes, marked, then indexed more than two seconds later, as
// installed files are. The query has to be at least 50 times faster.

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <AttributeIndex.h>
#include <Query.h>
#include <VolumeRoster.h>

namespace fs = std::filesystem;

namespace {

const int kFolders = 100;
const int kSubfolders = 10;
const int kFilesPerSubfolder = 100;
const int kMarkEvery = 50;
const int kFiles = kFolders * kSubfolders * kFilesPerSubfolder;
const int kMarked = kFiles / kMarkEvery;
const char kPredicate[]
	= "((BEOS:APP_SIG==\"application*\")&&(BEOS:TYPE==\"application/x-vnd.Be-elfexecutable\"))";

void SetString(const std::string& path, const char* name, const std::string& text)
{
	std::string value = "SMIM" + text + '\0';
	setxattr(path.c_str(), (std::string("user.") + name).c_str(), value.data(), value.size(), 0);
}

// A sandbox root beside the benchmark program, in the build directory,
// removed when the program ends.
struct BenchTree {
	BenchTree()
	{
		std::string pattern
			= (fs::read_symlink("/proc/self/exe").parent_path() / "query-bench-XXXXXX").string();
		if (mkdtemp(pattern.data()) == nullptr) {
			perror("mkdtemp");
			exit(1);
		}
		root = pattern;
		setenv("PLATFORM_ROOT", root.c_str(), 1);
		int number = 0;
		for (int folder = 0; folder < kFolders; folder++) {
			for (int sub = 0; sub < kSubfolders; sub++) {
				std::string directory
					= root + "/boot/apps/f" + std::to_string(folder) + "/s" + std::to_string(sub);
				fs::create_directories(directory);
				for (int file = 0; file < kFilesPerSubfolder; file++, number++) {
					std::string path = directory + "/p" + std::to_string(file);
					close(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755));
					if (number % kMarkEvery != 0)
						continue;
					SetString(path, AttributeIndex::kSignatureAttribute,
						"application/x-vnd.bench-" + std::to_string(number));
					SetString(
						path, AttributeIndex::kTypeAttribute, "application/x-vnd.Be-elfexecutable");
				}
			}
		}
		std::this_thread::sleep_for(
			std::chrono::nanoseconds(AttributeIndex::kSettleTime) + std::chrono::milliseconds(100));
		AttributeIndex::WalkCounts counts;
		if (AttributeIndex::Rebuild(nullptr, &counts) != B_OK || counts.marked != kMarked) {
			fprintf(stderr, "the bench tree could not be indexed\n");
			exit(1);
		}
	}
	~BenchTree()
	{
		std::error_code error;
		fs::remove_all(root, error);
	}

	std::string root;
};

BenchTree& Tree()
{
	static BenchTree tree;
	return tree;
}

int RunQuery()
{
	BVolume volume;
	BVolumeRoster().GetBootVolume(&volume);
	BQuery query;
	query.SetVolume(&volume);
	query.SetPredicate(kPredicate);
	query.Fetch();
	entry_ref ref;
	int count = 0;
	while (query.GetNextRef(&ref) == B_OK)
		count++;
	return count;
}

void BM_Query(benchmark::State& state)
{
	Tree();
	// The first query records the (missing) applications directories.
	RunQuery();
	for (auto _ : state) {
		int count = RunQuery();
		if (count != kMarked) {
			state.SkipWithError("the query missed files");
			break;
		}
	}
	state.counters["hits"] = kMarked;
}
BENCHMARK(BM_Query)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_Walk(benchmark::State& state)
{
	const std::string& root = Tree().root;
	for (auto _ : state) {
		std::vector<AttributeIndex::Record> records;
		AttributeIndex::WalkCounts counts;
		AttributeIndex::Walk(root, nullptr, &records, &counts);
		if (counts.marked != kMarked || counts.files < (uint64)kFiles) {
			state.SkipWithError("the walk missed files");
			break;
		}
	}
	state.counters["files"] = kFiles;
}
BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Keeps each benchmark's best time per iteration over its repetitions,
// for the comparison at the end: the least disturbed run of each, since
// other work on the machine only ever adds time.
class Recorder : public benchmark::ConsoleReporter {
public:
	void ReportRuns(const std::vector<Run>& runs) override
	{
		for (const Run& run : runs) {
			if (run.error_occurred || run.run_type != Run::RT_Iteration)
				continue;
			std::string name = run.run_name.function_name;
			double time = run.GetAdjustedRealTime();
			if (fBest.count(name) == 0 || time < fBest[name])
				fBest[name] = time;
		}
		ConsoleReporter::ReportRuns(runs);
	}

	double Best(const char* name) const
	{
		auto found = fBest.find(name);
		return found != fBest.end() ? found->second : 0;
	}

private:
	std::map<std::string, double> fBest;
};

} // namespace

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	Recorder recorder;
	benchmark::RunSpecifiedBenchmarks(&recorder);
	double query = recorder.Best("BM_Query");
	double walk = recorder.Best("BM_Walk");
	if (query > 0 && walk > 0) {
		printf("best of each: query %.2f ms, walk %.1f ms: the indexed query is %.0fx faster"
			   " (goal 50x)\n",
			query, walk, walk / query);
	}
	benchmark::Shutdown();
	return 0;
}
