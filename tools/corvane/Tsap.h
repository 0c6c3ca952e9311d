#pragma once

#include <cstdint>
#include <string>

namespace corvane::cli {

// Reads a TSAP as users write it: four hex digits ("0100", "4D57"), with a dot
// between the two bytes ("01.00") or a 0x in front ("0x0100"). False for
// anything else; 0000 is read, it is the caller's to refuse.
bool ParseTsap(const std::string& text, uint16_t& tsap);

// A TSAP as the tool shows it: "0100", "4D57".
std::string TsapText(uint16_t tsap);

}  // namespace corvane::cli
