// The clock of the fuzz builds, linked in place of the system's: pauses cost
// no real time but move the fake clock on, so the cycle's pacing neither
// slows the fuzzer down nor makes runs depend on the machine's speed.
#include "FakeWire.h"
#include "platform/Clock.h"

namespace corvane::platform {

uint32_t SystemTickMs() {
    return fuzzing::FuzzTicks();
}

int64_t PerformanceCounter() {
    return fuzzing::FuzzTicks();
}

int64_t PerformanceFrequency() {
    return 1000;
}

void SleepMs(uint32_t ms) {
    fuzzing::PassTime(ms);
}

// A fixed date, so that clock requests repeat exactly.
CvSystemTime LocalTime() {
    CvSystemTime time{};
    time.wYear = 2026;
    time.wMonth = 12;
    time.wDay = 16;
    time.wDayOfWeek = 3;
    time.wHour = 12;
    return time;
}

}  // namespace corvane::platform
