// corvane write ADDRESS=VALUE... | NAME=VALUE... (NAME a tag of --tags): one
// direct request per value (a bit with the bit write, which leaves its
// neighbours alone); each reported as written.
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
#include "TagArgs.h"
#include "ValueText.h"
#include "corvane.h"

namespace corvane::cli {

namespace {

// Options that CLI11 fills in while parsing; they are held by a shared_ptr so they still exist
// when the callback runs after AddWriteCommand has returned.
struct TWriteArgs {
    std::vector<std::string> Assignments;
    std::string TagsPath;
    TLinkOptions Link;
    bool Json = false;
};

// One assignment, fully resolved: the address it targets and the bytes that will be sent there
// unchanged.
struct TWrite {
    std::string Name;  // empty for an address
    TS7Address Address;
    std::vector<uint8_t> Bytes;
};

// Resolves the tag name or address and splits off the value text, then encodes that text for the
// address; it returns the first problem found, or empty text when the write is ready.
std::string ParseAssignment(const std::string& text, const TTagTable& table, TNotation notation,
                            TWrite& write) {
    std::string value;
    const std::string problem =
        ResolveAssignment(text, table, notation, write.Name, write.Address, value);
    if (!problem.empty()) return problem;
    return ParseValue(write.Address, value, write.Bytes);
}

// Every address and value is checked before the PLC is asked anything.
bool ParseAssignments(const std::vector<std::string>& texts, const TTagTable& table,
                      TNotation notation, std::vector<TWrite>& writes) {
    // Stops at the first bad assignment and reports it as a usage error, so a single typo means no
    // value is written at all.
    for (const std::string& text : texts) {
        TWrite write;
        const std::string problem = ParseAssignment(text, table, notation, write);
        if (!problem.empty()) {
            ReportUsageError(problem);
            return false;
        }
        writes.push_back(write);
    }
    return true;
}

// Notation, tags and every value are settled before the link opens, so any failure up to Open
// sends nothing to the PLC.
void RunWrite(const TWriteArgs& args) {
    const TNotation notation = NotationOf(CpuFamilyOf(args.Link));
    TTagTable table;
    if (!LoadTagsOption(args.TagsPath, notation, table)) return;
    std::vector<TWrite> writes;
    if (!ParseAssignments(args.Assignments, table, notation, writes)) return;
    TLinkSession link(args.Link, args.Json);
    if (!link.Open()) return;
    // Holds one entry per write, failed ones included, so the JSON output matches the order of the
    // arguments.
    nlohmann::json values = nlohmann::json::array();
    for (const TWrite& write : writes) {
        const TS7Address& address = write.Address;
        nlohmann::json entry = {{"address", address.Text}, {"type", address.TypeName()}};
        if (!write.Name.empty()) entry["name"] = write.Name;
        // The tag name is preferred in messages, and the address is used when the assignment named
        // no tag.
        const std::string label = write.Name.empty() ? address.Text : write.Name;
        // Each write is its own request, and a failed one does not stop the writes after it.
        const int32_t result = WriteAddress(address, write.Bytes);
        if (result != CV_OK) {
            ReportFailure(label + ": " + RequestFailureText(result));
            entry["value"] = nullptr;
            entry["error"] = ErrorJson(result);
        } else if (args.Json) {
            // Shows the bytes that were sent, not a read-back, so the value appears as the address
            // stores it.
            entry["value"] = ValueJson(address, write.Bytes.data());
            entry["text"] = FormatValue(address, write.Bytes.data());
        } else {
            // The value as sent: a time rounded to its time base shows so.
            std::printf("wrote %s = %s\n", label.c_str(),
                        FormatValue(address, write.Bytes.data()).c_str());
            std::fflush(stdout);
        }
        values.push_back(entry);
        // The journal is shown after each request, so its lines sit next to the write they belong
        // to.
        link.ShowJournal();
    }
    // In JSON mode only this single document goes to stdout; failures are still reported through
    // ReportFailure as well.
    if (args.Json) PrintJson({{"values", values}});
}

}  // namespace

void AddWriteCommand(CLI::App& app) {
    auto args = std::make_shared<TWriteArgs>();
    CLI::App* command =
        app.add_subcommand("write", "Write values to a PLC, one direct request per ADDRESS=VALUE");
    command
        ->add_option("assignment", args->Assignments,
                     "ADDRESS=VALUE pairs, e.g. DB10.DBW4=1234, or NAME=VALUE for tags of --tags")
        ->required();
    command->add_option("--tags", args->TagsPath, "A tag file (CSV or JSON) whose names to write");
    command->add_flag("--json", args->Json, "Print one JSON document instead of lines");
    AddLinkOptions(*command, args->Link);
    command->footer(
        std::string(AddressNotationHelp()) +
        "\nValues: numbers in decimal (or 16#1F, 0x1F, 2#101 unsigned), reals as "
        "1.5e3,\nbits 0/1/true/false, S5TIME in seconds (12.3 or 12.3s), counters "
        "0..999,\nCHAR one character, STRING text (quotes allow \\\" \\\\ \\n \\xNN), "
        "BYTES hex (01 02 FF),\nSINT -128..127, USINT 0..255, UINT 0..65535, UDINT, LREAL, TIME "
        "T#1h2m3s4ms (or\nmilliseconds), DATE D#2024-05-01, TIME_OF_DAY TOD#12:30:00.5, "
        "DATE_AND_TIME\nDT#2024-05-01-12:30:00, arrays as a list [1, 2, 3].");
    // Runs only after CLI11 has parsed the whole command line into args.
    command->callback([args] { RunWrite(*args); });
}

}  // namespace corvane::cli
