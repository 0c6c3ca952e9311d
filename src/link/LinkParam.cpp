/*
 * Maps raw setting values to the durations and counts a link uses, each through a cap or a
 * fallback to its default.
 */
#include "link/LinkParam.h"

#include <algorithm>

namespace corvane {

namespace {

TMilliseconds TimeSpan(int32_t ms, int32_t fallback) {
    // For example, UsableTimeout(0) gives 1000 ms and UsableTimeout(5000000) gives 3600000 ms.
    return MillisecondsOrZero(ms <= 0 ? fallback : std::min(ms, kLongestSettingMs));
}

}  // namespace

TMilliseconds UsableTimeout(int32_t timeoutMs) {
    return TimeSpan(timeoutMs, kDefaultTimeoutMs);
}

TMilliseconds UsableConnectTimeout(int32_t connectTimeoutMs) {
    return TimeSpan(connectTimeoutMs, kDefaultConnectTimeoutMs);
}

// 0 is a scan at every pass of the exchange thread.
TMilliseconds UsableScanInterval(int32_t scanIntervalMs) {
    if (scanIntervalMs < 0) return TMilliseconds{kDefaultScanIntervalMs};
    return MillisecondsOrZero(std::min(scanIntervalMs, kLongestSettingMs));
}

int32_t UsableRetries(int32_t retries) {
    return std::clamp(retries, 0, kMostRetries);
}

}  // namespace corvane
