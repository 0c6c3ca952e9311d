// Messages for command lines the parser refused, with the likely meant name
// of a mistyped command or option.
#include "UsageError.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace corvane::cli {

namespace {

// This is Levenshtein distance kept in a single row: diagonal holds the previous row's value at
// j-1. "hots" against "host" costs 2, because a swap counts as two substitutions.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string Suggestion(const std::string& typed, const std::vector<std::string>& names) {
    const std::string name = ClosestName(typed, names);
    return name.empty() ? "" : ": did you mean \"" + name + "\"?";
}

// The subcommand the parser got into, deepest first; the app when none.
CLI::App* CommandInUse(CLI::App& app) {
    CLI::App* command = &app;
    for (;;) {
        const std::vector<CLI::App*> parsed = command->get_subcommands();
        if (parsed.empty()) return command;
        command = parsed.front();
    }
}

std::string UnknownCommand(CLI::App& app, const std::vector<std::string>& args) {
    const std::vector<std::string> names = CommandNames(app);
    for (const std::string& arg : args) {
        // Options are skipped. Only the first argument that is not an option is judged, and a
        // known name returns empty text so that the caller goes on to check options.
        if (arg.empty() || arg[0] == '-') continue;
        if (std::find(names.begin(), names.end(), arg) != names.end()) return "";
        return "unknown command \"" + arg + "\"" + Suggestion(arg, names);
    }
    return "";
}

std::string UnknownOption(CLI::App& command, const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") break;
        // Only long options are checked, and "--" ends the options.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) continue;
        // A value given as --name=value is cut off before the lookup.
        const std::string name = arg.substr(0, arg.find('='));
        if (command.get_option_no_throw(name) != nullptr) continue;
        std::string text = "unknown option \"" + name + "\"";
        // The command is named only when it is not the top-level app.
        if (command.get_parent() != nullptr) text += " for " + command.get_name();
        return text + Suggestion(name, OptionNames(command));
    }
    return "";
}

}  // namespace

std::string ClosestName(const std::string& typed, const std::vector<std::string>& names) {
    std::string best;
    // A distance up to max(2, length/4) is accepted. "hots" allows 2, and a 12-letter word allows
    // 3. Because of the strict <, a tie keeps the earlier name.
    size_t bestDistance = std::max<size_t>(2, typed.size() / 4) + 1;
    for (const std::string& name : names) {
        const size_t distance = EditDistance(typed, name);
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

std::vector<std::string> CommandNames(CLI::App& app) {
    std::vector<std::string> names;
    // The predicate accepts every subcommand, so this lists all of them, not just the parsed ones.
    for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
        names.push_back(command->get_name());
    return names;
}

std::vector<std::string> OptionNames(CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options())
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    return names;
}

std::string UsageErrorText(CLI::App& app, const CLI::ParseError& error,
                           const std::vector<std::string>& args) {
    CLI::App* command = CommandInUse(app);
    // Unknown commands are looked for only at the top level; once a subcommand was parsed, only
    // options are checked.
    std::string text = command == &app ? UnknownCommand(app, args) : "";
    if (text.empty()) text = UnknownOption(*command, args);
    // With nothing to add, the parser's own message is used.
    if (text.empty()) text = error.what();
    const std::string help =
        command == &app ? "corvane help" : "corvane help " + command->get_name();
    return text + " (see '" + help + "')";
}

}  // namespace corvane::cli
