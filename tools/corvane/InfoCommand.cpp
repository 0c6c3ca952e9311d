// corvane info [--db N]...: what a connection tells about a PLC: the link's
// state and negotiated PDU size, the CPU's identity and mode, the PLC's clock
// and the lengths of the data blocks asked for (--verbose shows the link's
// journal).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "CpuInfo.h"
#include "JsonValue.h"
#include "LinkOptions.h"
#include "LinkSession.h"
#include "ResultText.h"
#include "TagArgs.h"
#include "Tsap.h"
#include "corvane.h"

namespace corvane::cli {

namespace {

// Indexed by the clock's wDayOfWeek, with 0 for Sunday; WeekdayOf turns indices above 6 into "?".
const char* const kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

struct TInfoArgs {
    std::vector<int32_t> DataBlocks;
    std::string TagsPath;
    TLinkOptions Link;
    bool Json = false;
};

const char* YesNo(bool value) {
    return value ? "yes" : "no";
}

// "2026-12-16 21:30:05.123", or with 'T' between date and time for JSON.
std::string ClockText(const CvSystemTime& time, char separator) {
    char text[64];
    // Fields are zero-padded to their widths; snprintf cuts rather than overruns if the values are
    // wider than expected.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u.%03u", time.wYear, time.wMonth,
                  time.wDay, separator, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
    return text;
}

std::string WeekdayOf(const CvSystemTime& time) {
    return time.wDayOfWeek < 7 ? kWeekdays[time.wDayOfWeek] : "?";
}

// Text mode prints its lines at once, while the JSON object is always built for RunInfo to
// collect. The two TSAP fields are null whenever TsapsOf yields none.
nlohmann::json ShowLink(const TInfoArgs& args) {
    // The library reports these states as integers, so any non-zero value means yes.
    const bool connected = IsConnected(0) != 0;
    const bool online = IsOnLine(0) != 0;
    const int32_t pduSize = GetLinkPduSize(0);
    if (!args.Json) {
        std::printf("link       %s\n", LinkTarget(args.Link).c_str());
        std::printf("connected  %s (online %s)\n", YesNo(connected), YesNo(online));
        std::printf("pdu        %d bytes\n", static_cast<int>(pduSize));
    }
    uint16_t local = 0;
    uint16_t remote = 0;
    const bool tsaps = TsapsOf(args.Link, local, remote);
    return {{"target", LinkTarget(args.Link)},
            {"kind", args.Link.Kind},
            {"host", args.Link.Host},
            {"rack", args.Link.Rack},
            {"slot", args.Link.Slot},
            {"local_tsap", tsaps ? nlohmann::json(TsapText(local)) : nlohmann::json()},
            {"remote_tsap", tsaps ? nlohmann::json(TsapText(remote)) : nlohmann::json()},
            {"connected", connected},
            {"online", online},
            {"pdu_size", pduSize}};
}

nlohmann::json ShowClock(const TInfoArgs& args) {
    CvSystemTime time = {};
    const int32_t result = ReadPLCTime(0, &time);
    // A failed clock read is reported but does not end the command; the JSON keeps both keys as
    // null and adds the error.
    if (result != CV_OK) {
        ReportFailure("clock: " + ResultText(result));
        return {{"time", nullptr}, {"weekday", nullptr}, {"error", ErrorJson(result)}};
    }
    if (!args.Json) {
        std::printf("clock      %s %s\n", ClockText(time, ' ').c_str(), WeekdayOf(time).c_str());
    }
    return {{"time", ClockText(time, 'T')}, {"weekday", WeekdayOf(time)}};
}

nlohmann::json ShowDataBlock(const TInfoArgs& args, int32_t number) {
    int16_t length = 0;
    const int32_t result = ReadDBLength(0, &length, number);
    const std::string name = "DB" + std::to_string(number);
    if (result != CV_OK) {
        ReportFailure(name + ": " + ResultText(result));
        return {{"number", number}, {"length", nullptr}, {"error", ErrorJson(result)}};
    }
    // The library hands over an int16_t, and reading it as unsigned keeps long blocks positive: -1
    // becomes 65535.
    const auto bytes = static_cast<uint16_t>(length);  // lengths up to 65535
    if (!args.Json) std::printf("%-10s %u bytes\n", name.c_str(), static_cast<unsigned>(bytes));
    return {{"number", number}, {"length", bytes}};
}

// The tags of --tags against the PLC's data blocks: each block they use is
// asked for its length, and a tag that lies beyond it (or in a block the PLC
// lacks) is named.
nlohmann::json ShowTags(const TInfoArgs& args, const TTagTable& table) {
    std::map<int32_t, int32_t> lengths;  // DB number -> length, or -result when it failed
    std::vector<std::string> problems;
    for (const TTag& tag : table.Tags) {
        if (tag.Address.Area != CV_AREA_DB) continue;
        const int32_t number = tag.Address.DbNumber;
        // Each block is asked only once, however many tags lie in it.
        if (lengths.count(number) == 0) {
            int16_t length = 0;
            const int32_t result = ReadDBLength(0, &length, number);
            // Failures are stored negated in the same map as lengths, which the uint16_t cast
            // keeps at 0 or above, so the sign tells the two apart below.
            lengths[number] = result == CV_OK ? static_cast<uint16_t>(length) : -result;
        }
        const int32_t length = lengths[number];
        const std::string db = "DB" + std::to_string(number);
        if (length < 0) {
            problems.push_back("tag " + tag.Name + " (" + tag.Address.Text + "): " + db + ": " +
                               ResultText(-length));
        } else if (tag.Address.Start + tag.Address.Bytes() > length) {
            problems.push_back("tag " + tag.Name + " (" + tag.Address.Text +
                               "): beyond the end of " + db + " (" + std::to_string(length) +
                               " bytes)");
        }
    }
    // Each problem also sets the exit status, yet the summary and the JSON still follow.
    for (const std::string& problem : problems) ReportFailure(problem);
    if (!args.Json) {
        std::printf("tags       %zu in %s: %s\n", table.Tags.size(), table.Path.c_str(),
                    problems.empty() ? "all within their data blocks"
                                     : (std::to_string(problems.size()) + " not").c_str());
    }
    return {{"file", table.Path}, {"count", table.Tags.size()}, {"problems", problems}};
}

void RunInfo(const TInfoArgs& args) {
    TTagTable table;
    // The tag file is loaded before connecting, so a bad file fails without a link; its notation
    // follows the CPU family.
    if (!LoadTagsOption(args.TagsPath, NotationOf(CpuFamilyOf(args.Link)), table)) return;
    TLinkSession session(args.Link, args.Json);
    // A failed open ends the command with nothing more shown.
    if (!session.Open()) return;
    nlohmann::json document;
    document["link"] = ShowLink(args);
    document["cpu"] = ShowCpuIdentity(args.Json);
    document["mode"] = ShowCpuMode(args.Json);
    // The clock and data-block steps report their failures and go on, so one failed section does
    // not hide the ones after it.
    document["clock"] = ShowClock(args);
    nlohmann::json blocks = nlohmann::json::array();
    for (const int32_t number : args.DataBlocks) blocks.push_back(ShowDataBlock(args, number));
    document["data_blocks"] = blocks;
    // Tags are checked only when the table carries a path.
    if (!table.Path.empty()) document["tags"] = ShowTags(args, table);
    // In JSON mode the whole document prints once at the end; text mode has already printed line
    // by line.
    if (args.Json) PrintJson(document);
}

}  // namespace

void AddInfoCommand(CLI::App& app) {
    // Held by the callback's shared_ptr, so the parsed values outlive this function until the
    // command runs.
    auto args = std::make_shared<TInfoArgs>();
    CLI::App* command = app.add_subcommand(
        "info",
        "Connect and show the link's state and PDU size, the CPU's identity and mode (RUN, STOP), "
        "the PLC's clock and data block lengths");
    // --db may repeat; CLI11 checks each value against 1..65535 before RunInfo runs.
    command->add_option("--db", args->DataBlocks, "A data block whose length to show (repeatable)")
        ->check(CLI::Range(1, 65535));
    command->add_option("--tags", args->TagsPath,
                        "A tag file: check that its tags lie within the PLC's data blocks");
    command->add_flag("--json", args->Json, "Print one JSON document instead of lines");
    AddLinkOptions(*command, args->Link);
    command->callback([args] { RunInfo(*args); });
}

}  // namespace corvane::cli
