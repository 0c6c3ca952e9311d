#include "link/LinkParam.h"

#include <algorithm>

namespace corvane {

namespace {

uint32_t TimeSpan(int32_t ms, int32_t fallback) {
    return static_cast<uint32_t>(ms <= 0 ? fallback : std::min(ms, kLongestSettingMs));
}

}  // namespace

uint32_t UsableTimeout(int32_t timeoutMs) {
    return TimeSpan(timeoutMs, kDefaultTimeoutMs);
}

uint32_t UsableConnectTimeout(int32_t connectTimeoutMs) {
    return TimeSpan(connectTimeoutMs, kDefaultConnectTimeoutMs);
}

// 0 is a scan at every pass of the exchange thread.
uint32_t UsableScanInterval(int32_t scanIntervalMs) {
    if (scanIntervalMs < 0) return kDefaultScanIntervalMs;
    return static_cast<uint32_t>(std::min(scanIntervalMs, kLongestSettingMs));
}

int32_t UsableRetries(int32_t retries) {
    return std::clamp(retries, 0, kMostRetries);
}

}  // namespace corvane
