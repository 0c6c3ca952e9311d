#pragma once

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/TcpSocket.h"

namespace corvane::testing {

using TBytes = std::vector<uint8_t>;

// A TCP server on 127.0.0.1 at an ephemeral port for the socket and driver
// tests: it accepts one connection at a time and sends and receives raw bytes.
// Every wait is bounded by its time-out; the destructor closes everything.
class TLoopbackPeer {
  public:
    static constexpr uint32_t kWaitMs = 2000;  // bound of every wait in the tests

    TLoopbackPeer();
    ~TLoopbackPeer();
    TLoopbackPeer(const TLoopbackPeer&) = delete;
    TLoopbackPeer& operator=(const TLoopbackPeer&) = delete;

    bool Listening() const { return Listener != platform::kInvalidSocket; }
    uint16_t Port() const { return ListenPort; }

    // Accepts the next connection, closing the one before.
    bool Accept(uint32_t timeoutMs = kWaitMs);
    bool Send(const TBytes& bytes);
    // Exactly count bytes, or fewer when the time-out passed or the client closed.
    TBytes ReceiveExactly(size_t count, uint32_t timeoutMs = kWaitMs);
    // One TPKT: its 4-byte header and as many bytes as its length gives.
    TBytes ReceiveTpkt(uint32_t timeoutMs = kWaitMs);
    // True when the client closed its end (end of stream or reset) within the time-out.
    bool WaitForClientClose(uint32_t timeoutMs = kWaitMs);
    // Closes the connection in order (the client sees the end of the stream).
    void CloseConnection();
    // Resets the connection (the client sees a reset).
    void ResetConnection();

  private:
    platform::SocketHandle Listener = platform::kInvalidSocket;
    platform::SocketHandle Connection = platform::kInvalidSocket;
    uint16_t ListenPort = 0;
    bool SocketsStarted = false;
};

// Runs a peer script on its own thread; the destructor waits for the script,
// which ends by itself because every step of the peer is bounded.
class TPeerScript {
  public:
    explicit TPeerScript(std::function<void()> script) : Worker(std::move(script)) {}
    ~TPeerScript() { Join(); }
    void Join() {
        if (Worker.joinable()) Worker.join();
    }

  private:
    std::thread Worker;
};

}  // namespace corvane::testing
