/*
 * Implements the socket helpers over Winsock for IPv4 TCP only. Every failure is reported through
 * the thread's Winsock last error, which LastSocketError reads; the helpers set it themselves for
 * timeouts and failed lookups so callers need only one place. StartSockets must succeed before any
 * other call, and StopSockets is paired with it. ConnectSocket briefly makes the socket
 * non-blocking so that connecting can be bounded by select, then restores blocking mode, in which
 * send and receive are limited by the SO_RCVTIMEO and SO_SNDTIMEO options.
 */
#include "platform/TcpSocket.h"

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace corvane::platform {

namespace {

// Requests Winsock 2.2.
constexpr WORD kWinsockVersion = MAKEWORD(2, 2);

// The drivers' socket error numbers are the Winsock ones.
static_assert(kSocketErrorInterrupted == WSAEINTR && kSocketErrorInvalidArgument == WSAEINVAL &&
              kSocketErrorTooManySockets == WSAEMFILE && kSocketErrorWouldBlock == WSAEWOULDBLOCK &&
              kSocketErrorInProgress == WSAEINPROGRESS && kSocketErrorAlready == WSAEALREADY &&
              kSocketErrorNotSocket == WSAENOTSOCK && kSocketErrorAddressInUse == WSAEADDRINUSE &&
              kSocketErrorAddressNotAvailable == WSAEADDRNOTAVAIL &&
              kSocketErrorNetworkDown == WSAENETDOWN &&
              kSocketErrorNetworkUnreachable == WSAENETUNREACH &&
              kSocketErrorConnectionAborted == WSAECONNABORTED &&
              kSocketErrorConnectionReset == WSAECONNRESET && kSocketErrorNoBuffers == WSAENOBUFS &&
              kSocketErrorAlreadyConnected == WSAEISCONN &&
              kSocketErrorNotConnected == WSAENOTCONN && kSocketErrorShutDown == WSAESHUTDOWN &&
              kSocketErrorTimedOut == WSAETIMEDOUT &&
              kSocketErrorConnectionRefused == WSAECONNREFUSED &&
              kSocketErrorHostUnreachable == WSAEHOSTUNREACH &&
              kSocketErrorHostNotFound == WSAHOST_NOT_FOUND);

// Winsock numbers are already the ones the drivers know; this is the one place
// where a failure is taken from the system.
int TakeSystemError() {
    // The Winsock last error is per thread, so this must run on the thread that made the failing
    // call, before another socket call changes it.
    return WSAGetLastError();
}

SOCKET Native(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

bool SetTimeoutOption(SocketHandle socket, int option, uint32_t timeoutMs) {
    // Winsock takes these timeouts as a DWORD of milliseconds rather than a timeval; 0 means no
    // timeout.
    const DWORD value = timeoutMs;
    return setsockopt(Native(socket), SOL_SOCKET, option, reinterpret_cast<const char*>(&value),
                      sizeof(value)) == 0;
}

// Takes address and port in host byte order and converts both to network order.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(address);
    target.sin_port = htons(port);
    return target;
}

timeval ToTimeval(uint32_t timeoutMs) {
    timeval value{};
    // Splits milliseconds, e.g. 2500 becomes tv_sec 2 and tv_usec 500000.
    value.tv_sec = static_cast<long>(timeoutMs / 1000);
    value.tv_usec = static_cast<long>((timeoutMs % 1000) * 1000);
    return value;
}

// select on the one socket; readable or writable, with failures reported on the except set.
TWaitResult WaitFor(SocketHandle socket, bool forWriting, uint32_t timeoutMs) {
    // Winsock ignores select's first argument, hence 0; a failed non-blocking connect is signalled
    // on the except set, so Ready can also mean failure, and FinishConnect checks SO_ERROR.
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(Native(socket), &ready);
    FD_SET(Native(socket), &failed);
    timeval limit = ToTimeval(timeoutMs);
    const int count = forWriting ? select(0, nullptr, &ready, &failed, &limit)
                                 : select(0, &ready, nullptr, &failed, &limit);
    if (count > 0) return TWaitResult::Ready;
    // A timeout sets WSAETIMEDOUT, so LastSocketError has a meaningful number.
    if (count == 0) {
        WSASetLastError(WSAETIMEDOUT);
        return TWaitResult::TimedOut;
    }
    return TWaitResult::Failed;
}

bool SetBlocking(SocketHandle socket, bool blocking) {
    // FIONBIO takes nonzero for non-blocking mode.
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(Native(socket), FIONBIO, &nonBlocking) == 0;
}

// The outcome of a connect that is in progress on a non-blocking socket.
bool FinishConnect(SocketHandle socket, uint32_t timeoutMs) {
    // Ready may mean the connect failed; SO_ERROR tells which.
    if (WaitFor(socket, true, timeoutMs) != TWaitResult::Ready) return false;
    int error = 0;
    int length = sizeof(error);
    if (getsockopt(Native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                   &length) != 0)
        return false;
    if (error == 0) return true;
    // Passes the pending connect error, such as WSAECONNREFUSED, on as the last error.
    WSASetLastError(error);
    return false;
}

}  // namespace

bool StartSockets() {
    WSADATA data{};
    // Each successful call must be matched by one StopSockets.
    return WSAStartup(kWinsockVersion, &data) == 0;
}

void StopSockets() {
    WSACleanup();
}

SocketHandle CreateStreamSocket() {
    // IPv4 TCP only; failure gives kInvalidSocket.
    const SOCKET created = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (created == INVALID_SOCKET) return kInvalidSocket;
    return static_cast<SocketHandle>(created);
}

bool SetReceiveTimeout(SocketHandle socket, uint32_t timeoutMs) {
    return SetTimeoutOption(socket, SO_RCVTIMEO, timeoutMs);
}

bool SetSendTimeout(SocketHandle socket, uint32_t timeoutMs) {
    return SetTimeoutOption(socket, SO_SNDTIMEO, timeoutMs);
}

bool LookupHostName(const std::string& host, uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // An empty host and every getaddrinfo failure are reported alike as WSAHOST_NOT_FOUND; only
    // the first IPv4 result is used.
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        WSASetLastError(WSAHOST_NOT_FOUND);
        return false;
    }
    sockaddr_in first{};
    // The AF_INET hint makes the first result a sockaddr_in.
    std::memcpy(&first, found->ai_addr, sizeof(first));
    freeaddrinfo(found);
    address = ntohl(first.sin_addr.s_addr);
    return true;
}

