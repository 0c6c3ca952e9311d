/*
 * Wraps POSIX sockets for IPv4 TCP client use: creating a stream socket, resolving a host name or
 * dotted address, connecting within a time limit, waiting for readiness, sending, receiving,
 * shutting down and closing. Failures are recorded in a thread-local slot as the driver error
 * numbers that LastSocketError hands back, so a caller must read it on the same thread after the
 * failing call. ConnectSocket makes the socket non-blocking only for the connect and its wait,
 * then restores blocking mode. Starting and stopping the socket layer does nothing here.
 */
#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Clock.h"

namespace corvane::platform {

namespace {

// Kept per thread so failures on different threads do not overwrite each other; it always holds an
// already translated number.
thread_local int tLastError = 0;

// The one place where system error numbers become the numbers the drivers know.
int ToSocketError(int error) {
    // An errno without a case here is returned unchanged, so callers can also see raw system
    // numbers.
    switch (error) {
        case EINTR:
            return kSocketErrorInterrupted;
        case EBADF:
        case ENOTSOCK:
            return kSocketErrorNotSocket;
        case EINVAL:
            return kSocketErrorInvalidArgument;
        case EMFILE:
            return kSocketErrorTooManySockets;
        case EAGAIN:
            return kSocketErrorWouldBlock;
        case EINPROGRESS:
            return kSocketErrorInProgress;
        case EALREADY:
            return kSocketErrorAlready;
        case EADDRINUSE:
            return kSocketErrorAddressInUse;
        case EADDRNOTAVAIL:
            return kSocketErrorAddressNotAvailable;
        case ENETDOWN:
            return kSocketErrorNetworkDown;
        case ENETUNREACH:
            return kSocketErrorNetworkUnreachable;
        case ECONNABORTED:
            return kSocketErrorConnectionAborted;
        // A send after the peer reset the connection fails with EPIPE; for the
        // drivers both mean the same lost connection.
        case ECONNRESET:
        case EPIPE:
            return kSocketErrorConnectionReset;
        case ENOBUFS:
            return kSocketErrorNoBuffers;
        case EISCONN:
            return kSocketErrorAlreadyConnected;
        case ENOTCONN:
            return kSocketErrorNotConnected;
        case ESHUTDOWN:
            return kSocketErrorShutDown;
        case ETIMEDOUT:
            return kSocketErrorTimedOut;
        case ECONNREFUSED:
            return kSocketErrorConnectionRefused;
        case EHOSTUNREACH:
            return kSocketErrorHostUnreachable;
        default:
            return error;
    }
}

void RecordError(int error) {
    tLastError = ToSocketError(error);
}

int Fd(SocketHandle socket) {
    return static_cast<int>(socket);
}

// The option takes a timeval, so for example 2500 ms becomes 2 s and 500000 µs; a zero timeout
// means the operation never times out.
bool SetTimeoutOption(SocketHandle socket, int option, uint32_t timeoutMs) {
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeoutMs / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeoutMs % 1000) * 1000);
    if (setsockopt(Fd(socket), SOL_SOCKET, option, &value, sizeof(value)) == 0) return true;
    RecordError(errno);
    return false;
}

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(address);
    target.sin_port = htons(port);
    return target;
}

// Waits for events on the socket, resuming after a signal with the time that is left.
TWaitResult WaitFor(SocketHandle socket, short events, uint32_t timeoutMs, short& revents) {
    // Unsigned subtraction keeps the elapsed time right even when the tick counter wraps; after
    // EINTR the next poll gets only the time that is left, and 0 once it is used up.
    const uint32_t start = SystemTickMs();
    for (;;) {
        const uint32_t elapsed = SystemTickMs() - start;
        const uint32_t left = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
        pollfd entry{Fd(socket), events, 0};
        const int count = poll(&entry, 1, static_cast<int>(left));
        if (count > 0) {
            revents = entry.revents;
            // POLLNVAL means the descriptor is not open and is reported as not-a-socket; POLLERR
            // or POLLHUP still count as Ready and are left for the following call to report.
            if (entry.revents & POLLNVAL) {
                RecordError(EBADF);
                return TWaitResult::Failed;
            }
            return TWaitResult::Ready;
        }
        if (count == 0) {
            RecordError(ETIMEDOUT);
            return TWaitResult::TimedOut;
        }
        if (errno != EINTR) {
            RecordError(errno);
            return TWaitResult::Failed;
        }
    }
}

// Records no error itself; its callers record errno.
bool SetBlocking(SocketHandle socket, bool blocking) {
    const int flags = fcntl(Fd(socket), F_GETFL, 0);
    if (flags < 0) return false;
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(Fd(socket), F_SETFL, wanted) == 0;
}

