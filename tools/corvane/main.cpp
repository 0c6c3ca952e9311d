// corvane - the command-line companion of the library: reads, writes and
// watches PLC data through the library's own C interface, and runs the
// built-in PLC simulator for a demo or for programs under test.
#include <CLI/CLI.hpp>
#include <string>

#include "Commands.h"
#include "ConnectGuide.h"
#include "UsageError.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0"
#endif

namespace {

void AddCommands(CLI::App& app) {
    using namespace corvane::cli;
    AddDemoCommand(app);
    AddSimCommand(app);
    AddReadCommand(app);
    AddWriteCommand(app);
    AddMonitorCommand(app);
    AddInfoCommand(app);
    AddTagsCommand(app);
    AddHelpCommand(app);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Talk to Siemens S7 PLCs from the command line (Corvane " CORVANE_VERSION ").",
                 "corvane");
    app.set_version_flag("--version", "corvane " CORVANE_VERSION);
    app.require_subcommand(1);
    app.footer(std::string(corvane::cli::ConnectGuide()) +
               "\nRun 'corvane help COMMAND' or 'corvane COMMAND --help' for the options of a "
               "command.");
    AddCommands(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version end here too, with status 0.
        if (error.get_exit_code() == 0) return app.exit(error);
        const std::vector<std::string> args(argv + 1, argv + argc);
        corvane::cli::ReportUsageError(corvane::cli::UsageErrorText(app, error, args));
        return corvane::cli::kExitUsage;
    }
    return corvane::cli::ExitStatus();
}
