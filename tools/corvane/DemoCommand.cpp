// corvane demo: the library at work on a simulated PLC, with no PLC at hand.
// The simulator runs in this process on a free loopback port while a small
// plant moves its memory; link 0 reaches it through the C interface like any
// application would.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "DemoPlant.h"
#include "Interrupt.h"
#include "LiveView.h"
#include "ResultText.h"
#include "corvane.h"
#include "iso/IsoTcpServer.h"

namespace corvane::cli {

namespace {

// The live table's default length; the page switch comes at half of it.
constexpr int kDefaultSeconds = 6;
// The pause between frames when the table is redrawn in place on a terminal.
constexpr int kTerminalIntervalMs = 250;
// Without a terminal every frame stays on the page: one a second keeps it readable.
constexpr int kPlainIntervalMs = 1000;
// Passed to SetConnParamTCP as the link's timeout.
constexpr int kLinkTimeoutMs = 1000;
// How long WaitConnected may take before the demo counts the link as failed.
constexpr int kConnectWaitMs = 5000;
// DB2 holds only the setpoint; the simulator creates it with kSetpointDbLength bytes.
constexpr int kSetpointDb = 2;
constexpr int kSetpointDbLength = 16;
// Written to the setpoint and expected back from the direct read.
constexpr int16_t kSetpointValue = 1234;
// The demo starts on page 1 and turns to page 2 at half time; page-0 items are read on both.
constexpr int16_t kFirstPage = 1;
constexpr int16_t kSecondPage = 2;

// Filled by the CLI11 options of AddDemoCommand and read by RunDemo.
struct TDemoOptions {
    int Seconds = kDefaultSeconds;
    // Stays 0 unless --interval is given; RunLiveTable then picks 250 ms when redrawing, else 1000
    // ms.
    int IntervalMs = 0;  // 0: chosen by the output
    bool Plain = false;
};

// ItemNamed looks up the item to write by this name, so it must match its entry in kDemoItems.
constexpr char kSetpointName[] = "setpoint";

// One item of the demo: what the table calls it and how it is registered.
struct TDemoItemPlan {
    const char* Name;
    const char* Address;
    // A CV_MODE_ constant; the list shows it through ModeName.
    int32_t Mode;
    int16_t Page;
    uint8_t ScanClass;
    // 0 for the on-demand items, which the list shows as "-".
    uint16_t RefreshMs;
};

// The plant's values (see DemoPlant.h), a setpoint to write and an address
// that does not exist, across the modes, pages and scan classes.
const TDemoItemPlan kDemoItems[] = {
    {"ramp", "DB1.DBW0:INT", CV_MODE_CYCLIC, 0, 0, 100},
    {"sine", "DB1.DBD2:REAL", CV_MODE_CYCLIC_READ, 0, 0, 100},
    {"blink", "DB1.DBX6.0", CV_MODE_CYCLIC_READ, 0, 0, 100},
    {"phase", "DB1.DBB8:STRING[16]", CV_MODE_CYCLIC_READ, 0, 1, 100},
    {"uptime", "MW20", CV_MODE_CYCLIC_READ, kFirstPage, 0, 500},
    {"valve", "DB1.DBX6.1", CV_MODE_CYCLIC_READ, kSecondPage, 0, 100},
    {"timer", "T5", CV_MODE_CYCLIC_READ, 0, 2, 100},
    {"counter", "C3", CV_MODE_ON_DEMAND_READ, 0, 0, 0},
    {kSetpointName, "DB2.DBW0:INT", CV_MODE_ON_DEMAND, 0, 0, 0},
    {"missing", "DB9.DBW0", CV_MODE_CYCLIC_READ, 0, 0, 1000},
};

using Clock = std::chrono::steady_clock;

// Port 0 lets the simulator take a free port, which RunOnSimulator reads back through sim.Port().
plcsim::TSimConfig DemoSimConfig() {
    plcsim::TSimConfig config;
    config.Host = "127.0.0.1";
    config.Port = 0;
    // Only the plant's block and DB2 are created, so DB9 of "missing" is absent and fails as the
    // tally expects.
    config.DataBlocks = {{kPlantDb, kPlantDbLength}, {kSetpointDb, kSetpointDbLength}};
    return config;
}

// Ids start at 1 in table order. The first address that does not parse stops the build and returns
// its reason.
std::string BuildDemoItems(std::vector<TLiveItem>& items) {
    uint32_t id = 1;
    for (const TDemoItemPlan& plan : kDemoItems) {
        TLiveItem item;
        const std::string why = ParseS7Address(plan.Address, item.Address);
        if (!why.empty()) return why;
        item.Id = id++;
        item.Name = plan.Name;
        item.Mode = plan.Mode;
        item.Page = plan.Page;
        item.ScanClass = plan.ScanClass;
        item.RefreshMs = plan.RefreshMs;
        items.push_back(item);
    }
    return "";
}

const TLiveItem& ItemNamed(const std::vector<TLiveItem>& items, const std::string& name) {
    for (const TLiveItem& item : items) {
        if (item.Name == name) return item;
    }
    // Requires a non-empty list; an unknown name falls back to the first item rather than failing.
    return items.front();  // the table above names every item asked for
}

// Link 0 to the simulator, with the demo's items; it connects in the background.
std::string OpenDemoLink(const std::string& peer, const std::vector<TLiveItem>& items) {
    // A single link; every call below addresses link 0.
    LinkCount(1);
    SetLinkParam(0, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, 2, 10, "");
    SetConnParamTCP(0, peer.c_str(), kLinkTimeoutMs, 0);
    for (const TLiveItem& item : items) {
        const std::string why = RegisterLiveItem(item);
        if (!why.empty()) return why;
    }
    // The page is set before OpenLink, so reading starts on page 1.
    SetCurrentPage(kFirstPage);
    OpenLink(0);
    return "";
}

// The list is printed once before the live table, so the names in the table can be matched to
// their addresses, modes and refresh times.
void PrintItemList(std::ostream& out, const std::vector<TLiveItem>& items) {
    out << "Items on link 0 (page 0 is on every page; scan class k is scanned half as often "
           "as k - 1):\n";
    // No redraw: the list is written once as plain lines.
    TLiveTable list(out, false);
    list.SetHeader({"  NAME", "ADDRESS", "MODE", "PAGE", "SCAN CLASS", "REFRESH"});
    std::vector<std::vector<std::string>> rows;
    for (const TLiveItem& item : items) {
        rows.push_back({"  " + item.Name, item.Address.Text, ModeName(item.Mode),
                        std::to_string(item.Page), std::to_string(item.ScanClass),
                        item.RefreshMs > 0 ? std::to_string(item.RefreshMs) + " ms" : "-"});
    }
    list.Show({}, rows);
}

// Uses the steady clock, so changes to the wall clock do not bend measured durations.
int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// What the demo found, for the summary and the exit status.
struct TDemoOutcome {
    int Frames = 0;
    int64_t LiveMs = 0;
    bool Interrupted = false;
    // Replaced by ShowItemsFrame on each frame; after the loop it holds the last frame's samples
    // for the tally.
    std::vector<TItemSample> LastSamples;
    bool WriteReadBack = false;
    // Also decides the exit: RunDemo reports it through ReportFailure after the summary.
    std::string Failure;  // why the demo failed; empty when it did not
};

void RunLiveTable(const TDemoOptions& options, const std::string& peer,
                  const std::vector<TLiveItem>& items, TDemoOutcome& outcome) {
    // Redraws only on a terminal without --plain; piped output gets each frame as plain lines.
    const bool redraw = !options.Plain && OutputIsTerminal();
    // Example: no --interval and output piped to a file gives 1000 ms.
    const int interval = options.IntervalMs > 0 ? options.IntervalMs
                         : redraw               ? kTerminalIntervalMs
                                                : kPlainIntervalMs;
    TLiveTable table(std::cout, redraw);
    table.SetHeader(LiveItemColumns(ItemsHaveNames(items)));
    // Example: --seconds 6 turns the page at 3000 ms.
    const int64_t pageSwitchMs = options.Seconds * 1000 / 2;
    int16_t page = kFirstPage;
    // RunFrames calls the lambda once per frame with the elapsed time and tells whether an
    // interrupt ended the run.
    outcome.Interrupted = RunFrames(interval, options.Seconds, [&](int64_t elapsedMs) {
        const std::string status =
            LinkStatusLine(elapsedMs, peer, SampleLink(0)) + "  page " + std::to_string(page);
        // Size is read again each frame, before drawing.
        if (redraw) {  // the window may have been resized
            table.SetWidth(TerminalColumns());
            table.SetHeight(TerminalRows());
        }
        ShowItemsFrame(table, {status}, items, outcome.LastSamples);
        ++outcome.Frames;
        // LiveMs keeps the time of the last frame drawn; the summary reports it as the seconds
        // run.
        outcome.LiveMs = elapsedMs;
        // After the frame at half time the view turns to page 2: its items
        // are read from now on, those of page 1 rest.
        if (page == kFirstPage && elapsedMs >= pageSwitchMs) {
            page = kSecondPage;
            SetCurrentPage(page);
        }
    });
}

// A mode-2 write returns once the PLC took the value; a direct read then
// fetches the same bytes past the item.
void WriteAndReadBack(const TLiveItem& setpoint, TDemoOutcome& outcome) {
    // The clock starts before the write, so the printed time covers the whole round until the PLC
    // took the value.
    const Clock::time_point start = Clock::now();
    // On a failed write the reason is read by the item's id, not by the link.
    if (!WriteWord(setpoint.Id, kSetpointValue)) {
        int32_t code = 0;
        GetErrorCode(setpoint.Id, &code);
        outcome.Failure = "the write of " + setpoint.Address.Text + " failed: " + ResultText(code);
        return;
    }
    std::printf("Wrote %d to %s (%s, %s): the PLC took it in %lld ms\n", kSetpointValue,
                setpoint.Name.c_str(), setpoint.Address.Text.c_str(),
                ModeName(setpoint.Mode).c_str(), static_cast<long long>(MillisecondsSince(start)));
    uint8_t bytes[2] = {};
    // Reads DB2 bytes 0 and 1 on link 0 directly, bypassing the item: the same bytes the setpoint
    // item addresses as DB2.DBW0.
    const int32_t result = ReadBytes(0, CV_AREA_DB, kSetpointDb, 0, sizeof bytes, bytes);
    if (result != CV_OK) {
        outcome.Failure = "ReadBytes of DB2 failed: " + ResultText(result);
        return;
    }
    // The word is taken as signed, since the item is an INT; 1234 reads back unchanged.
    const int value = static_cast<int16_t>(GetWord(0, bytes));
    std::printf("Read back with ReadBytes(DB%d, byte 0, 2 bytes): %d\n", kSetpointDb, value);
    // A mismatch becomes the demo's failure, so the summary reports no read-back and the run is
    // reported as failed.
    outcome.WriteReadBack = value == kSetpointValue;
    if (!outcome.WriteReadBack)
        outcome.Failure =
            "read back " + std::to_string(value) + " instead of " + std::to_string(kSetpointValue);
}

void ShowClockAndLength(TDemoOutcome& outcome) {
    CvSystemTime clock{};
    // Runs only after a successful write and read-back; its own failure replaces the empty
    // Failure.
    const int32_t result = ReadPLCTime(0, &clock);
    if (result != CV_OK) {
        outcome.Failure = "ReadPLCTime failed: " + ResultText(result);
        return;
    }
    std::printf("PLC clock (ReadPLCTime): %04u-%02u-%02u %02u:%02u:%02u.%03u\n", clock.wYear,
                clock.wMonth, clock.wDay, clock.wHour, clock.wMinute, clock.wSecond,
                clock.wMilliseconds);
    int16_t length = 0;
    // Asks for the plant's block, which the simulator created with kPlantDbLength bytes.
    const int32_t lengthResult = ReadDBLength(0, &length, kPlantDb);
    if (lengthResult != CV_OK) {
        outcome.Failure = "ReadDBLength failed: " + ResultText(lengthResult);
        return;
    }
    // The library hands the length over as int16; lengths reach 65535.
    std::printf("Length of DB%d (ReadDBLength): %u bytes\n", kPlantDb,
                static_cast<unsigned>(static_cast<uint16_t>(length)));
}

// Counts the items with a value and lists those with an error. "missing" is expected among them,
// hence the wording "failed as they should".
std::string ItemTally(const std::vector<TLiveItem>& items,
                      const std::vector<TItemSample>& samples) {
    int withValues = 0;
    std::string failed;
    for (size_t i = 0; i < samples.size() && i < items.size(); ++i) {
        if (samples[i].HasValue) ++withValues;
        if (samples[i].ErrorCode != 0)
            failed += (failed.empty() ? "" : ", ") + items[i].Name + ": " + samples[i].ErrorText;
    }
    std::string tally =
        std::to_string(withValues) + " of " + std::to_string(items.size()) + " items with values";
    // Without errors the tally ends after the count, for example "9 of 10 items with values".
    if (!failed.empty()) tally += "; failed as they should: " + failed;
    return tally;
}

void PrintSummary(const std::vector<TLiveItem>& items, const TDemoOutcome& outcome,
                  size_t requests) {
    // Printed after every run, failed or interrupted included, before any failure is reported.
    std::printf(
        "Summary: %d frames in %.1f s%s; %s; %s; %zu requests served; link closed, "
        "simulator stopped\n",
        outcome.Frames, outcome.LiveMs / 1000.0, outcome.Interrupted ? " (interrupted)" : "",
        ItemTally(items, outcome.LastSamples).c_str(),
        outcome.WriteReadBack ? "the write was read back" : "no write read back", requests);
}

// Everything after the simulator is up; the caller stops it.
void RunOnSimulator(const TDemoOptions& options, plcsim::TIsoTcpServer& sim,
                    const std::vector<TLiveItem>& items, TDemoOutcome& outcome) {
    // Uses the port the simulator actually bound.
    const std::string peer = "127.0.0.1:" + std::to_string(sim.Port());
    std::printf(
        "Corvane live demo: a simulated S7-300 on %s (DB1 %d bytes, DB2 %d bytes), "
        "link 0 through the C interface\n\n",
        peer.c_str(), kPlantDbLength, kSetpointDbLength);
    // A registration failure ends the run before the list and the table.
    outcome.Failure = OpenDemoLink(peer, items);
    if (!outcome.Failure.empty()) return;
    PrintItemList(std::cout, items);
    // Interrupted during the wait: no failure is recorded, and only the interruption shows in the
    // summary.
    if (!WaitConnected(kConnectWaitMs)) {
        if (!Interrupted()) outcome.Failure = "the link did not connect to the simulator";
        outcome.Interrupted = Interrupted();
        return;
    }
    RunLiveTable(options, peer, items, outcome);
    // An interrupted table skips the write and the direct reads, so an interrupt alone never
    // produces a failure.
    if (outcome.Interrupted) {
        std::printf("Interrupted: the write and the direct requests are left out\n");
        return;
    }
    WriteAndReadBack(ItemNamed(items, kSetpointName), outcome);
    // The clock and length follow only a write that was read back correctly.
    if (outcome.Failure.empty()) ShowClockAndLength(outcome);
}

void RunDemo(const TDemoOptions& options) {
    // The interrupt handler is installed first, so WaitConnected and RunFrames can notice Ctrl-C.
    CatchInterrupt();
    std::vector<TLiveItem> items;
    const std::string why = BuildDemoItems(items);
    // Fails before the simulator starts, so there is nothing to stop.
    if (!why.empty()) return ReportFailure(why);
    plcsim::TIsoTcpServer sim(DemoSimConfig());
    if (!sim.Start()) return ReportFailure("the simulator did not start: " + sim.LastError());
    // The plant moves the simulator's memory while the link reads it.
    TDemoPlant plant(sim.Memory());
    plant.Start();
    TDemoOutcome outcome;
    RunOnSimulator(options, sim, items, outcome);
    // Teardown runs on every path after the simulator started: link first, then plant, then
    // simulator.
    CloseLink(0);
    LinkCount(0);
    plant.Stop();
    sim.Stop();
    // The request count is read after the simulator stopped, so it covers every request it served.
    PrintSummary(items, outcome, sim.Requests().Count());
    std::fflush(stdout);
    // The failure is reported after the summary, so the summary is always printed before it.
    if (!outcome.Failure.empty()) ReportFailure(outcome.Failure);
}

}  // namespace

void AddDemoCommand(CLI::App& app) {
    // A shared pointer keeps the options alive for the callback, which runs at parse time, after
    // AddDemoCommand has returned.
    auto options = std::make_shared<TDemoOptions>();
    CLI::App* demo = app.add_subcommand(
        "demo",
        "Show the library at work on the built-in PLC simulator: a live table of items, "
        "a write read back, the PLC clock and a data block's length");
    // Accepts 1 to 86400 seconds; capture_default_str shows the default of 6 in the help.
    demo->add_option("--seconds", options->Seconds, "How long the live table runs")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();
    // Accepts 50 to 60000 ms; when the option is not given it stays 0 and the output decides.
    demo->add_option("--interval", options->IntervalMs,
                     "Milliseconds between frames (default 250 on a terminal, else 1000)")
        ->check(CLI::Range(50, 60000));
    demo->add_flag("--plain", options->Plain, "Print each frame as plain lines, never redraw");
    // The callback runs only when the demo subcommand was given.
    demo->callback([options] { RunDemo(*options); });
}

}  // namespace corvane::cli
