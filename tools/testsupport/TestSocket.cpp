/*
 * Adds loopback helpers on top of the socket calls declared alongside them, and probes once
 * whether a peer's reset reaches the other side as a reset.
 */
#include "TestSocket.h"

#include <cstdint>

namespace corvane::testsupport {

bool IsLoopbackAddress(const std::string& host) {
    uint32_t address = 0;
    // In host order the first octet is the top byte, so every 127.x.y.z address passes.
    return ParseIpv4(host, address) && (address >> 24) == 127;
}

TSocket ListenLoopback(uint16_t& port) {
    std::string error;
    return OpenListener("127.0.0.1", 0, port, error);
}

namespace {

// Sets up a loopback pair, resets the server end with an abortive close, and checks that the
// client's next receive fails with a reset. If any setup step fails, the result is false.
bool ProbeResetReport() {
    const TSocketLibrary sockets;
    uint16_t port = 0;
    const TSocket listener = ListenLoopback(port);
    const TSocket client = ConnectLoopback(port);
    const TSocket server = AcceptConnection(listener, 2000);
    CloseSocket(listener);
    bool reported = false;
    if (client != kNoSocket && server != kNoSocket && SetAbortiveClose(server)) {
        CloseSocket(server);
        uint8_t byte = 0;
        reported = WaitReadable(client, nullptr, 2000) == TWaitResult::Ready &&
                   ReceiveSome(client, &byte, 1) < 0 && LastFailureWasReset();
    } else {
        CloseSocket(server);
    }
    CloseSocket(client);
    return reported;
}

}  // namespace

bool PeersSeeResets() {
    // A function-local static, so the probe runs only on the first call, and C++ makes that
    // initialisation thread-safe.
    static const bool seen = ProbeResetReport();
    return seen;
}

}  // namespace corvane::testsupport
