/*
 * Times one-word reads from a data block, comparing the library's direct ReadBytes with snap7's
 * Cli_DBRead against the same server, and adds two ratio rows to the table. Both clients first
 * make warm-up calls. They are then timed in alternating blocks of single calls, and the minimum
 * and median times give the two ratios, ours over theirs.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "SideBySideCases.h"
#include "SideBySideLinks.h"
#include "corvane.h"

namespace corvane::bench {
namespace {

constexpr int kWarmUpCalls = 200;
constexpr int kBlocks = 20;
constexpr int kCallsPerBlock = 100;
constexpr int kDb = 1;
constexpr int kStart = 100;

}  // namespace

void MeasureDirectReads(TSnap7Plc& plc, TResultTable& table) {
    const std::string what = "direct ReadBytes / Cli_DBRead";
    MakeLinks(1, plc.Address(), false);
    TSnap7Client reference;
    // One link is opened and given up to 10 seconds to connect; if either client fails, the table
    // gets a missing row and nothing is timed.
    if (!OpenAndConnect(1, 10) || !reference.Connect(plc.Port())) {
        table.AddMissing(what, "a client could not connect");
        return;
    }
    uint8_t word[2];
    int failures = 0;
    auto ours = [&] { failures += ReadBytes(0, CV_AREA_DB, kDb, kStart, 2, word) != 0; };
    auto theirs = [&] { failures += reference.DBRead(kDb, kStart, 2, word) != 0; };
    for (int i = 0; i < kWarmUpCalls; ++i) {
        ours();
        theirs();
    }
    // Failures during warm-up are dropped, so the detail counts only failures among the timed
    // calls.
    failures = 0;
    // Blocks of each in turn, so that a change of machine load meets both.
    std::vector<double> oursUs;
    std::vector<double> theirsUs;
    for (int block = 0; block < kBlocks; ++block) {
        for (int i = 0; i < kCallsPerBlock; ++i) oursUs.push_back(MicrosecondsOf(ours));
        for (int i = 0; i < kCallsPerBlock; ++i) theirsUs.push_back(MicrosecondsOf(theirs));
    }
    LinkCount(0);
    char detail[200];
    std::snprintf(detail, sizeof detail,
                  "min %.1f / %.1f us, median %.1f / %.1f us, %d failed of %zu", Minimum(oursUs),
                  Minimum(theirsUs), Median(oursUs), Median(theirsUs), failures,
                  oursUs.size() + theirsUs.size());
    // The ratio divides our time by theirs, so a minimum of 40 us against 50 us gives 0.8.
    table.Add(what + ", minimum", Minimum(oursUs) / Minimum(theirsUs), "x", 1.0, true, detail);
    table.Add(what + ", median", Median(oursUs) / Median(theirsUs), "x", 1.0, true,
              "(no goal of its own; same samples)");
}

}  // namespace corvane::bench
