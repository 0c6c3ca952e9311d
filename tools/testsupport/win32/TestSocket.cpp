/*
 * Implements the same test socket interface over Winsock 2.2. TSocketLibrary must be constructed,
 * and Winsock started, before any other call here, and it must outlive the sockets. Listeners,
 * accepts and loopback connects mirror the POSIX version. All waiting goes through select, so the
 * wake signal is a connected loopback TCP pair rather than a pipe. Error codes come from
 * WSAGetLastError instead of errno, and no call is retried.
 */
#include "TestSocket.h"

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

namespace corvane::testsupport {
namespace {

constexpr int kListenBacklog = 16;
constexpr WORD kWinsockVersion = MAKEWORD(2, 2);

SOCKET Native(TSocket socket) {
    return static_cast<SOCKET>(socket);
}

// Maps INVALID_SOCKET to kNoSocket, so callers compare against one sentinel on every platform.
TSocket Wrap(SOCKET socket) {
    return socket == INVALID_SOCKET ? kNoSocket : static_cast<TSocket>(socket);
}

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(address);
    target.sin_port = htons(port);
    return target;
}

// Winsock takes option values through a char pointer; the result is ignored.
void SetOption(TSocket socket, int level, int option, int value) {
    setsockopt(Native(socket), level, option, reinterpret_cast<const char*>(&value), sizeof value);
}

// select on up to two sockets for reading; a null timeout waits without limit.
int SelectReadable(TSocket first, TSocket second, int timeoutMs, fd_set& ready) {
    FD_ZERO(&ready);
    FD_SET(Native(first), &ready);
    if (second != kNoSocket) FD_SET(Native(second), &ready);
    // Splits milliseconds for timeval: 2500 becomes 2 s and 500000 µs.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // A negative timeout passes a null limit and waits indefinitely; Winsock ignores the first
    // argument.
    return select(0, &ready, nullptr, nullptr, timeoutMs < 0 ? nullptr : &limit);
}

}  // namespace

TSocketLibrary::TSocketLibrary() {
    WSADATA data{};
    // IsStarted records success so the destructor calls WSACleanup only to balance a successful
    // WSAStartup.
    IsStarted = WSAStartup(kWinsockVersion, &data) == 0;
}

TSocketLibrary::~TSocketLibrary() {
    if (IsStarted) WSACleanup();
}

bool ParseIpv4(const std::string& host, uint32_t& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, host.c_str(), &parsed) != 1) return false;
    address = ntohl(parsed.s_addr);
    return true;
}

