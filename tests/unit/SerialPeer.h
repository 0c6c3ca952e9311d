#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PseudoTerminal.h"

namespace corvane::testing {

// The far end of a serial line for port tests: the library opens PortName()
// and the test plays the device here.
class TSerialPeer {
  public:
    bool Open();
    const std::string& Error() const { return Terminal.Error(); }
    std::string PortName() const { return Terminal.SlavePath(); }

    bool Send(const std::vector<uint8_t>& bytes) {
        return Terminal.Send(bytes.data(), bytes.size());
    }
    // Reads until count bytes have come or timeoutMs passed without one.
    std::vector<uint8_t> Receive(size_t count, int timeoutMs = 2000);

  private:
    testsupport::TPseudoTerminal Terminal;
};

// count bytes 0, 1, 2, ... (mod 251, so that a shifted block never matches).
std::vector<uint8_t> Pattern(size_t count, uint8_t first = 0);

}  // namespace corvane::testing
