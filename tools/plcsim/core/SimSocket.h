#pragma once

#include <mutex>

#include "TestSocket.h"

namespace corvane::plcsim {

// A client connection shared between its session thread and the server that
// may cut it short from another thread; closing happens exactly once.
class TClientSocket {
  public:
    explicit TClientSocket(testsupport::TSocket socket) : Socket(socket) {}
    ~TClientSocket() { Close(); }
    TClientSocket(const TClientSocket&) = delete;
    TClientSocket& operator=(const TClientSocket&) = delete;

    testsupport::TSocket Handle() const { return Socket; }  // stays valid until Close
    void Shutdown();      // wakes a blocked receive; the socket stays open
    void Reset();         // abortive close: the peer sees RST
    void MakeAbortive();  // the later Close resets the connection
    void Close();

  private:
    std::mutex Mutex;
    testsupport::TSocket Socket;
    bool Closed = false;
};

}  // namespace corvane::plcsim
