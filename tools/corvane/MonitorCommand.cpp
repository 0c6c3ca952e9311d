// corvane monitor: addresses or tags of any PLC registered as cyclic items
// and shown live, as a table or as one JSON object per refresh, and logged
// to CSV with --csv.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "CsvLog.h"
#include "Interrupt.h"
#include "JournalEcho.h"
#include "LinkOptions.h"
#include "LiveView.h"
#include "MonitorJson.h"
#include "TagArgs.h"
#include "corvane.h"

namespace corvane::cli {

namespace {

// Also the refresh time of every item that gives none, through BuildMonitorItems.
constexpr int kDefaultIntervalMs = 500;

// Filled by CLI11 through the shared pointer of AddMonitorCommand, then read, as const, by
// RunMonitor and its helpers.
struct TMonitorOptions {
    TLinkOptions Link;
    std::vector<std::string> Addresses;
    std::string TagsPath;
    int IntervalMs = kDefaultIntervalMs;
    int Seconds = 0;  // 0: until Ctrl-C
    bool Json = false;
    bool Plain = false;
    bool FailOnError = false;
    std::string CsvPath;  // "-": standard output
    bool OnChange = false;
    bool Utc = false;
    int Page = 1;
};

// What the items went through over the whole run, for the exit status.
struct TMonitorTally {
    bool AnyValue = false;
    std::vector<std::string> Failed;  // labels of items that failed at least once

