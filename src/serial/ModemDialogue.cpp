#include "serial/KyCommModem.h"

namespace corvane {

// Placeholders until the AT dialogue is written: no modem can be brought online.
std::string TKyCommModem::SendCommand(const std::string&, const std::string&, uint32_t) {
    return std::string();
}

bool TKyCommModem::Dial() {
    AbortFlag = false;
    return false;
}

bool TKyCommModem::HangUp() {
    Online = false;
    AbortFlag = false;
    return true;
}

}  // namespace corvane
