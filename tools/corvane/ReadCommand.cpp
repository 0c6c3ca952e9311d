// corvane read ADDRESS... | NAME=ADDRESS... | --tags FILE [NAME...]: each value
// printed as "ADDRESS = VALUE" (or "NAME = VALUE"), or all of them as one
// JSON document. Plain addresses go out as one direct request each; the tags
// of a tag file are registered as items, which the library packs into few
// requests.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "ConnectFailure.h"
#include "DirectAccess.h"
#include "JsonValue.h"
#include "LinkOptions.h"
#include "LinkSession.h"
#include "PackedRead.h"
#include "S7Address.h"
#include "TagArgs.h"
#include "ValueText.h"
#include "corvane.h"

namespace corvane::cli {

namespace {

struct TReadArgs {
    std::vector<std::string> Addresses;
    std::string TagsPath;
    TLinkOptions Link;
    bool Json = false;
};

nlohmann::json EntryJson(const TLiveItem& item) {
    nlohmann::json entry = {{"address", item.Address.Text}, {"type", item.Address.TypeName()}};
    if (!item.Name.empty()) entry["name"] = item.Name;
    return entry;
}

// One value, printed or added to the JSON document; a failure reported.
void ShowValue(const TReadArgs& args, const TLiveItem& item, int32_t result,
               const std::vector<uint8_t>& bytes, nlohmann::json& values) {
    nlohmann::json entry = EntryJson(item);
    if (result != CV_OK) {
        ReportFailure(LabelOf(item) + ": " + RequestFailureText(result));
        entry["value"] = nullptr;
        entry["error"] = ErrorJson(result);
    } else if (args.Json) {
        entry["value"] = ValueJson(item.Address, bytes.data());
        entry["text"] = FormatValue(item.Address, bytes.data());
    } else {
        std::printf("%s = %s\n", LabelOf(item).c_str(),
                    FormatValue(item.Address, bytes.data()).c_str());
        std::fflush(stdout);
    }
    values.push_back(entry);
}

void RunRead(const TReadArgs& args) {
    const TNotation notation = NotationOf(CpuFamilyOf(args.Link));
    TTagTable table;
    if (!LoadTagsOption(args.TagsPath, notation, table)) return;
    std::vector<TLiveItem> items;
    const std::string problem = ResolveItems(args.Addresses, table, notation, items);
    if (!problem.empty()) return ReportUsageError(problem);
    TLinkSession link(args.Link, args.Json);
    nlohmann::json values = nlohmann::json::array();
    if (!table.Path.empty()) {
        // The tags as items: the library packs them into as few requests as it can.
        if (!link.Open([&] { return RegisterForOneRead(items); })) return;
        const std::vector<TItemSample> samples = CollectOneRead(items, ConnectBoundMs(args.Link));
        for (size_t i = 0; i < items.size(); ++i) {
            ShowValue(args, items[i], samples[i].HasValue ? CV_OK : samples[i].ErrorCode,
                      samples[i].PlcBytes, values);
        }
        link.ShowJournal();
    } else {
        if (!link.Open()) return;
        for (const TLiveItem& item : items) {
            std::vector<uint8_t> bytes;
            const int32_t result = ReadAddress(item.Address, bytes);
            ShowValue(args, item, result, bytes, values);
            link.ShowJournal();
        }
    }
    if (args.Json) PrintJson({{"values", values}});
}

}  // namespace

void AddReadCommand(CLI::App& app) {
    auto args = std::make_shared<TReadArgs>();
    CLI::App* command = app.add_subcommand(
        "read", "Read values from a PLC: addresses one direct request each, tags of --tags packed");
    command->add_option("address", args->Addresses,
                        "S7 addresses, NAME=ADDRESS pairs, or names of tags of --tags");
    command->add_option("--tags", args->TagsPath,
                        "A tag file (CSV or JSON); without names, all its tags are read");
    command->add_flag("--json", args->Json, "Print one JSON document instead of lines");
    AddLinkOptions(*command, args->Link);
    command->footer(AddressNotationHelp());
    command->callback([args] { RunRead(*args); });
}

}  // namespace corvane::cli
