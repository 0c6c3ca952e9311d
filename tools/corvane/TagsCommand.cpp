// corvane tags check FILE | tags template [FILE]: a tag file checked row by
// row without a PLC, and a template to start one from.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "Commands.h"
#include "JsonValue.h"
#include "LinkOptions.h"
#include "TagFile.h"

namespace corvane::cli {

namespace {

// Options of one subcommand; check and template each get their own. Only check reads Cpu (default
// "300") and only template reads Force.
struct TTagsArgs {
    std::string Path;
    std::string Cpu = "300";
    bool Json = false;
    bool Force = false;
};

// A loaded tag as JSON: the address text, its type name, the mode as a word and the file line it
// came from.
nlohmann::json TagJson(const TTag& tag) {
    return {{"name", tag.Name},
            {"address", tag.Address.Text},
            {"type", tag.Address.TypeName()},
            {"mode", ModeWord(tag.Mode)},
            {"scan_class", tag.ScanClass},
            {"page", tag.Page},
            {"refresh_ms", tag.RefreshMs},
            {"comment", tag.Comment},
            {"line", tag.Line}};
}

void RunCheck(const TTagsArgs& args) {
    TTagTable table;
    // Every problem is passed to ReportFailure before any summary or JSON is printed.
    const std::vector<std::string> problems = LoadTagFile(args.Path, NotationOf(args.Cpu), table);
    for (const std::string& problem : problems) ReportFailure(problem);
    // The JSON report lists the tags that did load even when some rows failed; good is false
    // whenever any problem was found.
    if (args.Json) {
        nlohmann::json tags = nlohmann::json::array();
        for (const TTag& tag : table.Tags) tags.push_back(TagJson(tag));
        PrintJson({{"file", args.Path},
                   {"good", problems.empty()},
                   {"problems", problems},
                   {"tags", tags}});
        return;
    }
    if (!problems.empty()) {
        std::printf("%s: %zu problem%s\n", args.Path.c_str(), problems.size(),
                    problems.size() == 1 ? "" : "s");
        return;
    }
    // The byte total is the sum of Address.Bytes() over all tags of the table.
    int32_t bytes = 0;
    for (const TTag& tag : table.Tags) bytes += tag.Address.Bytes();
    std::printf("%s: %zu tag%s, all good (%d bytes of PLC data)\n", args.Path.c_str(),
                table.Tags.size(), table.Tags.size() == 1 ? "" : "s", static_cast<int>(bytes));
}

void RunTemplate(const TTagsArgs& args) {
    const std::string text = TagTemplate(args.Json);
    // No path, or "-", writes the template to standard output.
    if (args.Path.empty() || args.Path == "-") {
        std::fputs(text.c_str(), stdout);
        return;
    }
    // An existing file is detected by opening it for reading; without --force nothing is written.
    if (!args.Force && std::ifstream(args.Path).good()) {
        return ReportUsageError(args.Path + " exists; --force overwrites it");
    }
    std::ofstream out(args.Path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Testing the stream after close also covers a failed flush of the written text.
    if (!out) return ReportFailure("cannot write " + args.Path);
    std::printf("wrote %s\n", args.Path.c_str());
}

}  // namespace

void AddTagsCommand(CLI::App& app) {
    CLI::App* tags = app.add_subcommand("tags", "Check a tag file, or write a template of one");
    // Exactly one of check or template must follow tags.
    tags->require_subcommand(1);
    tags->footer(
        "A tag file names addresses: CSV with a header row\n"
        "  name,address,type,mode,scan_class,page,refresh,comment\n"
        "(name and address required; # starts a comment line; quoted fields may hold commas),\n"
        "or JSON: [{\"name\": ..., \"address\": ...}, ...] or {\"tags\": [...]}. Names are\n"
        "case-insensitive and unique. read, write, monitor and info take it with --tags FILE.");

    // Options are bound to fields of these shared objects; the callbacks hold the shared pointers,
    // so the fields outlive this function.
    auto check = std::make_shared<TTagsArgs>();
    CLI::App* checkCommand =
        tags->add_subcommand("check", "Check every row of a tag file; each fault with its line");
    checkCommand->add_option("file", check->Path, "The tag file (CSV, or JSON)")->required();
    checkCommand
        ->add_option("--cpu", check->Cpu,
                     "300 (STEP 7 notation, also 400, 1200, 1500, logo) or 200 (S7-200's V, "
                     "AIW ...)")
        ->check(CLI::IsMember({"300", "400", "1200", "1500", "logo", "200", "word-writes"}))
        ->capture_default_str();
    checkCommand->add_flag("--json", check->Json, "Print the tags (or the faults) as JSON");
    checkCommand->callback([check] { RunCheck(*check); });

    auto make = std::make_shared<TTagsArgs>();
    CLI::App* templateCommand =
        tags->add_subcommand("template", "Write a template tag file to start from");
    templateCommand->add_option("file", make->Path, "Where to write it (standard output without)");
    templateCommand->add_flag("--json", make->Json, "A JSON tag file rather than CSV");
    templateCommand->add_flag("--force", make->Force, "Overwrite the file when it exists");
    templateCommand->callback([make] { RunTemplate(*make); });
}

}  // namespace corvane::cli
