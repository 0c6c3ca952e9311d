#include "link/ExchangePacing.h"

#include <algorithm>

#include "util/Generic.h"

namespace corvane {

namespace {

// Milliseconds left of spanMs that began at start, seen at now.
uint32_t Remaining(uint32_t start, uint32_t spanMs, uint32_t now) {
    const uint32_t elapsed = TicksElapsed(start, now);
    return elapsed >= spanMs ? 0 : spanMs - elapsed;
}

// When a refresh scan will next re-arm an item: not before the item is ripe,
// and not before the scan itself is due.
uint32_t NextRefreshDelay(const TStepAftermath& after) {
    const TRefreshOutlook& refresh = after.Refresh;
    if (!refresh.Waiting) return kNoStepDue;
    const uint32_t scanDue = Remaining(after.LastScanTick, after.ScanIntervalMs, refresh.ScanTick);
    const uint32_t fromScan = std::max(refresh.WaitingDueMs, scanDue);
    return Remaining(refresh.ScanTick, fromScan, after.Now);
}

}  // namespace

TRefreshOutlookBuilder::TRefreshOutlookBuilder() {
    EarliestDueMs.fill(kNoStepDue);
}

void TRefreshOutlookBuilder::NoteDone(uint8_t scanClass) {
    HasDone.set(scanClass);
}

void TRefreshOutlookBuilder::NoteWaiting(uint8_t scanClass, uint32_t dueMs) {
    HasDone.set(scanClass);
    EarliestDueMs[scanClass] = std::min(EarliestDueMs[scanClass], dueMs);
}

TRefreshOutlook TRefreshOutlookBuilder::Result(uint32_t scanTick, bool rearmed) const {
    TRefreshOutlook outlook;
    outlook.ScanTick = scanTick;
    outlook.Rearmed = rearmed;
    uint32_t earliest = kNoStepDue;
    for (int c = 0; c < kClassCount && HasDone.test(c); ++c) {
        earliest = std::min(earliest, EarliestDueMs[c]);
    }
    outlook.Waiting = earliest != kNoStepDue;
    outlook.WaitingDueMs = outlook.Waiting ? earliest : 0;
    return outlook;
}

uint32_t StepDelayMs(const TStepAftermath& after) {
    const bool working = after.Connected && !after.Aborted;
    // More may be waiting behind a batch, before the place the search began,
    // or among the items the scan has just re-armed.
    if (working && (after.Transferred || !after.SearchedFromStart || after.Refresh.Rearmed)) {
        return 0;
    }
    uint32_t delay = NextRefreshDelay(after);
    if (!after.Connected && !after.Aborted) {
        delay =
            std::min(delay, Remaining(after.LastAttemptTick, after.ReconnectAfterMs, after.Now));
    }
    return delay;
}

}  // namespace corvane
