/*
 * Samples link 0 and the live items, lays them out as TLiveTable frames and paces the refreshes.
 * ShowItemsFrame refills the caller's sample vector and hands it to ShowSampledFrame, which pairs
 * items and samples by index into rows for TLiveTable::Show. RunFrames calls a frame callback on a
 * schedule counted from its own start, and WaitConnected polls link 0. Both stop early when
 * SleepUnlessInterrupted reports Ctrl-C.
 */
#include "LiveView.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "Interrupt.h"
#include "corvane.h"

namespace corvane::cli {

namespace {

using Clock = std::chrono::steady_clock;

const char* YesNo(bool value) {
    return value ? "yes" : "no";
}

int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// How often WaitConnected looks at the link.
constexpr int kConnectPollMs = 10;

}  // namespace

TLinkSample SampleLink(int32_t link) {
    TLinkSample sample;
    sample.Connected = IsConnected(link) != 0;
    sample.Online = IsOnLine(link) != 0;
    sample.ReadWritePercent = ReadWritePercent(link);
    sample.LinkTimeMs = LinkTime(link);
    return sample;
}

std::string LinkStatusLine(int64_t elapsedMs, const std::string& peer, const TLinkSample& link) {
    char line[256];
    // snprintf cuts the line at 255 characters rather than overflowing; 2049 ms shows as "t 2.0
    // s".
    std::snprintf(line, sizeof line,
                  "t %.1f s  link 0 to %s  connected %s  online %s  read/write %d %%  "
                  "link time %d ms",
                  elapsedMs / 1000.0, peer.c_str(), YesNo(link.Connected), YesNo(link.Online),
                  static_cast<int>(link.ReadWritePercent), static_cast<int>(link.LinkTimeMs));
    return line;
}

bool ItemsHaveNames(const std::vector<TLiveItem>& items) {
    for (const TLiveItem& item : items) {
        if (!item.Name.empty()) return true;
    }
    return false;
}

void ShowItemsFrame(TLiveTable& table, const std::vector<std::string>& status,
                    const std::vector<TLiveItem>& items, std::vector<TItemSample>& samples) {
    samples.clear();
    for (const TLiveItem& item : items) samples.push_back(SampleLiveItem(item));
    ShowSampledFrame(table, status, items, samples);
}

void ShowSampledFrame(TLiveTable& table, const std::vector<std::string>& status,
                      const std::vector<TLiveItem>& items,
                      const std::vector<TItemSample>& samples) {
    const bool named = ItemsHaveNames(items);
    std::vector<std::vector<std::string>> rows;
    // Stops at the shorter vector, so missing samples drop the trailing items instead of reading
    // past the end.
    for (size_t i = 0; i < items.size() && i < samples.size(); ++i)
        rows.push_back(LiveItemRow(items[i], samples[i], named));
    table.Show(status, rows);
}

bool RunFrames(int intervalMs, int seconds, const std::function<void(int64_t)>& frame) {
    const Clock::time_point start = Clock::now();
    const int64_t endMs = static_cast<int64_t>(seconds) * 1000;
    for (int64_t due = intervalMs;; due += intervalMs) {
        // With intervalMs 300 and seconds 1, frames fall due at 300, 600 and 900 ms; 1200 passes
        // the end, so it is pulled back to 1000 and that frame is the last.
        const bool last = seconds > 0 && due >= endMs;
        if (last) due = endMs;
        // Frames keep to the start's rhythm: a slow frame does not delay the next ones.
        const int64_t wait = std::max<int64_t>(0, due - MillisecondsSince(start));
        if (!SleepUnlessInterrupted(static_cast<int>(wait))) return true;
        frame(MillisecondsSince(start));
        if (last) return false;
    }
}

bool WaitConnected(int timeoutMs) {
    const Clock::time_point start = Clock::now();
    while (IsConnected(0) == 0) {
        // The time-out is checked before each sleep, so a time-out of 0 gives up at once unless
        // the link is already connected; Ctrl-C also ends in false.
        if (MillisecondsSince(start) >= timeoutMs) return false;
        if (!SleepUnlessInterrupted(kConnectPollMs)) return false;
    }
    return true;
}

}  // namespace corvane::cli
