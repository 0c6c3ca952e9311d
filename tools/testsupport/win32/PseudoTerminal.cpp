#include "PseudoTerminal.h"

namespace corvane::testsupport {

// Windows has no pseudo-terminals; serial tests there open a COM port that
// wine maps onto a Linux pseudo-terminal made by a native process.
TPseudoTerminal::~TPseudoTerminal() { Close(); }

bool TPseudoTerminal::Open(bool) {
    LastError = "pseudo-terminals are not available on Windows";
    return false;
}

void TPseudoTerminal::Close() { Path.clear(); }
bool TPseudoTerminal::Send(const uint8_t*, size_t) { return false; }
int TPseudoTerminal::Receive(uint8_t*, size_t, int) { return -1; }
void TPseudoTerminal::Wake() {}

}  // namespace corvane::testsupport
