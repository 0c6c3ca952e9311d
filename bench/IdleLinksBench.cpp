// What open, connected links cost while they have nothing to do: the process's
// CPU time and context switches over a few seconds of idling, per second of
// wall time. The links talk to simulators in this process, whose sessions
// block in their socket reads and so add nothing while the links are quiet.
//
// Arguments: links, watchdog (0/1), items (0: none; 1: one cyclic word per
// link with a 1 s refresh time).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvane.h"
#include "iso/IsoTcpServer.h"

namespace corvane {
namespace {

constexpr int kLinksPerSim = static_cast<int>(plcsim::TIsoTcpServer::kMaxClients);
constexpr auto kConnectLimit = std::chrono::seconds(30);
// Longer than the watchdog's deadline (time-out + 1 s), so that the one check
// each watchdog makes after the connection's last socket call is over.
constexpr auto kSettle = std::chrono::milliseconds(2500);
constexpr auto kMeasured = std::chrono::seconds(3);
constexpr uint16_t kRefreshMs = 1000;
constexpr int32_t kTimeoutMs = 1000;
constexpr int32_t kScanIntervalMs = 10;

struct TUsage {
    double CpuSeconds = 0;
    long ContextSwitches = 0;
};

TUsage ProcessUsage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw + usage.ru_nivcsw};
}

// Simulators enough for `links` clients, each on its own loopback port.
std::vector<std::unique_ptr<plcsim::TIsoTcpServer>> StartSims(int links) {
    std::vector<std::unique_ptr<plcsim::TIsoTcpServer>> sims;
    for (int first = 0; first < links; first += kLinksPerSim) {
        plcsim::TSimConfig config;
        config.DataBlocks = {{1, 64}};
        auto sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        if (!sim->Start()) return {};
        sims.push_back(std::move(sim));
    }
    return sims;
}

bool OpenLinks(const std::vector<std::unique_ptr<plcsim::TIsoTcpServer>>& sims, int links,
               bool watchDog, bool items) {
    if (LinkCount(links) != links) return false;
    for (int link = 0; link < links; ++link) {
        const auto& sim = sims[static_cast<size_t>(link / kLinksPerSim)];
        const std::string host = "127.0.0.1:" + std::to_string(sim->Port());
        SetConnParamTCP(link, host.c_str(), kTimeoutMs, watchDog ? 1 : 0);
        SetLinkParam(link, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, 2, kScanIntervalMs, "");
        if (items) {
            AddItem(link, static_cast<uint32_t>(link + 1), CV_AREA_DB, 1, 0, 0, "", CV_TYPE_WORD, 0,
                    CV_MODE_CYCLIC, 0, 0, kRefreshMs, "");
        }
        OpenLink(link);
    }
    const auto until = std::chrono::steady_clock::now() + kConnectLimit;
    for (int link = 0; link < links; ++link) {
        while (IsConnected(link) == 0) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return true;
}

void BM_IdleLinks(benchmark::State& state) {
    const int links = static_cast<int>(state.range(0));
    const bool watchDog = state.range(1) != 0;
    const bool items = state.range(2) != 0;
    auto sims = StartSims(links);
    if (sims.empty()) {
        state.SkipWithError("the simulators did not start");
        return;
    }
    if (!OpenLinks(sims, links, watchDog, items)) {
        LinkCount(0);
        state.SkipWithError("not every link connected");
        return;
    }
    std::this_thread::sleep_for(kSettle);
    double cpuPerSecond = 0;
    double switchesPerSecond = 0;
    for (auto _ : state) {
        const TUsage before = ProcessUsage();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kMeasured);
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        const TUsage after = ProcessUsage();
        state.SetIterationTime(wall.count());
        cpuPerSecond = (after.CpuSeconds - before.CpuSeconds) / wall.count();
        switchesPerSecond = (after.ContextSwitches - before.ContextSwitches) / wall.count();
    }
    state.counters["cpu_percent"] = 100 * cpuPerSecond;
    state.counters["switches_per_s"] = switchesPerSecond;
    LinkCount(0);
}
BENCHMARK(BM_IdleLinks)
    ->ArgNames({"links", "watchdog", "items"})
    ->ArgsProduct({{256}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
