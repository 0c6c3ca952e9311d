#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PseudoTerminal.h"
#include "TestSocket.h"

namespace corvane::testing {

// The far end of a serial line for port tests: the library opens PortName()
// and the test plays the device here. Natively a pseudo-terminal; under wine
// a pseudo-terminal that a bridge on the host (scripts/serial-bridge.py) makes
// visible as a COM port and carries to the test over a loopback connection.
class TSerialPeer {
  public:
    TSerialPeer() = default;
    ~TSerialPeer();
    TSerialPeer(const TSerialPeer&) = delete;
    TSerialPeer& operator=(const TSerialPeer&) = delete;

    bool Open();
    const std::string& Error() const { return LastError; }
    const std::string& PortName() const { return Name; }

    bool Send(const std::vector<uint8_t>& bytes);
    // Reads until count bytes have come or timeoutMs passed without one.
    std::vector<uint8_t> Receive(size_t count, int timeoutMs = 2000);

  private:
    int ReceiveSome(uint8_t* buffer, size_t size, int timeoutMs);
    bool OpenBridged();

    testsupport::TPseudoTerminal Terminal;
    testsupport::TSocketLibrary Sockets;
    testsupport::TSocket Bridge = testsupport::kNoSocket;
    std::string Name;
    std::string LastError;
};

// count bytes 0, 1, 2, ... (mod 251, so that a shifted block never matches).
std::vector<uint8_t> Pattern(size_t count, uint8_t first = 0);

}  // namespace corvane::testing
