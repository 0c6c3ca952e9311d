#pragma once

namespace corvane::cli {

// The short table that `corvane --help` ends with: which options reach which
// family of PLC, what goes on the wire and what the PLC must allow.
const char* ConnectGuide();

}  // namespace corvane::cli
