/*
 * Compares the library's handling of 1,000 cyclic words with snap7's client. One measurement times
 * an on-demand ReadWord on a link that also keeps 1,000 cyclic words current, against a direct
 * ReadBytes of the same word. The other times full refreshes of two layouts, one all in DB1 and
 * one spread over 50 data blocks. It sets snap7's Cli_ReadMultiVars batches against the link's
 * cycle, which is started by selecting a page, and counts the segments the server received per
 * refresh. Each result becomes a ratio row in the table.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "SideBySideCases.h"
#include "SideBySideLinks.h"
#include "corvane.h"

namespace corvane::bench {
namespace {

constexpr uint32_t kCyclicItems = 1000;
constexpr int kWordSpacing = 20;  // every 10th word
constexpr int kWordsPerDb = 20;   // the layout over 50 data blocks
constexpr uint32_t kOnDemandId = 5000;
constexpr int kOnDemandStart = 10;  // between two cyclic words
constexpr int kOnDemandSamples = 200;
constexpr int16_t kRefreshPage = 5;
constexpr uint16_t kNoRefreshMs = 60000;  // no re-read during the measurement
constexpr int kRefreshSamples = 7;
constexpr double kWaitSeconds = 30;

// Where the 1,000 words of a layout lie: (data block, start) of item i.
struct TLayout {
    const char* Name;
    bool SpreadOverDbs;
    // When spread, item i goes to data block 1 + i / 20, so items 0..19 lie in DB1 and item 999 in
    // DB50; otherwise every item lies in DB1.
    int Db(uint32_t i) const { return SpreadOverDbs ? 1 + static_cast<int>(i) / kWordsPerDb : 1; }
    int Start(uint32_t i) const {
        // Spread, item 25 starts at byte 20 * 5 = 100 of DB2; not spread, it starts at byte 500 of
        // DB1, so with 2-byte words every 10th word is read.
        return kWordSpacing * static_cast<int>(SpreadOverDbs ? i % kWordsPerDb : i);
    }
};

// snap7's client reads the layout's words with Cli_ReadMultiVars, 20 per request.
bool Snap7Refresh(TSnap7Client& client, const TLayout& layout, uint8_t* buffer) {
    constexpr int kPerRequest = 20;
    int dbs[kPerRequest];
    int starts[kPerRequest];
    // 1,000 items in steps of 20 make 50 requests, each filling 40 bytes of the buffer at offset 2
    // * first; the first failing request ends the refresh with false.
    for (uint32_t first = 0; first < kCyclicItems; first += kPerRequest) {
        for (int k = 0; k < kPerRequest; ++k) {
            dbs[k] = layout.Db(first + static_cast<uint32_t>(k));
            starts[k] = layout.Start(first + static_cast<uint32_t>(k));
        }
        if (client.ReadWords(dbs, starts, kPerRequest, buffer + 2 * first) != 0) return false;
    }
    return true;
}

struct TRefreshFigures {
    std::vector<double> Seconds;
    std::vector<double> Requests;
    int Failures = 0;
};

TRefreshFigures MeasureSnap7Refresh(TSnap7Plc& plc, const TLayout& layout) {
    TRefreshFigures figures;
    TSnap7Client client;
    if (!client.Connect(plc.Port())) {
        figures.Failures = 1;
        return figures;
    }
    std::vector<uint8_t> buffer(2 * kCyclicItems);
    // The warm-up's result is not counted.
    Snap7Refresh(client, layout, buffer.data());  // warm up
    for (int sample = 0; sample < kRefreshSamples; ++sample) {
        // The segments the server receives during a refresh are counted as the requests that
        // refresh took.
        const uint64_t before = plc.SegmentsReceived();
        const auto start = TBenchClock::now();
        figures.Failures += !Snap7Refresh(client, layout, buffer.data());
        figures.Seconds.push_back(SecondsSince(start));
        figures.Requests.push_back(static_cast<double>(plc.SegmentsReceived() - before));
    }
    return figures;
}

// The items sit on a page that is not selected until the measurement selects
// it; each sample re-arms them first (SetStatus 1), then selects the page and
// waits until every one is updated.
TRefreshFigures MeasureOurRefresh(TSnap7Plc& plc, const TLayout& layout) {
    TRefreshFigures figures;
    MakeLinks(1, plc.Address(), false);
    SetCurrentPage(0);
    for (uint32_t i = 0; i < kCyclicItems; ++i) {
        if (!AddWordItem(1 + i, layout.Db(i), layout.Start(i), CV_MODE_CYCLIC, kRefreshPage,
                         kNoRefreshMs))
            ++figures.Failures;
    }
    // A failed AddItem or a failed connect becomes a single failure with no timings, and
    // MeasureFullRefresh then reports the layout as missing.
    if (figures.Failures != 0 || !OpenAndConnect(1, kWaitSeconds)) {
        figures.Failures = 1;
        LinkCount(0);
        return figures;
    }
    for (int sample = 0; sample < kRefreshSamples; ++sample) {
        // Each item is re-armed before the page is selected, so every sample waits for a fresh
        // read of all 1,000 items instead of finding them already updated.
        for (uint32_t id = 1; id <= kCyclicItems; ++id) SetStatus(id, CV_STATE_READ);
        const uint64_t before = plc.SegmentsReceived();
        const auto start = TBenchClock::now();
        SetCurrentPage(kRefreshPage);
        figures.Failures += !WaitForUpdates(1, kCyclicItems, kWaitSeconds);
        figures.Seconds.push_back(SecondsSince(start));
        figures.Requests.push_back(static_cast<double>(plc.SegmentsReceived() - before));
        // Page 0 is selected again so the items stay idle until the next sample re-arms them.
        SetCurrentPage(0);
    }
    LinkCount(0);
    return figures;
}

}  // namespace

void MeasureOnDemandAmongCyclic(TSnap7Plc& plc, TResultTable& table) {
    const std::string what = "on-demand ReadWord / ReadBytes, 1,000 cyclic";
    MakeLinks(1, plc.Address(), false);
    // The on-demand word at byte 10 lies between the cyclic words at bytes 0 and 20, so no cyclic
    // item covers its bytes.
    bool added = AddWordItem(kOnDemandId, 1, kOnDemandStart, CV_MODE_ON_DEMAND_READ, 0, 0);
    for (uint32_t i = 0; i < kCyclicItems; ++i)
        added = added &&
                AddWordItem(1 + i, 1, kWordSpacing * static_cast<int>(i), CV_MODE_CYCLIC, 0, 0);
    // Sampling starts only after every cyclic item has been updated once, so the link is already
    // running its cycle.
    if (!added || !OpenAndConnect(1, kWaitSeconds) ||
        !WaitForUpdates(1, kCyclicItems, kWaitSeconds)) {
        table.AddMissing(what, "the link did not connect or read its items");
        LinkCount(0);
        return;
    }
    int failed = 0;
    int16_t value = 0;
    uint8_t word[2];
    std::vector<double> onDemandUs;
    std::vector<double> directUs;
    for (int sample = 0; sample < kOnDemandSamples; ++sample) {
        // The on-demand and direct calls alternate within each sample, so both meet the same load
        // from the cyclic exchange.
        onDemandUs.push_back(MicrosecondsOf([&] { failed += !ReadWord(kOnDemandId, &value); }));
        directUs.push_back(MicrosecondsOf(
            [&] { failed += ReadBytes(0, CV_AREA_DB, 1, kOnDemandStart, 2, word) != 0; }));
    }
    LinkCount(0);
    char detail[200];
    std::snprintf(detail, sizeof detail,
                  "median %.0f / %.0f us, %d failed of %d calls (cyclic items always due)",
                  Median(onDemandUs), Median(directUs), failed, 2 * kOnDemandSamples);
    // The row divides the median on-demand time by the median direct time, with 2.0 passed as its
    // goal.
    table.Add(what, Median(onDemandUs) / Median(directUs), "x", 2.0, true, detail);
}

void MeasureFullRefresh(TSnap7Plc& plc, TResultTable& table) {
    const TLayout layouts[] = {{"every 10th word of DB1", false},
                               {"20 words in each of 50 DBs", true}};
    for (const TLayout& layout : layouts) {
        const std::string what = std::string("full refresh, ") + layout.Name;
        // snap7's refresh runs first, while no link of ours exists; MeasureOurRefresh then creates
        // and drops its own link.
        const TRefreshFigures theirs = MeasureSnap7Refresh(plc, layout);
        const TRefreshFigures ours = MeasureOurRefresh(plc, layout);
        // A side that connected but had failed samples still has timings; only a side with no
        // timings gives a missing row.
        if (ours.Seconds.empty() || theirs.Seconds.empty()) {
            table.AddMissing(what, "a client could not connect or register its items");
            continue;
        }
        char detail[240];
        std::snprintf(detail, sizeof detail,
                      "median %.2f / %.2f ms, requests %.0f / %.0f, failed samples %d / %d",
                      Median(ours.Seconds) * 1e3, Median(theirs.Seconds) * 1e3,
                      Median(ours.Requests), Median(theirs.Requests), ours.Failures,
                      theirs.Failures);
        table.Add(what, Median(ours.Seconds) / Median(theirs.Seconds), "x", 0.5, true, detail);
    }
}

}  // namespace corvane::bench
