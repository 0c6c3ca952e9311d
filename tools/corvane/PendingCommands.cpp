// Placeholders for the subcommands that come with the live demo (demo, sim,
// monitor): registered as nothing until their own files land.
#include "Commands.h"

namespace corvane::cli {

void AddDemoCommand(CLI::App&) {}
void AddSimCommand(CLI::App&) {}
void AddMonitorCommand(CLI::App&) {}

}  // namespace corvane::cli
