#include "TestSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::testsupport {
namespace {

// Queue-length hint passed to listen for connections not yet taken by AcceptConnection.
constexpr int kListenBacklog = 16;

// A TSocket carries the raw descriptor, so a cast recovers it for system calls.
int Fd(TSocket socket) {
    return static_cast<int>(socket);
}

// Takes address and port in host order and stores them in network order; INADDR_LOOPBACK
// (0x7F000001) ends up as 127.0.0.1.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(address);
    target.sin_port = htons(port);
    return target;
}

// poll that resumes after a signal; a signal only shortens a bounded wait.
int PollRetrying(pollfd* fds, nfds_t count, int timeoutMs) {
    for (;;) {
        const int ready = poll(fds, count, timeoutMs);
        // Only EINTR loops; a ready count, a timeout of 0 or any other error goes straight back to
        // the caller.
        if (ready >= 0 || errno != EINTR) return ready;
    }
}

}  // namespace

// POSIX sockets need no library start-up, so the flag is set unconditionally and the destructor
// has nothing to undo.
TSocketLibrary::TSocketLibrary() : IsStarted(true) {}

TSocketLibrary::~TSocketLibrary() = default;

bool ParseIpv4(const std::string& host, uint32_t& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, host.c_str(), &parsed) != 1) return false;
    address = ntohl(parsed.s_addr);
    return true;
}

TSocket OpenListener(const std::string& host, uint16_t port, uint16_t& boundPort,
                     std::string& error) {
    uint32_t ip = 0;
    // Both checks must pass, so a non-loopback host is refused before any socket exists.
    if (!IsLoopbackAddress(host) || !ParseIpv4(host, ip)) {
        error = "not a loopback address: " + host;
        return kNoSocket;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + strerror(errno);
        return kNoSocket;
    }
    const int on = 1;
    // Lets a restarted listener bind its port while earlier connections sit in TIME_WAIT; a
    // failure here is ignored.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = MakeAddress(ip, port);
    socklen_t length = sizeof address;
    // Short-circuit order matters: errno belongs to the first failing call. getsockname rewrites
    // address, so a requested port 0 becomes the kernel-assigned port.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, kListenBacklog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // strerror runs before close, so the message reflects the failing call rather than close.
        error = std::string("listen on ") + host + ": " + strerror(errno);
        close(fd);
        return kNoSocket;
    }
    boundPort = ntohs(address.sin_port);
    return fd;
}

TSocket AcceptConnection(TSocket listener, int timeoutMs) {
    // A timeout and a failed wait both give kNoSocket, and callers cannot tell them apart.
    if (WaitReadable(listener, nullptr, timeoutMs) != TWaitResult::Ready) return kNoSocket;
    const int fd = accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return kNoSocket;
    const int on = 1;
    // Disables Nagle so small test writes leave immediately; failure is ignored.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

TSocket ConnectLoopback(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kNoSocket;
    const sockaddr_in address = MakeAddress(INADDR_LOOPBACK, port);
    // Blocking connect; on failure the descriptor is closed so nothing leaks.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return kNoSocket;
}

bool SetAbortiveClose(TSocket socket) {
    // Linger on with zero time makes close send a reset instead of an orderly FIN, discarding
    // unsent data.
    const linger abortive{1, 0};
    return setsockopt(Fd(socket), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive) == 0;
}

void ShutdownSocket(TSocket socket) {
    // The descriptor stays open after shutdown and still needs CloseSocket; the result is ignored.
    shutdown(Fd(socket), SHUT_RDWR);
}

void CloseSocket(TSocket socket) {
    // The descriptor is gone after close even when it reports EINTR; never retry.
    if (socket != kNoSocket) close(Fd(socket));
}

// Returns bytes read, 0 at end of stream, or -1 with errno left for LastFailureWasReset.
long ReceiveSome(TSocket socket, uint8_t* buffer, size_t size) {
    for (;;) {
        const ssize_t got = recv(Fd(socket), buffer, size, 0);
        if (got < 0 && errno == EINTR) continue;
        return static_cast<long>(got);
    }
}

// Loops over partial sends; an empty buffer returns true without sending. MSG_NOSIGNAL turns a
// write to a closed peer into EPIPE instead of SIGPIPE. A zero return counts as failure so the
// loop cannot spin.
bool SendAll(TSocket socket, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = send(Fd(socket), data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool LastFailureWasReset() {
    // Reads errno, so it must follow the failing ReceiveSome or SendAll before any other call
    // overwrites it.
    return errno == ECONNRESET || errno == EPIPE;
}

TWakeSignal::TWakeSignal() {
    int fds[2];
    // Nonblocking, so Raise cannot hang once the pipe buffer is full.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        WaitHandle = fds[0];
        RaiseHandle = fds[1];
    }
}

TWakeSignal::~TWakeSignal() {
    CloseSocket(WaitHandle);
    CloseSocket(RaiseHandle);
}

// The byte is never read, so the pipe stays readable for every later wait.
void TWakeSignal::Raise() {
    const uint8_t byte = 1;
    // A failed write, such as on a full pipe, is ignored; a full pipe is already readable. The
    // (void)! silences the unused-result warning.
    if (RaiseHandle != kNoSocket) (void)!write(Fd(RaiseHandle), &byte, 1);
}

TWaitResult WaitReadable(TSocket socket, const TWakeSignal* wake, int timeoutMs) {
    pollfd fds[2] = {{Fd(socket), POLLIN, 0}, {wake ? Fd(wake->Handle()) : -1, POLLIN, 0}};
    // A negative timeout waits without limit. Without a wake signal only the first entry is
    // polled, so the -1 slot is never used.
    const int ready = PollRetrying(fds, wake ? 2 : 1, timeoutMs);
    if (ready < 0) return TWaitResult::Failed;
    if (ready == 0) return TWaitResult::TimedOut;
    // The wake test comes first: if data and a raised wake are both pending, the result is Woken.
    if (wake && fds[1].revents != 0) return TWaitResult::Woken;
    return TWaitResult::Ready;  // includes hang-up and errors: the receive tells which
}

bool PauseUnlessWoken(const TWakeSignal& wake, int timeoutMs) {
    // Returns true after the full pause, or immediately for 0 or negative timeouts without looking
    // at the wake. It returns false when woken or when poll fails.
    if (timeoutMs <= 0) return true;
    pollfd fds[1] = {{Fd(wake.Handle()), POLLIN, 0}};
    // A signal merely shortens the pause, which every caller tolerates.
    return poll(fds, 1, timeoutMs) == 0;
}

}  // namespace corvane::testsupport
