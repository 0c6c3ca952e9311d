/*
 * Plays the far end of a serial line for port tests, over either a local pseudo-terminal or, when
 * the bridge variable is set, a loopback socket to the bridge. Open picks the path, and every
 * later send and receive goes the same way, chosen by whether Bridge holds a socket. PortName is
 * only meaningful after Open succeeded.
 */
#include "SerialPeer.h"

#include <cstdlib>

namespace corvane::testing {

namespace {

// The loopback port of the bridge, where the test runs under wine.
constexpr char kBridgeVariable[] = "CORVANE_SERIAL_BRIDGE";
constexpr int kBridgeGreetingMs = 5000;

}  // namespace

TSerialPeer::~TSerialPeer() {
    // A socket exists only after a bridged open got a connection.
    if (Bridge != testsupport::kNoSocket) testsupport::CloseSocket(Bridge);
}

bool TSerialPeer::Open() {
    // The variable's value is the bridge's loopback port number.
    if (std::getenv(kBridgeVariable) != nullptr) return OpenBridged();
    if (!Terminal.Open()) {
        LastError = Terminal.Error();
        return false;
    }
    Name = Terminal.SlavePath();
    return true;
}

// The bridge makes a pseudo-terminal for each connection and names its COM
// port in a first line.
bool TSerialPeer::OpenBridged() {
    const int port = std::atoi(std::getenv(kBridgeVariable));
    Bridge = testsupport::ConnectLoopback(static_cast<uint16_t>(port));
    if (Bridge == testsupport::kNoSocket) {
        LastError = "no serial bridge at port " + std::to_string(port);
        return false;
    }
    uint8_t byte = 0;
    while (ReceiveSome(&byte, 1, kBridgeGreetingMs) == 1 && byte != '\n') Name += char(byte);
    // Reading stops at a newline, at a read that returns no byte, or after 5000 ms with no byte
    // arriving. Only a name that ends in a newline and is not empty is accepted.
    if (byte != '\n' || Name.empty()) {
        LastError = "the serial bridge named no port";
        return false;
    }
    return true;
}

bool TSerialPeer::Send(const std::vector<uint8_t>& bytes) {
    if (Bridge != testsupport::kNoSocket)
        return testsupport::SendAll(Bridge, bytes.data(), bytes.size());
    return Terminal.Send(bytes.data(), bytes.size());
}

int TSerialPeer::ReceiveSome(uint8_t* buffer, size_t size, int timeoutMs) {
    if (Bridge == testsupport::kNoSocket) return Terminal.Receive(buffer, size, timeoutMs);
    // If nothing arrives within timeoutMs, the result is 0, just as for the terminal path.
    if (testsupport::WaitReadable(Bridge, nullptr, timeoutMs) != testsupport::TWaitResult::Ready)
        return 0;
    return static_cast<int>(testsupport::ReceiveSome(Bridge, buffer, size));
}

std::vector<uint8_t> TSerialPeer::Receive(size_t count, int timeoutMs) {
    std::vector<uint8_t> bytes(count);
    size_t got = 0;
    while (got < count) {
        const int n = ReceiveSome(bytes.data() + got, count - got, timeoutMs);
        // The time-out applies to each read, not to the whole call, so a slow trickle can run
        // longer than timeoutMs. A short result means the wait ran out.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

std::vector<uint8_t> Pattern(size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    // The sum is taken as int. With first 250, byte 1 is 251 mod 251 = 0.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((first + i) % 251);
    return bytes;
}

}  // namespace corvane::testing
