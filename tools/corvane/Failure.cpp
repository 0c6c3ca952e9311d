// The tool's exit status, set by the first failure a subcommand reports.
#include <atomic>
#include <cstdio>

#include "Commands.h"

namespace corvane::cli {

namespace {

std::atomic<int> Status{0};

void Report(const std::string& cause, int status) {
    std::fprintf(stderr, "corvane: %s\n", cause.c_str());
    std::fflush(stderr);
    int none = 0;
    Status.compare_exchange_strong(none, status);
}

}  // namespace

void ReportFailure(const std::string& cause) {
    Report(cause, kExitFailure);
}

void ReportUsageError(const std::string& cause) {
    Report(cause, kExitUsage);
}

int ExitStatus() {
    return Status.load();
}

}  // namespace corvane::cli
