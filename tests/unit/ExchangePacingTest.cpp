// When an exchange thread steps next, from what its last step left behind, and
// which waiting items count: a table of cases each.
#include <gtest/gtest.h>

#include <vector>

#include "link/ExchangePacing.h"

namespace corvane::testing {
namespace {

// A tick far above zero keeps kNow - 4000 from wrapping.
constexpr uint32_t kNow = 100000;

// Connected and idle: nothing transferred, nothing waiting.
TStepAftermath IdleConnected() {
    // The last attempt and the last scan both fall at kNow, so neither the reconnect wait nor the
    // scan interval has run yet.
    TStepAftermath after;
    after.Now = kNow;
    after.Connected = true;
    after.LastAttemptTick = kNow;
    after.ReconnectAfterMs = 2500;
    after.LastScanTick = kNow;
    after.ScanIntervalMs = 10;
    after.Refresh.ScanTick = kNow;
    return after;
}

TStepAftermath Disconnected(uint32_t lastAttempt) {
    TStepAftermath after = IdleConnected();
    after.Connected = false;
    after.LastAttemptTick = lastAttempt;
    return after;
}

TStepAftermath Waiting(TStepAftermath after, uint32_t dueMs) {
    after.Refresh.Waiting = true;
    after.Refresh.WaitingDueMs = dueMs;
    return after;
}

struct TDelayCase {
    const char* Name;
    TStepAftermath After;
    uint32_t DelayMs;
};

std::vector<TDelayCase> DelayCases() {
    std::vector<TDelayCase> cases;
    auto add = [&](const char* name, TStepAftermath after, uint32_t delay) {
        cases.push_back({name, after, delay});
    };
    TStepAftermath after = IdleConnected();
    add("connected, nothing waiting: no step", after, kNoStepDue);

    after = IdleConnected();
    after.Transferred = true;
    add("a batch went: the next may follow at once", after, 0);

    after = IdleConnected();
    after.SearchedFromStart = false;
    add("the search began mid-table: once more from the start", after, 0);

    after = IdleConnected();
    after.Refresh.Rearmed = true;
    add("the scan re-armed items: read them at once", after, 0);

    // The attempt was 1000 ms ago with a 2500 ms reconnect delay, so 1500 ms remain.
    after = Disconnected(kNow - 1000);
    after.Transferred = true;
    add("the batch failed and dropped the connection: next attempt", after, 1500);

    after = Disconnected(kNow - 1000);
    after.Refresh.Rearmed = true;
    add("re-armed while disconnected: next attempt", after, 1500);

    after = Disconnected(kNow - 4000);
    add("attempt overdue: at once", after, 0);

    // 0x100 - 0xFFFFFF00 in unsigned 32-bit arithmetic is 0x200, that is 512 ms elapsed, leaving
    // 1988 ms.
    after = Disconnected(0xFFFFFF00u);
    after.Now = 0x100;  // 512 ms later, across the wrap
    add("attempt time across the tick wrap", after, 2500 - 512);

    after = Disconnected(kNow);
    after.Aborted = true;
    add("aborted: no attempts, no step", after, kNoStepDue);

    after = IdleConnected();
    after.Connected = true;
    after.Aborted = true;
    after.Transferred = true;
    add("aborted while connected: nothing goes", after, kNoStepDue);

    add("an item ripe in 500 ms", Waiting(IdleConnected(), 500), 500);

    // The item is ripe now, but the scan ran 4 ms ago and its interval is 10 ms, so the step waits
    // 6 ms.
    after = Waiting(IdleConnected(), 0);
    after.LastScanTick = kNow - 4;
    add("an item ripe now waits for the scan", after, 6);

    after = Waiting(IdleConnected(), 0);
    after.ScanIntervalMs = 0;
    add("no scan interval: the scan is always due", after, 0);

    // WaitingDueMs counts from the scan tick; 300 ms have passed since it, so 500 - 300 = 200 ms
    // remain.
    after = Waiting(IdleConnected(), 500);
    after.Now = kNow + 300;
    add("time since the scan counts", after, 200);

    after = Waiting(IdleConnected(), 500);
    after.Now = kNow + 900;
    add("overdue item: at once", after, 0);

    // While disconnected the delay is the earlier of the refresh and the next attempt: 400 against
    // 1500, then 4000 against 1500.
    add("disconnected: the refresh comes first", Waiting(Disconnected(kNow - 1000), 400), 400);
    add("disconnected: the attempt comes first", Waiting(Disconnected(kNow - 1000), 4000), 1500);
    return cases;
}

TEST(ExchangePacingTest, StepDelay) {
    for (const TDelayCase& c : DelayCases()) {
        EXPECT_EQ(c.DelayMs, StepDelayMs(c.After)) << c.Name;
    }
}

// One item as the refresh scan notes it.
struct TNoted {
    uint8_t ScanClass;
    bool Waits;      // one that a later scan re-arms
    uint32_t DueMs;  // when it is ripe, if it waits
};

struct TOutlookCase {
    const char* Name;
    std::vector<TNoted> Items;
    bool Waiting;
    uint32_t DueMs;
};

// A class counts only if every class below it has at least one noted item, done or waiting; the
// earliest due time over the counted classes is the outlook's WaitingDueMs.
TEST(ExchangePacingTest, RefreshOutlookCountsReachableClassesOnly) {
    const TOutlookCase cases[] = {
        {"no items", {}, false, 0},
        {"done items that no scan re-arms", {{0, false, 0}, {1, false, 0}}, false, 0},
        {"one waiting item", {{0, true, 300}}, true, 300},
        {"the earliest of a class", {{0, true, 400}, {0, true, 50}}, true, 50},
        {"a class above a done class", {{0, false, 0}, {1, true, 100}}, true, 100},
        {"the earliest of all reachable classes",
         {{0, true, 400}, {1, true, 30}, {2, true, 70}},
         true,
         30},
        {"class 2 above an empty class 1 is never scanned",
         {{0, true, 400}, {2, true, 100}},
         true,
         400},
        {"nothing done in class 0: the rotation stays there", {{1, true, 100}}, false, 0},
        {"the last class is reachable",
         [] {
             std::vector<TNoted> all;
             // Every class from 0 to 254 has a done item, so class 255 is reachable and its due
             // time of 9 is the result.
             for (int c = 0; c < 256; ++c) all.push_back({static_cast<uint8_t>(c), c == 255, 9});
             return all;
         }(),
         true, 9},
    };
    for (const TOutlookCase& c : cases) {
        TRefreshOutlookBuilder builder;
        for (const TNoted& item : c.Items) {
            if (item.Waits) {
                builder.NoteWaiting(item.ScanClass, item.DueMs);
            } else {
                builder.NoteDone(item.ScanClass);
            }
        }
        // The tick passed in becomes ScanTick and the flag becomes Rearmed, whatever was noted.
        const TRefreshOutlook outlook = builder.Result(kNow, true);
        EXPECT_EQ(kNow, outlook.ScanTick) << c.Name;
        EXPECT_TRUE(outlook.Rearmed) << c.Name;
        EXPECT_EQ(c.Waiting, outlook.Waiting) << c.Name;
        if (c.Waiting) {
            EXPECT_EQ(c.DueMs, outlook.WaitingDueMs) << c.Name;
        }
    }
}

}  // namespace
}  // namespace corvane::testing
