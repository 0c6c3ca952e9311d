// corvane read ADDRESS...: one direct request per address; each value printed
// as "ADDRESS = VALUE", or all of them as one JSON document.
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
#include "S7Address.h"
#include "ValueText.h"
#include "corvane.h"

namespace corvane::cli {

namespace {

struct TReadArgs {
    std::vector<std::string> Addresses;
    TLinkOptions Link;
    bool Json = false;
};

// Every address is checked before the PLC is asked anything.
bool ParseAddresses(const std::vector<std::string>& texts, std::vector<TS7Address>& addresses) {
    for (const std::string& text : texts) {
        TS7Address address;
        const std::string problem = ParseS7Address(text, address);
        if (!problem.empty()) {
            ReportUsageError(problem);
            return false;
        }
        addresses.push_back(address);
    }
    return true;
}

nlohmann::json EntryJson(const TS7Address& address) {
    return {{"address", address.Text}, {"type", address.TypeName()}};
}

void RunRead(const TReadArgs& args) {
    std::vector<TS7Address> addresses;
    if (!ParseAddresses(args.Addresses, addresses)) return;
    TLinkSession link(args.Link, args.Json);
    if (!link.Open()) return;
    nlohmann::json values = nlohmann::json::array();
    for (const TS7Address& address : addresses) {
        std::vector<uint8_t> bytes;
        nlohmann::json entry = EntryJson(address);
        const int32_t result = ReadAddress(address, bytes);
        if (result != CV_OK) {
            ReportFailure(address.Text + ": " + RequestFailureText(result));
            entry["value"] = nullptr;
            entry["error"] = ErrorJson(result);
        } else if (args.Json) {
            entry["value"] = ValueJson(address, bytes.data());
            entry["text"] = FormatValue(address, bytes.data());
        } else {
            std::printf("%s = %s\n", address.Text.c_str(),
                        FormatValue(address, bytes.data()).c_str());
            std::fflush(stdout);
        }
        values.push_back(entry);
        link.ShowJournal();
    }
    if (args.Json) PrintJson({{"values", values}});
}

}  // namespace

void AddReadCommand(CLI::App& app) {
    auto args = std::make_shared<TReadArgs>();
    CLI::App* command =
        app.add_subcommand("read", "Read values from a PLC, one direct request per address");
    command->add_option("address", args->Addresses, "S7 addresses to read")->required();
    command->add_flag("--json", args->Json, "Print one JSON document instead of lines");
    AddLinkOptions(*command, args->Link);
    command->footer(AddressNotationHelp());
    command->callback([args] { RunRead(*args); });
}

}  // namespace corvane::cli
