#pragma once

namespace corvane::cli {

// Ctrl-C (SIGINT, SIGTERM; on Windows the console's Ctrl-C) sets a flag that
// long-running subcommands poll, so that they end cleanly.
void CatchInterrupt();
bool Interrupted();

}  // namespace corvane::cli
