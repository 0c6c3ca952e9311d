// TSAPs as text: the --local-tsap and --remote-tsap values and how the tool
// names the TSAPs it sent.
#include "Tsap.h"

#include <cctype>
#include <cstdio>

namespace corvane::cli {

namespace {

// The text without a leading 0x and the dot between the bytes, or empty
// when it is not one of the forms ParseTsap reads.
std::string HexDigitsOf(std::string text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text = text.substr(2);
    } else if (text.size() == 5 && text[2] == '.') {
        text.erase(2, 1);
    }
    if (text.size() != 4) return "";
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
    return text;
}

}  // namespace

bool ParseTsap(const std::string& text, uint16_t& tsap) {
    const std::string digits = HexDigitsOf(text);
    if (digits.empty()) return false;
    tsap = static_cast<uint16_t>(std::stoul(digits, nullptr, 16));
    return true;
}

std::string TsapText(uint16_t tsap) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(tsap));
    return text;
}

}  // namespace corvane::cli
