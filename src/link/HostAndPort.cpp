#include "link/HostAndPort.h"

namespace corvane {

namespace {

constexpr uint32_t kHighestPort = 65535;

// Decimal digits of a value 1..65535; false for anything else.
bool ReadPort(const std::string& digits, uint16_t& port) {
    if (digits.empty()) return false;
    uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > kHighestPort) return false;
    }
    if (value == 0) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// "[addr]" or "[addr]:port" (the text begins with '['); a text of any other
// form leaves target as it is.
void ReadBracketed(const std::string& text, THostAndPort& target) {
    const size_t close = text.find(']');
    if (close == std::string::npos || close < 2) return;
    if (text.find('[', 1) != std::string::npos) return;
    const std::string rest = text.substr(close + 1);
    if (!rest.empty() && (rest[0] != ':' || !ReadPort(rest.substr(1), target.Port))) return;
    target.Host = text.substr(1, close - 1);
}

// "host:port" with exactly one colon; a text of any other form leaves target
// as it is.
void ReadHostColonPort(const std::string& text, THostAndPort& target) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return;
    if (!ReadPort(text.substr(colon + 1), target.Port)) return;
    target.Host = text.substr(0, colon);
}

}  // namespace

THostAndPort ParseHostAndPort(const std::string& text, uint16_t fixedPort) {
    THostAndPort target{text, fixedPort};
    if (!text.empty() && text[0] == '[') {
        ReadBracketed(text, target);
    } else {
        ReadHostColonPort(text, target);
    }
    return target;
}

}  // namespace corvane
