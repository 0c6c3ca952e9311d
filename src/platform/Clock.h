#pragma once

#include <cstdint>

#include "corvane.h"

namespace corvane::platform {

// Milliseconds since an arbitrary fixed point (system start), 32 bits, wrapping.
uint32_t SystemTickMs();

// High-resolution counter and its ticks per second; a frequency of 0 means
// the system has no such counter.
int64_t PerformanceCounter();
int64_t PerformanceFrequency();

// Blocks the calling thread for at least ms milliseconds.
void SleepMs(uint32_t ms);

// The current local wall-clock time.
CvSystemTime LocalTime();

}  // namespace corvane::platform
