#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LiveItems.h"
#include "LiveTable.h"

namespace corvane::cli {

// The state of a link as the status calls give it.
struct TLinkSample {
    bool Connected = false;
    bool Online = false;
    int32_t ReadWritePercent = 0;
    int32_t LinkTimeMs = 0;
};

TLinkSample SampleLink(int32_t link);

// "t 2.0 s  link 0 to 127.0.0.1:10102  connected yes  online yes  read/write 100 %
// link time 1 ms", the line above a live table.
std::string LinkStatusLine(int64_t elapsedMs, const std::string& peer, const TLinkSample& link);

// Whether the items have names, which the table then shows.
bool ItemsHaveNames(const std::vector<TLiveItem>& items);

// Shows one frame of items: the status lines, then a row per item.
void ShowItemsFrame(TLiveTable& table, const std::vector<std::string>& status,
                    const std::vector<TLiveItem>& items, std::vector<TItemSample>& samples);

// The same with the samples already taken.
void ShowSampledFrame(TLiveTable& table, const std::vector<std::string>& status,
                      const std::vector<TLiveItem>& items, const std::vector<TItemSample>& samples);

// Calls `frame` every intervalMs (the first time after one interval) with the
// milliseconds since the start, until `seconds` have passed (0: no end) or
// Ctrl-C; the last frame falls on the end. True when Ctrl-C ended it.
bool RunFrames(int intervalMs, int seconds, const std::function<void(int64_t)>& frame);

// Waits until link 0 is connected, at most timeoutMs or until Ctrl-C.
bool WaitConnected(int timeoutMs);

}  // namespace corvane::cli
