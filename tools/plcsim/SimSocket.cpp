/*
 * Wraps the POSIX calls of the server side: a listener bound only to loopback, accepting clients,
 * waits that a wake pipe cuts short, full sends, and a client socket closed once under its own
 * mutex. A TWakePipe's read end is the wakeFd of WaitReadable and PauseUnlessWoken, and after
 * Signal both return at once for every waiter. TClientSocket lets one thread block in recv on
 * Handle() while another calls Shutdown, Reset or Close.
 */
#include "SimSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::plcsim {
namespace {

constexpr int kListenBacklog = 16;

bool ParseIpv4(const std::string& host, in_addr& out) {
    return inet_pton(AF_INET, host.c_str(), &out) == 1;
}

}  // namespace

bool IsLoopbackAddress(const std::string& host) {
    in_addr address{};
    return ParseIpv4(host, address) && (ntohl(address.s_addr) >> 24) == 127;
}

int OpenListener(const std::string& host, uint16_t port, uint16_t& boundPort, std::string& error) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (!IsLoopbackAddress(host) || !ParseIpv4(host, address.sin_addr)) {
        error = "not a loopback address: " + host;
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + strerror(errno);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof address;
    // With port 0 the kernel picks a free port, and getsockname reads it back so that boundPort is
    // the real one. Any failing step closes fd before returning -1.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, kListenBacklog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = std::string("listen on ") + host + ": " + strerror(errno);
        close(fd);
        return -1;
    }
    boundPort = ntohs(address.sin_port);
    return fd;
}

int AcceptClient(int listener) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // split replies stay split
    return fd;
}

TWaitResult WaitReadable(int fd, int wakeFd, int timeoutMs) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return TWaitResult::Failed;
        if (ready == 0) return TWaitResult::TimedOut;
        // When both descriptors are ready the wake wins, so a client that keeps sending cannot
        // hold off a Stop.
        if (fds[1].revents != 0) return TWaitResult::Woken;
        return TWaitResult::Ready;  // includes hang-up and errors: the receive tells which
    }
}

bool PauseUnlessWoken(int wakeFd, int timeoutMs) {
    if (timeoutMs <= 0) return true;
    // A ready wake pipe and a poll error, EINTR included, both return false, the same as being
    // woken.
    pollfd fds[1] = {{wakeFd, POLLIN, 0}};
    // EINTR merely shortens the pause, which every caller tolerates.
    return poll(fds, 1, timeoutMs) == 0;
}

long ReceiveSome(int fd, uint8_t* buffer, size_t size) {
    for (;;) {
        const ssize_t got = recv(fd, buffer, size, 0);
        if (got < 0 && errno == EINTR) continue;
        return static_cast<long>(got);
    }
}

bool SendAll(int fd, const uint8_t* data, size_t size) {
    // A partial send advances data and shrinks size, then loops. MSG_NOSIGNAL turns a gone peer
    // into an error return rather than a SIGPIPE that would end the process.
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

void CloseFd(int fd) {
    if (fd >= 0) close(fd);
}

TWakePipe::TWakePipe() {
    int fds[2];
    // On failure both ends stay -1, so Valid() is false and Signal does nothing. O_NONBLOCK keeps
    // Signal from blocking once the pipe fills, since nothing reads it back.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        ReadFd = fds[0];
        WriteFd = fds[1];
    }
}

TWakePipe::~TWakePipe() {
    CloseFd(ReadFd);
    CloseFd(WriteFd);
}

void TWakePipe::Signal() {
    const uint8_t byte = 1;
    if (WriteFd >= 0) (void)!write(WriteFd, &byte, 1);
}

void TClientSocket::Shutdown() {
    std::lock_guard<std::mutex> guard(Mutex);
    // shutdown leaves the descriptor open, so a recv blocked on it in another thread sees end of
    // stream.
    if (!Closed) shutdown(Fd, SHUT_RDWR);
}

void TClientSocket::Reset() {
    std::lock_guard<std::mutex> guard(Mutex);
    if (Closed) return;
    // A zero-second linger makes close drop unsent data and send RST instead of FIN.
    const linger abortive{1, 0};
    setsockopt(Fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    close(Fd);
    Closed = true;
}

void TClientSocket::Close() {
    std::lock_guard<std::mutex> guard(Mutex);
    if (Closed) return;
    close(Fd);
    Closed = true;
}

}  // namespace corvane::plcsim
