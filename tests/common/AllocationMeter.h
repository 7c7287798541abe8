#pragma once

// AllocationMeter: what a piece of code allocated through operator new
// since the meter was made: its largest single allocation and the most it
// held at once, so that a test can tell that damaged or hostile input
// never made a reader allocate what the input only claims. Linking this
// file replaces the global operator new and delete of the test program.
// Counts every thread's allocations; one meter at a time.

#include <cstddef>

class AllocationMeter {
public:
	AllocationMeter();

	size_t Largest() const;
	// The peak of bytes held beyond what was held when the meter was made.
	size_t Peak() const;
};
