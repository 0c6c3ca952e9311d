#include "platform/TimerPrecision.h"

#include <timeapi.h>
#include <windows.h>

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