// The outcome of a connect that is in progress on a non-blocking socket.
bool FinishConnect(SocketHandle socket, uint32_t timeoutMs) {
    short revents = 0;
    const TWaitResult wait = WaitFor(socket, POLLOUT, timeoutMs, revents);
    if (wait != TWaitResult::Ready) return false;
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error == 0) return true;
    RecordError(error);
    return false;
}

}  // namespace

// The POSIX socket layer needs no start-up or shut-down, so both of these do nothing.
bool StartSockets() {
    return true;
}

void StopSockets() {}

SocketHandle CreateStreamSocket() {
    // SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) return fd;
    RecordError(errno);
    return kInvalidSocket;
}

bool SetReceiveTimeout(SocketHandle socket, uint32_t timeoutMs) {
    return SetTimeoutOption(socket, SO_RCVTIMEO, timeoutMs);
}

bool SetSendTimeout(SocketHandle socket, uint32_t timeoutMs) {
    return SetTimeoutOption(socket, SO_SNDTIMEO, timeoutMs);
}

// An empty name fails without a lookup, and every getaddrinfo failure is recorded as
// host-not-found, so its own error code is lost.
bool LookupHostName(const std::string& host, uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        tLastError = kSocketErrorHostNotFound;
        return false;
    }
    sockaddr_in first{};
    // The hints allow only AF_INET, so the first result is a sockaddr_in; it is copied out before
    // the list is freed and returned in host order.
    std::memcpy(&first, found->ai_addr, sizeof(first));
    freeaddrinfo(found);
    address = ntohl(first.sin_addr.s_addr);
    return true;
}

bool ParseDottedQuad(const std::string& text, uint32_t& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
        tLastError = kSocketErrorHostNotFound;
        return false;
    }
    address = ntohl(parsed.s_addr);
    return true;
}

bool ConnectSocket(SocketHandle socket, uint32_t address, uint16_t port, uint32_t timeoutMs) {
    const sockaddr_in target = MakeAddress(address, port);
    if (!SetBlocking(socket, false)) {
        RecordError(errno);
        return false;
    }
    // A non-blocking connect normally fails at once with EINPROGRESS, and FinishConnect then waits
    // up to timeoutMs for the outcome.
    bool connected =
        connect(Fd(socket), reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0;
    if (!connected) {
        if (errno == EINPROGRESS)
            connected = FinishConnect(socket, timeoutMs);
        else
            RecordError(errno);
    }
    // Blocking mode is restored even after a failed connect; a failure to restore it is recorded
    // only when the connect worked, so an earlier connect error is not overwritten.
    if (!SetBlocking(socket, true) && connected) {
        RecordError(errno);
        return false;
    }
    return connected;
}

TWaitResult WaitReadable(SocketHandle socket, uint32_t timeoutMs) {
    short revents = 0;
    return WaitFor(socket, POLLIN, timeoutMs, revents);
}

TWaitResult WaitWritable(SocketHandle socket, uint32_t timeoutMs) {
    short revents = 0;
    return WaitFor(socket, POLLOUT, timeoutMs, revents);
}

// May send fewer bytes than asked for and returns the count sent; the caller must send the rest.
int SendBytes(SocketHandle socket, const void* data, int length) {
    for (;;) {
        // MSG_NOSIGNAL: a closed peer gives EPIPE here instead of killing the process.
        const ssize_t sent = send(Fd(socket), data, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<int>(sent);
        if (errno != EINTR) break;
    }
    RecordError(errno);
    return -1;
}

int ReceiveBytes(SocketHandle socket, void* buffer, int size) {
    for (;;) {
        const ssize_t received = recv(Fd(socket), buffer, static_cast<size_t>(size), 0);
        // A return of 0 means the peer closed its side, or size was 0.
        if (received >= 0) return static_cast<int>(received);
        if (errno != EINTR) break;
    }
    RecordError(errno);
    return -1;
}

bool ShutdownSocket(SocketHandle socket, int how) {
    // Any value other than the receive or send constant shuts down both directions.
    const int direction = how == kShutdownReceive ? SHUT_RD
                          : how == kShutdownSend  ? SHUT_WR
                                                  : SHUT_RDWR;
    if (shutdown(Fd(socket), direction) == 0) return true;
    RecordError(errno);
    return false;
}

bool CloseSocket(SocketHandle socket) {
    // The descriptor is gone after close even when it reports EINTR; never retry.
    if (close(Fd(socket)) == 0) return true;
    RecordError(errno);
    return false;
}

// Successful calls do not clear this, so it stays valid only right after a failure.
int LastSocketError() {
    return tLastError;
}

}  // namespace corvane::platform
