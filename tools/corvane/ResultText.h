#pragma once

#include <cstdint>
#include <string>

namespace corvane::cli {

// The library's text for a result code with the code itself, as the tool
// shows it: "item not available (10)", "incorrect PDU size (0x8500)". Asks
// link 0, so a link must exist; without one only the code is shown.
std::string ResultText(int32_t code);

// The library's text alone ("item not available"); empty without a link.
std::string LibraryText(int32_t code);

}  // namespace corvane::cli
