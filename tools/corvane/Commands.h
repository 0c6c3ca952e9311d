#pragma once

#include <string>

namespace CLI {
class App;
}

namespace corvane::cli {

struct TLinkProblem;

// Each subcommand adds itself to the tool's CLI11 application.
void AddDemoCommand(CLI::App& app);
void AddSimCommand(CLI::App& app);
void AddReadCommand(CLI::App& app);
void AddWriteCommand(CLI::App& app);
void AddMonitorCommand(CLI::App& app);
void AddInfoCommand(CLI::App& app);
// "corvane tags check FILE", "corvane tags template [FILE]".
void AddTagsCommand(CLI::App& app);
// "corvane help [COMMAND]": the help of the tool or of one command.
void AddHelpCommand(CLI::App& app);

// Exit statuses: 1 when something failed while talking to the PLC (or the
// simulator), 2 when the command line itself was wrong and nothing was sent.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A subcommand that fails prints one line naming the cause on standard error
// ("corvane: <cause>") and leaves the tool's exit status non-zero.
void ReportFailure(const std::string& cause);
// The same for a bad address, value or option found before anything was sent.
void ReportUsageError(const std::string& cause);
// A link that could not be used, as a failure; with json also as
// {"error": {"code": ..., "text": ..., "cause": ...}} on standard output.
void ReportLinkFailure(const TLinkProblem& problem, bool json);
int ExitStatus();

}  // namespace corvane::cli
