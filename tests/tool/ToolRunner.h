#pragma once

// Runs the built corvane tool as a program of its own, the way a user would,
// and collects what it printed.
#include <string>
#include <vector>

namespace corvane::testing {

struct TToolRun {
    int Status = -1;        // exit status; -1 when it did not exit by itself
    bool TimedOut = false;  // killed after the time bound
    std::string Out;        // standard output
    std::string Err;        // standard error
};

// Runs CORVANE_TOOL_PATH with `args`; a run still going after timeoutMs is
// killed, so that no test waits on a hung tool.
TToolRun RunTool(const std::vector<std::string>& args, int timeoutMs = 30000);

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace corvane::testing
