#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::testsupport {

// The socket calls of the test peers and the PLC simulator: the server side
// (listen, accept, abortive close), a raw client, and waits that a stopping
// server can cut short. Written apart from the library's own socket layer, so
// that the peers do not share the code they test.

// A socket of the system as a plain number; the same representation as the
// library's platform::SocketHandle, so a peer may hand one to the library's calls.
using TSocket = std::intptr_t;
constexpr TSocket kNoSocket = -1;

// Keeps the system's socket library started while it lives (Winsock needs it;
// nothing to do on POSIX). Instances nest.
class TSocketLibrary {
  public:
    TSocketLibrary();
    ~TSocketLibrary();
    TSocketLibrary(const TSocketLibrary&) = delete;
    TSocketLibrary& operator=(const TSocketLibrary&) = delete;

    bool Started() const { return IsStarted; }

  private:
    bool IsStarted = false;
};

// A dotted-quad address in host order.
bool ParseIpv4(const std::string& host, uint32_t& address);
// True for a dotted-quad address in 127.0.0.0/8; nothing else may be listened on.
bool IsLoopbackAddress(const std::string& host);

// A socket listening on a loopback host:port (port 0 picks a free one), which
// port boundPort receives; kNoSocket with a readable error on failure.
TSocket OpenListener(const std::string& host, uint16_t port, uint16_t& boundPort,
                     std::string& error);
// The same on 127.0.0.1 at an ephemeral port.
TSocket ListenLoopback(uint16_t& port);

// The next incoming connection (TCP_NODELAY set, so that split replies stay
// split), or kNoSocket when none came within timeoutMs (-1: no limit).
TSocket AcceptConnection(TSocket listener, int timeoutMs);

// A blocking connection to 127.0.0.1:port, or kNoSocket.
TSocket ConnectLoopback(uint16_t port);

// Makes the next CloseSocket reset the connection instead of closing it in order.
bool SetAbortiveClose(TSocket socket);
// Ends both directions; a receive blocked on the socket returns. The socket stays open.
void ShutdownSocket(TSocket socket);
void CloseSocket(TSocket socket);

// Receives what is there (at most size bytes): the count, 0 at end of stream, -1 on error.
long ReceiveSome(TSocket socket, uint8_t* buffer, size_t size);
// Sends all bytes; false when the peer is gone. A closed peer never raises a signal.
bool SendAll(TSocket socket, const uint8_t* data, size_t size);
// True when the calling thread's last failed receive or send met a reset connection.
bool LastFailureWasReset();

// True when a connection reset by its peer shows as a reset to the receiving
// side. Wine reports it as an orderly end of the stream; tests that tell the two
// apart skip there. Found out once, with a reset on a loopback connection.
bool PeersSeeResets();

// A signal that, once raised, stays raised: it wakes every waiter at once.
class TWakeSignal {
  public:
    TWakeSignal();
    ~TWakeSignal();
    TWakeSignal(const TWakeSignal&) = delete;
    TWakeSignal& operator=(const TWakeSignal&) = delete;

    bool Valid() const { return WaitHandle != kNoSocket; }
    void Raise();
    // What a wait watches: a pipe's read end on POSIX, a loopback socket on Windows.
    TSocket Handle() const { return WaitHandle; }

  private:
    TSocket WaitHandle = kNoSocket;
    TSocket RaiseHandle = kNoSocket;
};

enum class TWaitResult { Ready, Woken, TimedOut, Failed };

// Waits until socket is readable (data, end of stream, reset or a local
// shutdown), wake is raised (when given), or timeoutMs passes (-1: no limit).
TWaitResult WaitReadable(TSocket socket, const TWakeSignal* wake, int timeoutMs);

// Waits timeoutMs unless wake is raised first; false when woken.
bool PauseUnlessWoken(const TWakeSignal& wake, int timeoutMs);

}  // namespace corvane::testsupport
