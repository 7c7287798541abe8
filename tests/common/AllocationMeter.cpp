#include "AllocationMeter.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

std::atomic<size_t> sLargest{0};
std::atomic<long long> sLive{0};
std::atomic<long long> sPeak{0};
std::atomic<long long> sBase{0};

void Raise(std::atomic<size_t>& value, size_t to)
{
	size_t current = value.load(std::memory_order_relaxed);
	while (to > current && !value.compare_exchange_weak(current, to)) {
	}
}

void RaisePeak(long long to)
{
	long long current = sPeak.load(std::memory_order_relaxed);
	while (to > current && !sPeak.compare_exchange_weak(current, to)) {
	}
}

} // namespace

void* operator new(size_t size)
{
	void* memory = malloc(size > 0 ? size : 1);
	if (memory == nullptr)
		throw std::bad_alloc();
	Raise(sLargest, size);
	RaisePeak(sLive += (long long)malloc_usable_size(memory));
	return memory;
}

// Out of line, or the compiler, seeing free() meet a pointer from new,
// takes the pair for a mismatch.
__attribute__((noinline)) void operator delete(void* memory) noexcept
{
	if (memory == nullptr)
		return;
	sLive -= (long long)malloc_usable_size(memory);
	free(memory);
}

__attribute__((noinline)) void operator delete(void* memory, size_t) noexcept
{
	operator delete(memory);
}

AllocationMeter::AllocationMeter()
{
	sLargest = 0;
	sBase = sLive.load();
	sPeak = sBase.load();
}

size_t AllocationMeter::Largest() const
{
	return sLargest.load();
}

size_t AllocationMeter::Peak() const
{
	long long peak = sPeak.load() - sBase.load();
	return peak > 0 ? (size_t)peak : 0;
}
