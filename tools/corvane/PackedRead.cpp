// read --tags: the tags as items of link 0, so that the library packs them
// into few requests, rather than one direct request per tag.
#include "PackedRead.h"

#include <chrono>

#include "Interrupt.h"
#include "ResultText.h"
#include "corvane.h"

namespace corvane::cli {

namespace {

constexpr uint16_t kOnceRefreshMs = 60000;  // no second read while the command runs
constexpr int kPollMs = 2;

bool Finished(uint32_t id) {
    uint8_t updated = 0;
    int32_t code = 0;
    GetUpdated(id, &updated);
    GetErrorCode(id, &code);
    return updated != 0 || code != 0;
}

}  // namespace

std::string RegisterForOneRead(const std::vector<TLiveItem>& items) {
    for (TLiveItem item : items) {
        item.Mode = CV_MODE_CYCLIC_READ;
        item.Page = 0;  // every item, whatever page it belongs to
        item.ScanClass = 0;
        item.RefreshMs = kOnceRefreshMs;
        const std::string why = RegisterLiveItem(item);
        if (!why.empty()) return why;
    }
    return "";
}

std::vector<TItemSample> CollectOneRead(const std::vector<TLiveItem>& items, int boundMs) {
    const auto start = std::chrono::steady_clock::now();
    size_t next = 0;  // items before it have finished
    while (next < items.size()) {
        while (next < items.size() && Finished(items[next].Id)) ++next;
        if (next == items.size()) break;
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited > std::chrono::milliseconds(boundMs)) break;
        if (!SleepUnlessInterrupted(kPollMs)) break;
    }
    std::vector<TItemSample> samples;
    samples.reserve(items.size());
    for (const TLiveItem& item : items) {
        TItemSample sample = SampleLiveItem(item);
        if (!sample.Updated && sample.ErrorCode == 0) {
            sample.HasValue = false;
            sample.ErrorCode = CV_ERR_TIMEOUT;
            sample.ErrorText = LibraryText(CV_ERR_TIMEOUT);
        }
        if (sample.ErrorCode != 0) sample.HasValue = false;
        samples.push_back(sample);
    }
    return samples;
}

}  // namespace corvane::cli
