/*
 * Replaces the program's global operator new and delete with versions that keep running totals in
 * atomics shared by all threads. Allocations go through Allocate() and releases through Release(),
 * so the live count balances. A meter holds no data of its own: its constructor resets the shared
 * largest size and takes the present live count as the base from which Peak() measures.
 */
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
	// A failed exchange reloads current, so the loop also ends when another thread has stored a
	// larger value.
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

namespace {

void* Allocate(size_t size) noexcept
{
	// A request for 0 bytes still needs a pointer that is not null, which malloc(0) does not
	// promise.
	void* memory = malloc(size > 0 ? size : 1);
	if (memory != nullptr) {
		Raise(sLargest, size);
		RaisePeak(sLive += (long long)malloc_usable_size(memory));
	}
	return memory;
}

void Release(void* memory) noexcept
{
	if (memory == nullptr)
		return;
	// Must come before free(). It subtracts the usable size, the same measure that Allocate()
	// added, because many forms of delete get no size.
	sLive -= (long long)malloc_usable_size(memory);
	free(memory);
}

} // namespace

// Every form, so that no allocation of one kind meets a release of the
// other. Out of line, or the compiler, seeing free() meet a pointer from
// new, takes the pair for a mismatch.
void* operator new(size_t size)
{
	if (void* memory = Allocate(size))
		return memory;
	throw std::bad_alloc();
}

void* operator new[](size_t size)
{
	return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
	return Allocate(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
	return Allocate(size);
}

__attribute__((noinline)) void operator delete(void* memory) noexcept
{
	Release(memory);
}

__attribute__((noinline)) void operator delete[](void* memory) noexcept
{
	Release(memory);
}

__attribute__((noinline)) void operator delete(void* memory, size_t) noexcept
{
	Release(memory);
}

__attribute__((noinline)) void operator delete[](void* memory, size_t) noexcept
{
	Release(memory);
}

__attribute__((noinline)) void operator delete(void* memory, const std::nothrow_t&) noexcept
{
	Release(memory);
}

__attribute__((noinline)) void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
	Release(memory);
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
	// With 1000 bytes live at the start and a peak of 1600 this gives 600.
	long long peak = sPeak.load() - sBase.load();
	return peak > 0 ? (size_t)peak : 0;
}
