// corvane help [COMMAND]: the same text as --help, for those who type it as a command.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>

#include "Commands.h"
#include "UsageError.h"

namespace corvane::cli {

namespace {

void ShowHelp(CLI::App& app, const std::string& name) {
    // App::help would show the help of the command in use, this one.
    if (name.empty()) {
        std::cout << app.get_formatter()->make_help(&app, app.get_name(),
                                                    CLI::AppFormatMode::Normal);
        return;
    }
    for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
        if (command->get_name() != name) continue;
        std::cout << command->help(app.get_name());
        return;
    }
    const std::string closest = ClosestName(name, CommandNames(app));
    ReportUsageError("no command \"" + name + "\"" +
                     (closest.empty() ? "" : ": did you mean \"" + closest + "\"?"));
}

}  // namespace

void AddHelpCommand(CLI::App& app) {
    auto name = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand("help", "Show the help of corvane or of one command");
    command->add_option("command", *name, "The command whose options to show");
    command->callback([&app, name] { ShowHelp(app, *name); });
}

}  // namespace corvane::cli
