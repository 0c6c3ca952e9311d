#pragma once

namespace corvane::cli {

// Ctrl-C (SIGINT, SIGTERM; on Windows the console's Ctrl-C) sets a flag that
// long-running subcommands poll, so that they end cleanly.
void CatchInterrupt();
bool Interrupted();

// Sleeps for `milliseconds`, waking early when an interrupt arrives; false
// when interrupted.
bool SleepUnlessInterrupted(int milliseconds);

}  // namespace corvane::cli
