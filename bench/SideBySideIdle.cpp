/*
 * Measures the CPU used by this process while 256 links to a snap7 server in a child process sit
 * connected and idle, once without the watchdog and once with it. For each case it builds and
 * connects the links and lets them settle for a second. It then divides the process's CPU time
 * over three seconds of sleep by the wall time that passed.
 */
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "SideBySideCases.h"
#include "SideBySideLinks.h"
#include "Snap7Peer.h"
#include "corvane.h"

namespace corvane::bench {
namespace {

constexpr int kIdleLinks = 256;
constexpr auto kSettle = std::chrono::seconds(1);
constexpr auto kMeasured = std::chrono::seconds(3);
constexpr double kConnectSeconds = 60;

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Percent of one core that the process used while its links sat idle.
bool IdleCpuPercent(const std::string& address, bool useWatchDog, double& percent) {
    MakeLinks(kIdleLinks, address, useWatchDog);
    const bool connected = OpenAndConnect(kIdleLinks, kConnectSeconds);
    if (connected) {
        std::this_thread::sleep_for(kSettle);
        const double cpuBefore = ProcessCpuSeconds();
        const auto start = TBenchClock::now();
        std::this_thread::sleep_for(kMeasured);
        // For example, 0.03 s of CPU over 3.0 s of wall time gives 1 percent of one core.
        percent = 100 * (ProcessCpuSeconds() - cpuBefore) / SecondsSince(start);
    }
    // The links are dropped whether or not they connected, so the next case starts with none.
    LinkCount(0);
    return connected;
}

}  // namespace

void MeasureIdleLinks(TResultTable& table) {
    testing::TSnap7Peer peer;
    std::string error;
    if (!peer.Start(false, &error)) {
        table.AddMissing("idle links", error);
        return;
    }
    const std::string address = "127.0.0.1:" + std::to_string(peer.Port());
    for (bool useWatchDog : {false, true}) {
        const std::string what =
            std::string("256 idle links, CPU, ") + (useWatchDog ? "watchdog" : "no watchdog");
        double percent = 0;
        if (!IdleCpuPercent(address, useWatchDog, percent)) {
            table.AddMissing(what, "not every link connected");
            continue;
        }
        table.Add(what, percent, "%", 1.0, true, "getrusage over 3 s, % of one core");
    }
    peer.Stop();
}

}  // namespace corvane::bench