bool ParseDottedQuad(const std::string& text, uint32_t& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
        WSASetLastError(WSAHOST_NOT_FOUND);
        return false;
    }
    address = ntohl(parsed.s_addr);
    return true;
}

bool ConnectSocket(SocketHandle socket, uint32_t address, uint16_t port, uint32_t timeoutMs) {
    const sockaddr_in target = MakeAddress(address, port);
    // Non-blocking, so connect returns at once and the wait can be bounded by timeoutMs.
    if (!SetBlocking(socket, false)) return false;
    bool connected =
        connect(Native(socket), reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0;
    // On Winsock, WSAEWOULDBLOCK means the non-blocking connect is in progress.
    if (!connected && WSAGetLastError() == WSAEWOULDBLOCK)
        connected = FinishConnect(socket, timeoutMs);
    // Keep the connect's error when restoring the mode is fine.
    const int error = WSAGetLastError();
    // If blocking mode cannot be restored, the call fails even when the connection was made, and
    // the restore's error stays.
    if (!SetBlocking(socket, true)) return false;
    WSASetLastError(error);
    return connected;
}

TWaitResult WaitReadable(SocketHandle socket, uint32_t timeoutMs) {
    return WaitFor(socket, false, timeoutMs);
}

TWaitResult WaitWritable(SocketHandle socket, uint32_t timeoutMs) {
    return WaitFor(socket, true, timeoutMs);
}

int SendBytes(SocketHandle socket, const void* data, int length) {
    const int sent = send(Native(socket), static_cast<const char*>(data), length, 0);
    // Returns the bytes sent, which may be fewer than length, or -1 with the error in
    // LastSocketError.
    return sent == SOCKET_ERROR ? -1 : sent;
}

int ReceiveBytes(SocketHandle socket, void* buffer, int size) {
    const int received = recv(Native(socket), static_cast<char*>(buffer), size, 0);
    // 0 means the peer closed its sending side; -1 is an error.
    return received == SOCKET_ERROR ? -1 : received;
}

bool ShutdownSocket(SocketHandle socket, int how) {
    // kShutdownReceive and kShutdownSend map to their directions; any other value shuts down both.
    const int direction = how == kShutdownReceive ? SD_RECEIVE
                          : how == kShutdownSend  ? SD_SEND
                                                  : SD_BOTH;
    return shutdown(Native(socket), direction) == 0;
}

bool CloseSocket(SocketHandle socket) {
    return closesocket(Native(socket)) == 0;
}

int LastSocketError() {
    return TakeSystemError();
}

}  // namespace corvane::platform
