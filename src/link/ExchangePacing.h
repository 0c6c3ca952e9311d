#pragma once

// When the exchange thread of a link has to step next. The thread sleeps until
// then, so that an idle link costs nothing; everything that makes work sooner
// (item calls, settings, direct requests that change the connection, OpenLink
// and CloseLink) wakes it early.
#include <array>
#include <bitset>
#include <cstdint>

namespace corvane {

// The delay of a step that only a wake-up can bring.
constexpr uint32_t kNoStepDue = UINT32_MAX;

// What a refresh scan saw of the items that a later scan will re-arm.
struct TRefreshOutlook {
    uint32_t ScanTick = 0;      // when the scan ran
    bool Rearmed = false;       // it set some item to be read
    bool Waiting = false;       // some later scan will re-arm an item
    uint32_t WaitingDueMs = 0;  // from ScanTick: when the first of those is ripe (0: already)
};

// Collects the outlook while the scan walks the items. Only classes that the
// rotation can reach count: it goes back to class 0 at the first class without
// done items, so items above such a gap wait for a change of the table, not
// for time.
class TRefreshOutlookBuilder {
  public:
    static constexpr int kClassCount = 256;

    TRefreshOutlookBuilder();
    // A done item of the class (what keeps the rotation going past it).
    void NoteDone(uint8_t scanClass);
    // A done item that a later scan of its class re-arms once dueMs have passed.
    void NoteWaiting(uint8_t scanClass, uint32_t dueMs);
    TRefreshOutlook Result(uint32_t scanTick, bool rearmed) const;

  private:
    std::bitset<kClassCount> HasDone;
    std::array<uint32_t, kClassCount> EarliestDueMs;
};

// What the step left behind that decides when the next one is due.
struct TStepAftermath {
    uint32_t Now = 0;
    bool Transferred = false;
    bool SearchedFromStart = true;  // the batch search began at the first item
    bool Connected = false;
    bool Aborted = false;
    uint32_t LastAttemptTick = 0;
    uint32_t ReconnectAfterMs = 0;  // the link's time-out + RetryDelayMs
    uint32_t LastScanTick = 0;
    uint32_t ScanIntervalMs = 0;
    TRefreshOutlook Refresh;
};

// Milliseconds from after.Now until the next step is due; 0 for at once,
// kNoStepDue when nothing but a wake-up can bring work.
uint32_t StepDelayMs(const TStepAftermath& after);

}  // namespace corvane
