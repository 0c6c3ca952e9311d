/*
 * Drives the master end of a POSIX pseudo-terminal. Open creates the pair, opens the slave once to
 * put both ends in raw mode, and makes a non-blocking pipe for Wake. Receive polls the master and
 * the pipe together. Close releases every descriptor and resets each to -1, so it may run more
 * than once.
 */
#include "PseudoTerminal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace corvane::testsupport {

namespace {

void CloseDescriptor(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool MakeRaw(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return false;
    ::cfmakeraw(&settings);
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

TPseudoTerminal::~TPseudoTerminal() { Close(); }

bool TPseudoTerminal::Open(bool noticeClose) {
    // Opening an already open pair first closes it, which drops the old slave path.
    Close();
    Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char* name = nullptr;
    if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0 ||
        (name = ::ptsname(Master)) == nullptr) {
        LastError = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        Close();
        return false;
    }
    Path = name;
    SlaveKeep = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    int pipeEnds[2];
    if (SlaveKeep < 0 || !MakeRaw(SlaveKeep) || !MakeRaw(Master) ||
        ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        LastError = std::string("cannot set up ") + Path + ": " + std::strerror(errno);
        Close();
        return false;
    }
    WakeRead = pipeEnds[0];
    WakeWrite = pipeEnds[1];
    if (noticeClose) CloseDescriptor(SlaveKeep);  // raw mode stays with the pair
    return true;
}

void TPseudoTerminal::Close() {
    CloseDescriptor(SlaveKeep);
    CloseDescriptor(Master);
    CloseDescriptor(WakeRead);
    CloseDescriptor(WakeWrite);
    Path.clear();
}

// Keeps writing until every byte has gone, retrying after EINTR; a zero-byte write counts as
// failure.
bool TPseudoTerminal::Send(const uint8_t* data, size_t length) {
    while (length > 0) {
        ssize_t sent = ::write(Master, data, length);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

int TPseudoTerminal::Receive(uint8_t* buffer, size_t size, int timeoutMs) {
    pollfd waits[2] = {{Master, POLLIN, 0}, {WakeRead, POLLIN, 0}};
    int ready = ::poll(waits, 2, timeoutMs);
    // An interrupted poll is reported like a time-out.
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    // A wake wins over waiting data. The pipe is drained to empty, and its read end is
    // non-blocking, so several Wake calls end only one wait.
    if (waits[1].revents != 0) {
        uint8_t drain[16];
        while (::read(WakeRead, drain, sizeof drain) > 0) {
        }
        return 0;
    }
    // A hang-up with no data means no slave is open; pending bytes are still read first.
    if ((waits[0].revents & POLLHUP) != 0 && (waits[0].revents & POLLIN) == 0) return kClosed;
    ssize_t got = ::read(Master, buffer, size);
    if (got < 0 && errno == EIO) return kClosed;  // the last slave descriptor went
    // A would-block or interrupted read is reported like a time-out, with 0.
    if (got < 0) return (errno == EINTR || errno == EAGAIN) ? 0 : -1;
    return static_cast<int>(got);
}

void TPseudoTerminal::Wake() {
    const uint8_t one = 1;
    // The write's result is ignored; if the pipe already holds a byte, the waiting Receive wakes
    // anyway.
    if (WakeWrite >= 0) (void)!::write(WakeWrite, &one, 1);
}

}  // namespace corvane::testsupport