TSocket OpenListener(const std::string& host, uint16_t port, uint16_t& boundPort,
                     std::string& error) {
    uint32_t ip = 0;
    // Both checks must pass, so a non-loopback host is refused before any socket is created.
    if (!IsLoopbackAddress(host) || !ParseIpv4(host, ip)) {
        error = "not a loopback address: " + host;
        return kNoSocket;
    }
    const TSocket listener = Wrap(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (listener == kNoSocket) {
        error = "socket: Winsock error " + std::to_string(WSAGetLastError());
        return kNoSocket;
    }
    // As on POSIX: a server restarted on its port must not wait for old connections.
    SetOption(listener, SOL_SOCKET, SO_REUSEADDR, 1);
    sockaddr_in address = MakeAddress(ip, port);
    int length = sizeof address;
    // getsockname rewrites address so a requested port 0 reports the assigned port;
    // short-circuiting means the error code comes from the first failing call.
    if (bind(Native(listener), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(Native(listener), kListenBacklog) != 0 ||
        getsockname(Native(listener), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // WSAGetLastError is read before closesocket, which could replace the error code.
        error = "listen on " + host + ": Winsock error " + std::to_string(WSAGetLastError());
        closesocket(Native(listener));
        return kNoSocket;
    }
    boundPort = ntohs(address.sin_port);
    return listener;
}

TSocket AcceptConnection(TSocket listener, int timeoutMs) {
    // A timeout and a failed wait both return kNoSocket; accepted sockets get TCP_NODELAY so small
    // writes go out at once.
    if (WaitReadable(listener, nullptr, timeoutMs) != TWaitResult::Ready) return kNoSocket;
    const TSocket accepted = Wrap(accept(Native(listener), nullptr, nullptr));
    if (accepted != kNoSocket) SetOption(accepted, IPPROTO_TCP, TCP_NODELAY, 1);
    return accepted;
}

TSocket ConnectLoopback(uint16_t port) {
    const TSocket client = Wrap(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (client == kNoSocket) return kNoSocket;
    const sockaddr_in address = MakeAddress(INADDR_LOOPBACK, port);
    if (connect(Native(client), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return client;
    closesocket(Native(client));
    return kNoSocket;
}

bool SetAbortiveClose(TSocket socket) {
    // Zero linger time makes closesocket reset the connection instead of closing it gracefully.
    linger abortive{};
    abortive.l_onoff = 1;
    abortive.l_linger = 0;
    return setsockopt(Native(socket), SOL_SOCKET, SO_LINGER,
                      reinterpret_cast<const char*>(&abortive), sizeof abortive) == 0;
}

void ShutdownSocket(TSocket socket) {
    // Stops both directions, but the socket still has to be released with CloseSocket.
    shutdown(Native(socket), SD_BOTH);
}

void CloseSocket(TSocket socket) {
    if (socket != kNoSocket) closesocket(Native(socket));
}

long ReceiveSome(TSocket socket, uint8_t* buffer, size_t size) {
    const int got =
        recv(Native(socket), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
    // Gives -1 on error, with the code left for LastFailureWasReset; 0 means the peer closed.
    return got == SOCKET_ERROR ? -1 : got;
}

bool SendAll(TSocket socket, const uint8_t* data, size_t size) {
    while (size > 0) {
        const int sent =
            send(Native(socket), reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
        // A zero or error return ends the loop as failure; an empty buffer returns true.
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool LastFailureWasReset() {
    const int error = WSAGetLastError();
    // Both a reset and a locally aborted connection count as reset.
    return error == WSAECONNRESET || error == WSAECONNABORTED;
}

// Winsock select waits on sockets only, so the signal is a connected loopback
// pair: one byte sent on one end keeps the other end readable for every waiter.
TWakeSignal::TWakeSignal() {
    uint16_t port = 0;
    // The listener's port comes back through port and is dialed by ConnectLoopback.
    const TSocket listener = ListenLoopback(port);
    if (listener == kNoSocket) return;
    const TSocket raiser = ConnectLoopback(port);
    // Accept is only attempted if connect succeeded, and it is bounded at 2000 ms.
    const TSocket waiter = raiser == kNoSocket ? kNoSocket : AcceptConnection(listener, 2000);
    // The listener is closed on every path; only the connected pair is kept.
    CloseSocket(listener);
    if (waiter == kNoSocket) {
        CloseSocket(raiser);
        return;
    }
    WaitHandle = waiter;
    RaiseHandle = raiser;
}

TWakeSignal::~TWakeSignal() {
    CloseSocket(WaitHandle);
    CloseSocket(RaiseHandle);
}

void TWakeSignal::Raise() {
    const uint8_t byte = 1;
    // The byte is never received, so the waiting end stays readable for every later wait; a failed
    // send is ignored.
    if (RaiseHandle != kNoSocket) SendAll(RaiseHandle, &byte, 1);
}

TWaitResult WaitReadable(TSocket socket, const TWakeSignal* wake, int timeoutMs) {
    fd_set ready;
    const TSocket wakeHandle = wake ? wake->Handle() : kNoSocket;
    const int count = SelectReadable(socket, wakeHandle, timeoutMs, ready);
    if (count < 0) return TWaitResult::Failed;
    if (count == 0) return TWaitResult::TimedOut;
    // The wake test comes first, so a raised wake wins over pending data.
    if (wakeHandle != kNoSocket && FD_ISSET(Native(wakeHandle), &ready)) return TWaitResult::Woken;
    return TWaitResult::Ready;  // includes end of stream and resets: the receive tells which
}

bool PauseUnlessWoken(const TWakeSignal& wake, int timeoutMs) {
    // Returns true after the full pause, or at once for 0 or negative timeouts without checking
    // the wake. It returns false when woken or when select fails.
    if (timeoutMs <= 0) return true;
    fd_set ready;
    return SelectReadable(wake.Handle(), kNoSocket, timeoutMs, ready) == 0;
}

}  // namespace corvane::testsupport