    // AnyValue stays set once set. Each failing label is kept once, found by linear search, so an
    // item that fails at all of 100 refreshes still adds one entry and --fail-on-error names it
    // once.
    void Count(const TLiveItem& item, const TItemSample& sample) {
        AnyValue = AnyValue || sample.HasValue;
        if (sample.ErrorCode == 0) return;
        for (const std::string& label : Failed)
            if (label == LabelOf(item)) return;
        Failed.push_back(LabelOf(item));
    }
    void CountAll(const std::vector<TLiveItem>& items, const std::vector<TItemSample>& samples) {
        for (size_t i = 0; i < items.size() && i < samples.size(); ++i) Count(items[i], samples[i]);
    }
};

// Every address and tag is checked before anything is sent.
std::string BuildMonitorItems(const TMonitorOptions& options, const TTagTable& table,
                              std::vector<TLiveItem>& items) {
    // The notation follows the CPU family of the link options; any text from ResolveItems is
    // returned unchanged and RunMonitor reports it as a usage error.
    const std::string why =
        ResolveItems(options.Addresses, table, NotationOf(CpuFamilyOf(options.Link)), items);
    if (!why.empty()) return why;
    for (TLiveItem& item : items) {
        // The cast stays in range because --interval is checked to 50..60000, below the 65535 a
        // uint16_t holds; a refresh time the item already has is kept.
        if (item.RefreshMs == 0) item.RefreshMs = static_cast<uint16_t>(options.IntervalMs);
    }
    return "";
}

// Where the rows of one refresh go: the table or JSON lines on standard
// output (unless the CSV log goes there), and the CSV log.
struct TOutputs {
    // Null when standard output carries JSON or the CSV log; RunRefreshes tests it first, so a
    // table is preferred over Json.
    std::unique_ptr<TLiveTable> Table;
    bool Json = false;
    TCsvLog* Csv = nullptr;
};

void RunRefreshes(const TMonitorOptions& options, const std::vector<TLiveItem>& items,
                  TOutputs& outputs, TMonitorTally& tally) {
    // The same conditions RunMonitor used to build the table; here they decide only whether the
    // terminal size is asked for at each refresh.
    const bool redraw =
        outputs.Table && !options.Plain && !options.Link.Verbose && OutputIsTerminal();
    const std::string peer = LinkTarget(options.Link);
    std::vector<TItemSample> samples;
    samples.reserve(items.size());
    RunFrames(options.IntervalMs, options.Seconds, [&](int64_t elapsedMs) {
        // Journal entries are echoed before sampling, so they come out ahead of this refresh's
        // frame.
        if (options.Link.Verbose) EchoNewJournalEntries();
        const TLinkSample link = SampleLink(0);
        samples.clear();
        // Each item is sampled once per refresh, and that one set of samples feeds the tally, the
        // CSV log and the display alike.
        for (const TLiveItem& item : items) samples.push_back(SampleLiveItem(item));
        tally.CountAll(items, samples);
        if (outputs.Csv != nullptr) outputs.Csv->WriteRefresh(link.Connected, items, samples);
        if (outputs.Table) {
            if (redraw) {  // the window may have been resized
                // A size of 0, when the terminal's is unknown, leaves the table without that
                // limit.
                outputs.Table->SetWidth(TerminalColumns());
                outputs.Table->SetHeight(TerminalRows());
            }
            ShowSampledFrame(*outputs.Table, {LinkStatusLine(elapsedMs, peer, link)}, items,
                             samples);
        } else if (outputs.Json) {
            // std::endl flushes, so a reader on a pipe gets each refresh's line as soon as it is
            // written.
            std::cout << JsonLine(MonitorFrameJson(elapsedMs, link, items, samples)) << std::endl;
        }
    });
}

// Link 0 with the items, connected; empty text on success, else why not.
// Nothing is sent before every address and option has been accepted.
TLinkProblem ConnectWithItems(const TMonitorOptions& options, const std::vector<TLiveItem>& items,
                              bool& usageError) {
    // Preset to true, so a refusal of the options, of PrepareLink or of any item's registration
    // counts as a usage error; it turns false only once all of them have passed.
    usageError = true;
    std::string why = CheckLinkOptions(options.Link);
    if (why.empty()) why = PrepareLink(options.Link);
    // Registration stops at the first item that is refused.
    for (size_t i = 0; why.empty() && i < items.size(); ++i) why = RegisterLiveItem(items[i]);
    if (!why.empty()) return {why, 0, ""};
    usageError = false;
    SetCurrentPage(static_cast<int16_t>(options.Page));
    return OpenAndConnect(options.Link);
}

// Exit status 1 when no item ever had a value, or with --fail-on-error when
// any item failed.
void ReportTally(const TMonitorOptions& options, const TMonitorTally& tally) {
    // A run in which no item ever had a value fails even without --fail-on-error.
    if (!tally.AnyValue) return ReportFailure("no item had a value while monitoring");
    if (!options.FailOnError || tally.Failed.empty()) return;
    std::string labels;
    // Joined with ", ": failures of DB1.DBW0 and MW2 give "items failed: DB1.DBW0, MW2".
    for (const std::string& label : tally.Failed) labels += (labels.empty() ? "" : ", ") + label;
    ReportFailure("item" + std::string(tally.Failed.size() == 1 ? "" : "s") + " failed: " + labels);
}

void RunMonitor(const TMonitorOptions& options) {
    const bool csvOnStdout = options.CsvPath == "-";
    // Conflicting outputs are refused before the tag file is loaded or the link is touched.
    if (csvOnStdout && options.Json) {
        return ReportUsageError(
            "--csv - and --json both write to standard output; give --csv a file");
    }
    if (options.OnChange && options.CsvPath.empty()) {
        return ReportUsageError("--on-change goes with --csv FILE");
    }
    TTagTable table;
    if (!LoadTagsOption(options.TagsPath, NotationOf(CpuFamilyOf(options.Link)), table)) return;
    std::vector<TLiveItem> items;
    const std::string badAddress = BuildMonitorItems(options, table, items);
    if (!badAddress.empty()) return ReportUsageError(badAddress);
    std::FILE* csvFile = nullptr;
    // The CSV file is opened before connecting, so an unwritable path fails before anything is
    // sent; errno still holds the reason fopen failed.
    if (!options.CsvPath.empty()) {
        csvFile = csvOnStdout ? stdout : std::fopen(options.CsvPath.c_str(), "w");
        if (csvFile == nullptr) {
            return ReportFailure("cannot write " + options.CsvPath + ": " + std::strerror(errno));
        }
    }
    // Ctrl-C is caught from here on, through connecting and every refresh.
    CatchInterrupt();
    bool usageError = false;
    const TLinkProblem problem = ConnectWithItems(options, items, usageError);
    TMonitorTally tally;
    if (problem.Text.empty()) {
        // The log is built on every successful connection but wired into the outputs only when
        // there is a file to write.
        TCsvLog log(csvFile, options.Utc, options.OnChange);
        TOutputs outputs;
        if (csvFile != nullptr) {
            log.WriteHeader(items);
            outputs.Csv = &log;
        }
        if (!csvOnStdout && !options.Json) {
            // Journal lines on the terminal would move a frame redrawn in place.
            const bool redraw = !options.Plain && !options.Link.Verbose && OutputIsTerminal();
            outputs.Table = std::make_unique<TLiveTable>(std::cout, redraw);
            outputs.Table->SetHeader(LiveItemColumns(ItemsHaveNames(items)));
        }
        outputs.Json = options.Json;
        RunRefreshes(options, items, outputs, tally);
    }
    // The link is closed after a failed connection as well as after the refreshes; standard
    // output, when it carried the CSV log, is left open.
    if (options.Link.Verbose) EchoNewJournalEntries();
    CloseLink(0);
    LinkCount(0);
    if (csvFile != nullptr && !csvOnStdout) std::fclose(csvFile);
    // Success reports the tally; otherwise the problem is a usage error or a link failure, with
    // options.Json passed along for the latter.
    if (problem.Text.empty()) return ReportTally(options, tally);
    if (usageError) return ReportUsageError(problem.Text);
    ReportLinkFailure(problem, options.Json);
}

}  // namespace

void AddMonitorCommand(CLI::App& app) {
    // Shared, so the options outlive this function: CLI11's bindings write into them and the
    // callback reads them after parsing.
    auto options = std::make_shared<TMonitorOptions>();
    CLI::App* monitor = app.add_subcommand(
        "monitor", "Register addresses or tags as cyclic items; show them live or log them to CSV");
    monitor->add_option("address", options->Addresses,
                        "S7 addresses, NAME=ADDRESS pairs, or names of tags of --tags");
    monitor->add_option("--tags", options->TagsPath,
                        "A tag file (CSV or JSON); without names, all its tags are watched");
    monitor->footer(AddressNotationHelp());
    AddLinkOptions(*monitor, options->Link);
    // The range also keeps the uint16_t refresh time set in BuildMonitorItems within bounds.
    monitor
        ->add_option("--interval", options->IntervalMs,
                     "Milliseconds between refreshes (also the items' refresh time)")
        ->check(CLI::Range(50, 60000))
        ->capture_default_str();
    // At most 31536000 seconds, one year; RunFrames widens to int64_t before multiplying by 1000,
    // so the end in milliseconds does not overflow.
    monitor
        ->add_option("--seconds", options->Seconds, "Stop after this many seconds (0: on Ctrl-C)")
        ->check(CLI::Range(0, 86400 * 365))
        ->capture_default_str();
    monitor->add_flag("--json", options->Json, "Print one JSON object per line and refresh");
    monitor->add_flag("--plain", options->Plain, "Print each refresh as plain lines, never redraw");
    monitor->add_flag("--fail-on-error", options->FailOnError,
                      "End with exit status 1 when any item failed at some refresh");
    monitor->add_option("--csv", options->CsvPath,
                        "Log to this CSV file (- for standard output): a row per refresh, a "
                        "column per item, time stamps in ISO 8601");
    monitor->add_flag("--on-change", options->OnChange,
                      "With --csv: a row only when a value or quality changed");
    monitor->add_flag("--utc", options->Utc,
                      "With --csv: time stamps in UTC (Z) rather than local");
    // The range is that of int16_t, the type RunMonitor's page is cast to for SetCurrentPage.
    monitor
        ->add_option("--page", options->Page,
                     "The page whose tags are read besides those of page 0")
        ->check(CLI::Range(-32768, 32767))
        ->capture_default_str();
    monitor->callback([options] { RunMonitor(*options); });
}

}  // namespace corvane::cli
