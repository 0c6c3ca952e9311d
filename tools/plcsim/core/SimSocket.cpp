/*
 * Every operation on one client socket runs under one mutex and checks the Closed flag. Close or
 * Reset from any thread releases the handle once, and later calls on a closed socket do nothing.
 */
#include "core/SimSocket.h"

namespace corvane::plcsim {

void TClientSocket::Shutdown() {
    std::lock_guard<std::mutex> guard(Mutex);
    // Closed stays false, so Close or Reset must still release the handle after a shutdown.
    if (!Closed) testsupport::ShutdownSocket(Socket);
}

void TClientSocket::Reset() {
    std::lock_guard<std::mutex> guard(Mutex);
    if (Closed) return;
    testsupport::SetAbortiveClose(Socket);
    testsupport::CloseSocket(Socket);
    Closed = true;
}

void TClientSocket::MakeAbortive() {
    std::lock_guard<std::mutex> guard(Mutex);
    if (!Closed) testsupport::SetAbortiveClose(Socket);
}

void TClientSocket::Close() {
    std::lock_guard<std::mutex> guard(Mutex);
    if (Closed) return;
    testsupport::CloseSocket(Socket);
    Closed = true;
}

}  // namespace corvane::plcsim
