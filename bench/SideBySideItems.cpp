#include <time.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "SideBySideCases.h"
#include "SideBySideLinks.h"
#include "corvane.h"

namespace corvane::bench {
namespace {

constexpr uint32_t kItems = 10000;
constexpr int16_t kUnselectedPage = 7;  // the exchange cycle leaves the items alone
constexpr int kRounds = 5;
constexpr long kCallsPerThread = 2000000;

// Reads the items first..first+count-1 in turn, calls times; returns the failures.
long ReadInTurn(uint32_t first, uint32_t count, long calls) {
    long failures = 0;
    uint32_t offset = 0;
    int16_t value = 0;
    for (long i = 0; i < calls; ++i) {
        failures += ReadWord(first + offset, &value) != 1;
        if (++offset == count) offset = 0;
    }
    return failures;
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// One round: `threads` threads make kCallsPerThread calls each, every thread
// on its own share of the items. Wall time of the round, and the CPU time
// that the threads spent per call.
struct TRound {
    double WallSeconds = 0;
    double CpuNsPerCall = 0;
};

TRound RunRound(int threads, std::atomic<long>& failures) {
    std::atomic<bool> go{false};
    std::vector<double> cpuSeconds(static_cast<size_t>(threads));
    std::vector<std::thread> readers;
    const uint32_t share = kItems / static_cast<uint32_t>(threads);
    for (int t = 0; t < threads; ++t) {
        readers.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            const double start = ThreadCpuSeconds();
            failures += ReadInTurn(1 + share * static_cast<uint32_t>(t), share, kCallsPerThread);
            cpuSeconds[static_cast<size_t>(t)] = ThreadCpuSeconds() - start;
        });
    }
    const auto start = TBenchClock::now();
    go = true;
    for (auto& reader : readers) reader.join();
    TRound round;
    round.WallSeconds = SecondsSince(start);
    double cpu = 0;
    for (double seconds : cpuSeconds) cpu += seconds;
    round.CpuNsPerCall = cpu * 1e9 / (static_cast<double>(kCallsPerThread) * threads);
    return round;
}

}  // namespace

// The link is opened once, which builds the item index, and closed again: the
// reads then deliver the stored values with no exchange thread beside them.
void MeasureCachedReads(TSnap7Plc& plc, TResultTable& table) {
    const std::string what = "cached ReadWord via export, 10,000 items";
    MakeLinks(1, plc.Address(), false);
    for (uint32_t id = 1; id <= kItems; ++id) {
        if (!AddWordItem(id, 1, 2 * static_cast<int>(id - 1), CV_MODE_CYCLIC, kUnselectedPage, 0)) {
            table.AddMissing(what, "AddItem failed");
            return;
        }
    }
    OpenLink(0);
    CloseLink(0);
    std::atomic<long> failures{0};
    ReadInTurn(1, kItems, kItems);  // warm up
    std::vector<double> singleCpu, pairCpu, singleWall, pairWall;
    for (int round = 0; round < kRounds; ++round) {
        const TRound single = RunRound(1, failures);
        const TRound pair = RunRound(2, failures);
        singleCpu.push_back(single.CpuNsPerCall);
        pairCpu.push_back(pair.CpuNsPerCall);
        singleWall.push_back(single.WallSeconds * 1e9 / kCallsPerThread);
        pairWall.push_back(pair.WallSeconds * 1e9 / kCallsPerThread);
    }
    LinkCount(0);
    // The figures come from the threads' CPU time: on two idle cores it equals
    // their wall time, and on a busy machine it leaves out the time the threads
    // waited for a core. Calls that contend show up as CPU time all the same.
    char detail[240];
    std::snprintf(detail, sizeof detail,
                  "CPU time, median of %d rounds of %ld calls; wall %.1f ns; %ld failed", kRounds,
                  kCallsPerThread, Median(singleWall), failures.load());
    table.Add(what + ", 1 thread", Median(singleCpu), "ns", 60, true, detail);
    std::snprintf(detail, sizeof detail,
                  "CPU %.1f ns per call with two threads; wall throughput ratio %.2f x",
                  Median(pairCpu), 2 * Median(singleWall) / Median(pairWall));
    table.Add(what + ", 2 threads / 1", 2 * Median(singleCpu) / Median(pairCpu), "x", 1.6, false,
              detail);
}

}  // namespace corvane::bench
