// Line time of a refresh over serial links: values per second for a refresh
// of 10 and of 30 scattered items of one data block, over PPI at 9600 and
// 19200 baud and over an MPI adapter at 38400, on a pseudo-terminal paced like
// a real line (11 bits a character). Each case runs with the planner weighing
// line bytes (gaps cheaper than an item are read) and without (ranges merge
// across gaps only when a request is full), through the library's exports
// against the simulator's PPI slave and MPI adapter.
//
// Run by scripts/bench.sh; figures depend on the machine, run it on an idle one.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SideBySideStats.h"
#include "core/SimFaults.h"
#include "corvane.h"
#include "line/LineHost.h"
#include "link/BatchPlanner.h"
#include "mpi/MpiAdapter.h"
#include "ppi/PpiFaults.h"
#include "ppi/PpiSlave.h"
#include "s7/PlcMemory.h"
#include "s7/RequestLog.h"
#include "s7/S7Constants.h"

namespace corvane::bench {
namespace {

constexpr int kBitsPerCharacter = 11;  // start, 8 data, parity, stop
constexpr int kPlcStation = 2;
constexpr int kDb = 1;  // V memory on the S7-200
constexpr int16_t kRefreshPage = 5;
constexpr uint16_t kNoRefreshMs = 60000;  // no re-read during the measurement
constexpr int kSamples = 5;
constexpr double kWaitSeconds = 30;

struct TLineCase {
    const char* Name;
    int32_t LinkKind;
    int Baud;
};

// A data block as an HMI screen shows it: values of several types with the
// members nobody shows between them. In the sparse layout every fifth gap is
// wide (24 or 40 bytes); in the dense one every gap is narrower than a
// request item's overhead.
struct TLayout {
    const char* Name;
    int32_t Gaps[10];
};

const TLayout kLayouts[] = {{"sparse", {2, 6, 0, 10, 4, 24, 8, 12, 40, 4}},
                            {"dense", {2, 6, 0, 10, 4, 8, 2, 12, 6, 4}}};

struct TLayoutItem {
    int32_t Type;
    int32_t Start;
};

std::vector<TLayoutItem> ScatteredItems(const TLayout& layout, int count) {
    static const int32_t kTypes[] = {CV_TYPE_WORD, CV_TYPE_REAL, CV_TYPE_BYTE, CV_TYPE_DWORD,
                                     CV_TYPE_WORD};
    static const int32_t kSizes[] = {2, 4, 1, 4, 2};
    std::vector<TLayoutItem> items;
    int32_t start = 0;
    for (int i = 0; i < count; ++i) {
        items.push_back({kTypes[i % 5], start});
        start += kSizes[i % 5] + layout.Gaps[i % 10];
    }
    return items;
}

// The simulated PLC at the far end of one paced line.
class TPacedPlc {
  public:
    explicit TPacedPlc(const TLineCase& line) {
        Memory.DefineDb(kDb, 1024);
        std::unique_ptr<plcsim::TLineDevice> device;
        if (line.LinkKind == CV_LINK_PPI) {
            device = std::make_unique<plcsim::TPpiSlave>(
                plcsim::TPpiContext{Memory, Log, Faults, LineFaults});
        } else {
            device = std::make_unique<plcsim::TMpiAdapter>(Memory, Log, 240, kPlcStation);
        }
        Host = std::make_unique<plcsim::TLineHost>(std::move(device));
        Host->SetLineSpeed(line.Baud, kBitsPerCharacter);
    }
    ~TPacedPlc() { Host->Stop(); }

    bool Start() { return Host->Start(); }
    const std::string& Path() const { return Host->DevicePath(); }
    size_t Requests() const { return Log.Count(); }
    uint64_t LineBytes() const { return Host->CarriedBytes(); }

