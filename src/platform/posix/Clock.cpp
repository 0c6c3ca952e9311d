/*
 * Provides the clock calls on POSIX through clock_gettime. The tick count and the performance
 * counter both read CLOCK_MONOTONIC in nanoseconds, which is why the frequency is a fixed 10^9.
 * Wall-clock time comes from CLOCK_REALTIME broken down by localtime_r.
 */
#include "platform/Clock.h"

#include <cerrno>
#include <ctime>

namespace corvane::platform {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kNanosPerMilli = 1000000;
constexpr int64_t kMillisPerSecond = 1000;
constexpr int kTmYearBase = 1900;

int64_t MonotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

}  // namespace

// Whole milliseconds are cut to 32 bits, so the value wraps about every 49.7 days (2^32 ms), as
// the header allows.
uint32_t SystemTickMs() {
    return static_cast<uint32_t>(static_cast<uint64_t>(MonotonicNanos() / kNanosPerMilli));
}

int64_t PerformanceCounter() {
    return MonotonicNanos();
}

int64_t PerformanceFrequency() {
    return kNanosPerSecond;
}

void SleepMs(uint32_t ms) {
    // The wait is split into seconds and nanoseconds; for example, 1500 ms becomes 1 s plus
    // 500,000,000 ns.
    timespec rest{static_cast<time_t>(ms / kMillisPerSecond),
                  static_cast<long>(ms % kMillisPerSecond) * kNanosPerMilli};
    // A signal interrupts nanosleep; carry on with what is left.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

CvSystemTime LocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    CvSystemTime result{};
    result.wYear = static_cast<uint16_t>(local.tm_year + kTmYearBase);
    result.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    result.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    result.wDay = static_cast<uint16_t>(local.tm_mday);
    result.wHour = static_cast<uint16_t>(local.tm_hour);
    result.wMinute = static_cast<uint16_t>(local.tm_min);
    // A leap second (tm_sec 60) is folded into 59, as SYSTEMTIME has no room for it.
    result.wSecond = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    // Truncated rather than rounded, so the value stays within 0 to 999.
    result.wMilliseconds = static_cast<uint16_t>(now.tv_nsec / kNanosPerMilli);
    return result;
}

}  // namespace corvane::platform
