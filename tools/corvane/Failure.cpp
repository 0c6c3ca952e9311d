// The tool's exit status, set by the first failure a subcommand reports.
#include <atomic>
#include <cstdio>

#include "Commands.h"
#include "JsonValue.h"
#include "LinkOptions.h"

namespace corvane::cli {

namespace {

// Zero until the first failure; later reports still print but leave it as it is.
std::atomic<int> Status{0};

void Report(const std::string& cause, int status) {
    std::fprintf(stderr, "corvane: %s\n", cause.c_str());
    std::fflush(stderr);
    int none = 0;
    // Sets the status only while it is still 0, so the first report wins, even across threads.
    Status.compare_exchange_strong(none, status);
}

}  // namespace

void ReportFailure(const std::string& cause) {
    Report(cause, kExitFailure);
}

void ReportUsageError(const std::string& cause) {
    Report(cause, kExitUsage);
}

void ReportLinkFailure(const TLinkProblem& problem, bool json) {
    if (json) {
        const nlohmann::json cause =
            problem.Cause.empty() ? nlohmann::json() : nlohmann::json(problem.Cause);
        PrintJson({{"error", {{"code", problem.Code}, {"text", problem.Text}, {"cause", cause}}}});
    }
    // Also sets the exit status, whether or not JSON was printed.
    ReportFailure(problem.Text);
}

int ExitStatus() {
    return Status.load();
}

}  // namespace corvane::cli
