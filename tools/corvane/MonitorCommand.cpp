// corvane monitor: addresses of any PLC registered as cyclic items and shown
// live, as a table or as one JSON object per refresh.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Interrupt.h"
#include "JournalEcho.h"
#include "LinkOptions.h"
#include "LiveView.h"
#include "MonitorJson.h"
#include "corvane.h"

namespace corvane::cli {

namespace {

constexpr int kDefaultIntervalMs = 500;

struct TMonitorOptions {
    TLinkOptions Link;
    std::vector<std::string> Addresses;
    int IntervalMs = kDefaultIntervalMs;
    int Seconds = 0;  // 0: until Ctrl-C
    bool Json = false;
    bool Plain = false;
    bool FailOnError = false;
};

// What the items went through over the whole run, for the exit status.
struct TMonitorTally {
    bool AnyValue = false;
    std::vector<std::string> Failed;  // addresses of items that failed at least once

    void Count(const TLiveItem& item, const TItemSample& sample) {
        AnyValue = AnyValue || sample.HasValue;
        if (sample.ErrorCode == 0) return;
        for (const std::string& address : Failed)
            if (address == item.Address.Text) return;
        Failed.push_back(item.Address.Text);
    }
    void CountAll(const std::vector<TLiveItem>& items, const std::vector<TItemSample>& samples) {
        for (size_t i = 0; i < items.size() && i < samples.size(); ++i) Count(items[i], samples[i]);
    }
};

// Every address is checked before anything is sent.
std::string BuildMonitorItems(const TMonitorOptions& options, std::vector<TLiveItem>& items) {
    uint32_t id = 1;
    for (const std::string& text : options.Addresses) {
        TLiveItem item;
        const std::string why = ParseS7Address(text, item.Address);
        if (!why.empty()) return why;
        item.Id = id++;
        item.Mode = CV_MODE_CYCLIC_READ;
        item.RefreshMs = static_cast<uint16_t>(options.IntervalMs);
        items.push_back(item);
    }
    return "";
}

void ShowTable(const TMonitorOptions& options, const std::vector<TLiveItem>& items,
               TMonitorTally& tally) {
    // Journal lines on the terminal would move a frame redrawn in place.
    const bool redraw = !options.Plain && !options.Link.Verbose && OutputIsTerminal();
    TLiveTable table(std::cout, redraw);
    table.SetHeader(LiveItemColumns(ItemsHaveNames(items)));
    const std::string peer = LinkTarget(options.Link);
    std::vector<TItemSample> samples;
    RunFrames(options.IntervalMs, options.Seconds, [&](int64_t elapsedMs) {
        if (redraw) {  // the window may have been resized
            table.SetWidth(TerminalColumns());
            table.SetHeight(TerminalRows());
        }
        if (options.Link.Verbose) EchoNewJournalEntries();
        ShowItemsFrame(table, {LinkStatusLine(elapsedMs, peer, SampleLink(0))}, items, samples);
        tally.CountAll(items, samples);
    });
}

void ShowJsonLines(const TMonitorOptions& options, const std::vector<TLiveItem>& items,
                   TMonitorTally& tally) {
    RunFrames(options.IntervalMs, options.Seconds, [&](int64_t elapsedMs) {
        if (options.Link.Verbose) EchoNewJournalEntries();
        std::vector<TItemSample> samples;
        for (const TLiveItem& item : items) samples.push_back(SampleLiveItem(item));
        tally.CountAll(items, samples);
        std::cout << JsonLine(MonitorFrameJson(elapsedMs, SampleLink(0), items, samples))
                  << std::endl;
    });
}

// Link 0 with the items, connected; empty text on success, else why not.
// Nothing is sent before every address and option has been accepted.
TLinkProblem ConnectWithItems(const TMonitorOptions& options, const std::vector<TLiveItem>& items,
                              bool& usageError) {
    usageError = true;
    std::string why = PrepareLink(options.Link);
    for (size_t i = 0; why.empty() && i < items.size(); ++i) why = RegisterLiveItem(items[i]);
    if (!why.empty()) return {why, 0, ""};
    usageError = false;
    return OpenAndConnect(options.Link);
}

// Exit status 1 when no item ever had a value, or with --fail-on-error when
// any item failed.
void ReportTally(const TMonitorOptions& options, const TMonitorTally& tally) {
    if (!tally.AnyValue) return ReportFailure("no item had a value while monitoring");
    if (!options.FailOnError || tally.Failed.empty()) return;
    std::string addresses;
    for (const std::string& address : tally.Failed)
        addresses += (addresses.empty() ? "" : ", ") + address;
    ReportFailure("item" + std::string(tally.Failed.size() == 1 ? "" : "s") +
                  " failed: " + addresses);
}

void RunMonitor(const TMonitorOptions& options) {
    std::vector<TLiveItem> items;
    const std::string badAddress = BuildMonitorItems(options, items);
    if (!badAddress.empty()) return ReportUsageError(badAddress);
    CatchInterrupt();
    bool usageError = false;
    const TLinkProblem problem = ConnectWithItems(options, items, usageError);
    TMonitorTally tally;
    if (problem.Text.empty()) {
        if (options.Json) {
            ShowJsonLines(options, items, tally);
        } else {
            ShowTable(options, items, tally);
        }
    }
    if (options.Link.Verbose) EchoNewJournalEntries();
    CloseLink(0);
    LinkCount(0);
    if (problem.Text.empty()) return ReportTally(options, tally);
    if (usageError) return ReportUsageError(problem.Text);
    ReportLinkFailure(problem, options.Json);
}

}  // namespace

void AddMonitorCommand(CLI::App& app) {
    auto options = std::make_shared<TMonitorOptions>();
    CLI::App* monitor = app.add_subcommand(
        "monitor", "Register S7 addresses as cyclic items and show their values live");
    monitor->add_option("address", options->Addresses, "S7 addresses to watch")->required();
    monitor->footer(AddressNotationHelp());
    AddLinkOptions(*monitor, options->Link);
    monitor
        ->add_option("--interval", options->IntervalMs,
                     "Milliseconds between refreshes (also the items' refresh time)")
        ->check(CLI::Range(50, 60000))
        ->capture_default_str();
    monitor
        ->add_option("--seconds", options->Seconds, "Stop after this many seconds (0: on Ctrl-C)")
        ->check(CLI::Range(0, 86400 * 365))
        ->capture_default_str();
    monitor->add_flag("--json", options->Json, "Print one JSON object per line and refresh");
    monitor->add_flag("--plain", options->Plain, "Print each refresh as plain lines, never redraw");
    monitor->add_flag("--fail-on-error", options->FailOnError,
                      "End with exit status 1 when any item failed at some refresh");
    monitor->callback([options] { RunMonitor(*options); });
}

}  // namespace corvane::cli
