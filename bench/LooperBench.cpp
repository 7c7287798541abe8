// A message's round trip through a looper: posted from another thread,
// handled on the looper's thread, and the poster woken by the reply. The
// median and the 99th percentile of single round trips come as counters
// (microseconds), beside Google Benchmark's own mean.

#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "AppDefs.h"
#include "Looper.h"
#include "Message.h"
#include "Messenger.h"

namespace {

enum : uint32 { kEcho = 'echo' };

class EchoLooper : public BLooper {
public:
	EchoLooper() : BLooper("echo") {}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == kEcho)
			message->SendReply(B_REPLY);
		else
			BLooper::MessageReceived(message);
	}
};

void BM_RoundTrip(benchmark::State& state)
{
	BLooper* looper = new EchoLooper;
	looper->Run();
	BMessenger messenger(looper);
	BMessage message(kEcho);
	// A message the size of a key press: a few small fields.
	if (state.range(0) != 0) {
		message.AddInt32("raw_char", 'a');
		message.AddInt32("modifiers", 0);
		message.AddString("bytes", "a");
	}
	std::vector<double> times;
	times.reserve(1 << 20);
	for (auto _ : state) {
		BMessage reply;
		auto start = std::chrono::steady_clock::now();
		messenger.SendMessage(&message, &reply);
		auto end = std::chrono::steady_clock::now();
		times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
		benchmark::DoNotOptimize(reply.what);
	}
	if (looper->Lock())
		looper->Quit();

	std::sort(times.begin(), times.end());
	if (!times.empty()) {
		state.counters["median_us"] = times[times.size() / 2];
		state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
	}
}

BENCHMARK(BM_RoundTrip)->Arg(0)->Arg(1)->ArgName("fields");

} // namespace

BENCHMARK_MAIN();
