#include "platform/TimerPrecision.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <timeapi.h>

#include <mutex>

namespace corvane::platform {

namespace {

constexpr UINT kFinePeriodMs = 1;

std::mutex HoldLock;
int Holders = 0;  // guarded by HoldLock

}  // namespace

void HoldFineTimer() {
    std::lock_guard<std::mutex> guard(HoldLock);
    if (Holders++ == 0) timeBeginPeriod(kFinePeriodMs);
}

void ReleaseFineTimer() {
    std::lock_guard<std::mutex> guard(HoldLock);
    if (Holders == 0) return;
    if (--Holders == 0) timeEndPeriod(kFinePeriodMs);
}

}  // namespace corvane::platform
