/*
 * Windows versions of the platform clock: a millisecond tick, the high-resolution counter and its
 * frequency, sleeping, and the local time.
 */
#include "platform/Clock.h"

#include <windows.h>

namespace corvane::platform {

uint32_t SystemTickMs() {
    // GetTickCount wraps after about 49.7 days; a difference of two ticks taken as uint32_t stays
    // right across the wrap.
    return static_cast<uint32_t>(GetTickCount());
}

int64_t PerformanceCounter() {
    LARGE_INTEGER counter{};
    // A failed query yields 0, not an error, so a caller dividing by the frequency must check for
    // 0.
    if (!QueryPerformanceCounter(&counter)) return 0;
    return counter.QuadPart;
}

int64_t PerformanceFrequency() {
    LARGE_INTEGER frequency{};
    if (!QueryPerformanceFrequency(&frequency)) return 0;
    return frequency.QuadPart;
}

void SleepMs(uint32_t ms) {
    Sleep(ms);
}

// Each field is copied by name into CvSystemTime, so nothing depends on the two structs sharing a
// layout.
CvSystemTime LocalTime() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    CvSystemTime result{};
    result.wYear = local.wYear;
    result.wMonth = local.wMonth;
    result.wDayOfWeek = local.wDayOfWeek;
    result.wDay = local.wDay;
    result.wHour = local.wHour;
    result.wMinute = local.wMinute;
    result.wSecond = local.wSecond;
    result.wMilliseconds = local.wMilliseconds;
    return result;
}

}  // namespace corvane::platform
