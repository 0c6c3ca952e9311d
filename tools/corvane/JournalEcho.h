#pragma once

#include <cstdint>
#include <string>

#include "corvane.h"

namespace corvane::cli {

// --verbose: the link's journal shown on standard error as it grows, one line
// per entry: "12:30:05.123 connecting to 127.0.0.1:102".

// Starts over for a link just created (its journal begins anew).
void ResetJournalEcho();
// Prints the entries of link 0 recorded since the last call.
void EchoNewJournalEntries();
// One entry's line, without its line end.
std::string JournalLine(const CvJournalEntry& entry);

}  // namespace corvane::cli