  private:
    plcsim::TPlcMemory Memory;
    plcsim::TRequestLog Log;
    plcsim::TSimFaults Faults;
    plcsim::TPpiFaults LineFaults;
    std::unique_ptr<plcsim::TLineHost> Host;
};

template <typename TDone>
bool WaitFor(const TDone& done, double seconds) {
    const auto start = TBenchClock::now();
    while (!done()) {
        if (SecondsSince(start) >= seconds) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool AllUpdated(int count) {
    for (int id = 1; id <= count; ++id) {
        uint8_t updated = 0;
        if (!GetUpdated(static_cast<uint32_t>(id), &updated) || updated != 1) return false;
    }
    return true;
}

struct TFigures {
    double ValuesPerSecond = 0;
    double RequestsPerRefresh = 0;
    double LineBytesPerRefresh = 0;
    bool Failed = false;
};

// The items sit on a page that is not selected until a sample selects it;
// each sample re-arms them, selects the page and waits until every one is
// updated.
TFigures MeasureRefresh(const TLineCase& line, const TLayout& shape, int count) {
    TFigures figures;
    TPacedPlc plc(line);
    if (!plc.Start() || LinkCount(1) != 1) {
        figures.Failed = true;
        return figures;
    }
    SetConnParamCOM(0, plc.Path().c_str(), line.Baud, 2000, "", 0, 0);
    SetLinkParam(0, line.LinkKind, 2, kPlcStation, 0, 0, 2,
                 line.LinkKind == CV_LINK_PPI ? CV_CPU_S7_200 : CV_CPU_S7_300, 2, 10, "");
    SetCurrentPage(0);
    const std::vector<TLayoutItem> layout = ScatteredItems(shape, count);
    for (int i = 0; i < count; ++i) {
        figures.Failed |=
            !AddItem(0, static_cast<uint32_t>(i + 1), CV_AREA_DB, kDb, layout[i].Start, 0, "",
                     layout[i].Type, 0, CV_MODE_CYCLIC, 0, kRefreshPage, kNoRefreshMs, "");
    }
    figures.Failed |=
        OpenLink(0) != 1 || !WaitFor([] { return IsConnected(0) == 1; }, kWaitSeconds);
    std::vector<double> seconds;
    std::vector<double> requests;
    std::vector<double> lineBytes;
    for (int sample = 0; sample <= kSamples && !figures.Failed; ++sample) {
        for (int id = 1; id <= count; ++id) SetStatus(static_cast<uint32_t>(id), CV_STATE_READ);
        const size_t before = plc.Requests();
        const uint64_t bytesBefore = plc.LineBytes();
        const auto start = TBenchClock::now();
        SetCurrentPage(kRefreshPage);
        figures.Failed |= !WaitFor([count] { return AllUpdated(count); }, kWaitSeconds);
        if (sample > 0) {  // the first warms the line up
            seconds.push_back(SecondsSince(start));
            requests.push_back(static_cast<double>(plc.Requests() - before));
            lineBytes.push_back(static_cast<double>(plc.LineBytes() - bytesBefore));
        }
        SetCurrentPage(0);
    }
    LinkCount(0);
    if (!seconds.empty()) {
        figures.ValuesPerSecond = count / Median(seconds);
        figures.RequestsPerRefresh = Median(requests);
        figures.LineBytesPerRefresh = Median(lineBytes);
    }
    return figures;
}

}  // namespace
}  // namespace corvane::bench

int main() {
    using namespace corvane::bench;
    const TLineCase lines[] = {{"PPI 9600", CV_LINK_PPI, 9600},
                               {"PPI 19200", CV_LINK_PPI, 19200},
                               {"MPI 38400", CV_LINK_MPI, 38400}};
    constexpr double kGoal = 1.7;
    std::printf("values/s of a refresh (requests, line bytes per refresh)\n");
    std::printf("%-10s %-7s %5s  %-26s %-26s %6s  %s\n", "line", "layout", "items", "before",
                "after", "ratio", "goal");
    int failures = 0;
    for (const TLineCase& line : lines) {
        for (const TLayout& layout : kLayouts) {
            for (const int count : {10, 30}) {
                corvane::WeighLineBytes(false);
                const TFigures before = MeasureRefresh(line, layout, count);
                corvane::WeighLineBytes(true);
                const TFigures after = MeasureRefresh(line, layout, count);
                if (before.Failed || after.Failed) {
                    std::printf("%-10s %-7s %5d  a link did not connect or read its items\n",
                                line.Name, layout.Name, count);
                    ++failures;
                    continue;
                }
                const double ratio = after.ValuesPerSecond / before.ValuesPerSecond;
                std::printf(
                    "%-10s %-7s %5d  %6.1f (%3.0f, %5.0f B)  %6.1f (%3.0f, %5.0f B)  "
                    "%5.2fx  %s %.1fx\n",
                    line.Name, layout.Name, count, before.ValuesPerSecond,
                    before.RequestsPerRefresh, before.LineBytesPerRefresh, after.ValuesPerSecond,
                    after.RequestsPerRefresh, after.LineBytesPerRefresh, ratio,
                    ratio >= kGoal ? "met" : "missed", kGoal);
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
