/*
 * Runs the loopback test server. The constructor starts the socket layer and opens the listener.
 * Accept replaces the single connection. Send, ReceiveExactly, ReceiveTpkt and WaitForClientClose
 * all act on that connection and give up once their wait runs out. CloseConnection ends it in
 * order and ResetConnection ends it abortively. The destructor closes the connection, then the
 * listener, and stops the socket layer only if starting it succeeded.
 */
#include "LoopbackPeer.h"

#include <chrono>

#include "TestSocket.h"

namespace corvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, clamped to 0 once it has passed, so the next wait only
// polls instead of getting a wrapped unsigned value.
uint32_t MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

}  // namespace

TLoopbackPeer::TLoopbackPeer() {
    SocketsStarted = platform::StartSockets();
    Listener = testsupport::ListenLoopback(ListenPort);
}

TLoopbackPeer::~TLoopbackPeer() {
    CloseConnection();
    if (Listener != platform::kInvalidSocket) platform::CloseSocket(Listener);
    if (SocketsStarted) platform::StopSockets();
}

bool TLoopbackPeer::Accept(uint32_t timeoutMs) {
    CloseConnection();
    Connection = testsupport::AcceptConnection(Listener, static_cast<int>(timeoutMs));
    return Connection != platform::kInvalidSocket;
}

bool TLoopbackPeer::Send(const TBytes& bytes) {
    if (Connection == platform::kInvalidSocket) return false;
    size_t done = 0;
    // Loops because SendBytes may take only part of the buffer, and each chunk first waits up to
    // kWaitMs for room. An empty buffer on an open connection returns true at once.
    while (done < bytes.size()) {
        if (platform::WaitWritable(Connection, kWaitMs) != platform::TWaitResult::Ready)
            return false;
        const int sent = platform::SendBytes(Connection, bytes.data() + done,
                                             static_cast<int>(bytes.size() - done));
        if (sent <= 0) return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

TBytes TLoopbackPeer::ReceiveExactly(size_t count, uint32_t timeoutMs) {
    TBytes bytes(count);
    size_t done = 0;
    // One deadline covers the whole read, so many small chunks cannot stretch it past timeoutMs.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Connection != platform::kInvalidSocket && done < count) {
        if (platform::WaitReadable(Connection, MsLeft(deadline)) != platform::TWaitResult::Ready)
            break;
        const int received =
            platform::ReceiveBytes(Connection, bytes.data() + done, static_cast<int>(count - done));
        if (received <= 0) break;
        done += static_cast<size_t>(received);
    }
    // Shrinks to what arrived, so callers detect a short read by its size.
    bytes.resize(done);
    return bytes;
}

TBytes TLoopbackPeer::ReceiveTpkt(uint32_t timeoutMs) {
    TBytes frame = ReceiveExactly(4, timeoutMs);
    if (frame.size() < 4) return frame;
    // Bytes 2 and 3 give the frame's total length, big-endian, header included. For example 0x00
    // 0x16 gives 22, so 18 more bytes are read.
    const size_t length = (static_cast<size_t>(frame[2]) << 8) | frame[3];
    if (length <= 4) return frame;
    // The body gets its own full time-out, so one frame may take up to twice timeoutMs.
    const TBytes rest = ReceiveExactly(length - 4, timeoutMs);
    frame.insert(frame.end(), rest.begin(), rest.end());
    return frame;
}

bool TLoopbackPeer::WaitForClientClose(uint32_t timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t scratch[256];
    while (Connection != platform::kInvalidSocket) {
        if (platform::WaitReadable(Connection, MsLeft(deadline)) != platform::TWaitResult::Ready)
            return false;
        // Data still arriving is read and dropped. Only a receive of zero or an error counts as
        // the client's close.
        if (platform::ReceiveBytes(Connection, scratch, sizeof(scratch)) <= 0) return true;
    }
    return false;
}

void TLoopbackPeer::CloseConnection() {
    if (Connection == platform::kInvalidSocket) return;
    platform::ShutdownSocket(Connection, platform::kShutdownBoth);
    platform::CloseSocket(Connection);
    Connection = platform::kInvalidSocket;
}

void TLoopbackPeer::ResetConnection() {
    if (Connection == platform::kInvalidSocket) return;
    testsupport::SetAbortiveClose(Connection);
    platform::CloseSocket(Connection);
    Connection = platform::kInvalidSocket;
}

}  // namespace corvane::testing
