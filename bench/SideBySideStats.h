// Timing helpers of the side-by-side harness: a stopwatch and the order
// statistics that the result table reports.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace corvane::bench {

using TBenchClock = std::chrono::steady_clock;

inline double SecondsSince(TBenchClock::time_point start) {
    return std::chrono::duration<double>(TBenchClock::now() - start).count();
}

// Runs call once and returns how long it took, in microseconds.
template <typename TCall>
double MicrosecondsOf(const TCall& call) {
    const auto start = TBenchClock::now();
    call();
    return std::chrono::duration<double, std::micro>(TBenchClock::now() - start).count();
}

inline double Median(std::vector<double> samples) {
    if (samples.empty()) return 0;
    const size_t middle = samples.size() / 2;
    std::nth_element(samples.begin(), samples.begin() + middle, samples.end());
    return samples[middle];
}

inline double Minimum(const std::vector<double>& samples) {
    return samples.empty() ? 0 : *std::min_element(samples.begin(), samples.end());
}

}  // namespace corvane::bench
