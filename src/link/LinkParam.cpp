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

void SplitHostAndPort(const std::string& text, std::string& host, int32_t& port) {
    host = text;
    port = 0;
    const size_t colon = text.rfind(':');
    // One colon only: an IPv6 literal is not a host of ours, and "a:b:c" stays as it is.
    if (colon == std::string::npos || text.find(':') != colon || colon + 1 >= text.size()) return;
    int32_t value = 0;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return;
        value = value * 10 + (c - '0');
        if (value > 65535) return;
    }
    if (value == 0) return;
    host = text.substr(0, colon);
    port = value;
}

}  // namespace corvane
