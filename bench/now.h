/* The clock of the measuring tools written in C: milliseconds on the
   monotonic clock, which no change of the system's time disturbs. */
#pragma once

#include <time.h>

static inline double Now(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
