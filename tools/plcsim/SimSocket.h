#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace corvane::plcsim {

// The POSIX calls of the simulator's server side, kept in one place.

// True for a dotted-quad address in 127.0.0.0/8; nothing else may be listened on.
bool IsLoopbackAddress(const std::string& host);

// Listening TCP socket on host:port (port 0 picks a free one); -1 with error set on failure.
int OpenListener(const std::string& host, uint16_t port, uint16_t& boundPort, std::string& error);

// Accepts one pending client (TCP_NODELAY set); -1 when none could be taken.
int AcceptClient(int listener);

enum class TWaitResult { Ready, Woken, TimedOut, Failed };

// Waits until fd is readable, wakeFd becomes readable, or timeoutMs passes (-1: no limit).
TWaitResult WaitReadable(int fd, int wakeFd, int timeoutMs);

// Waits timeoutMs unless wakeFd becomes readable first; false when woken.
bool PauseUnlessWoken(int wakeFd, int timeoutMs);

// Receives what is there (at most size bytes): the count, 0 at end of stream, -1 on error.
long ReceiveSome(int fd, uint8_t* buffer, size_t size);

// Sends all bytes; false when the peer is gone.
bool SendAll(int fd, const uint8_t* data, size_t size);

void CloseFd(int fd);

// A pipe that, once signalled, stays readable: it wakes every waiter at once.
class TWakePipe {
  public:
    TWakePipe();
    ~TWakePipe();
    TWakePipe(const TWakePipe&) = delete;
    TWakePipe& operator=(const TWakePipe&) = delete;

    bool Valid() const { return ReadFd >= 0; }
    int Fd() const { return ReadFd; }
    void Signal();

  private:
    int ReadFd = -1;
    int WriteFd = -1;
};

// A client connection shared between its session thread and the server that
// may cut it short from another thread; closing happens exactly once.
class TClientSocket {
  public:
    explicit TClientSocket(int fd) : Fd(fd) {}
    ~TClientSocket() { Close(); }
    TClientSocket(const TClientSocket&) = delete;
    TClientSocket& operator=(const TClientSocket&) = delete;

    int Handle() const { return Fd; }  // stays valid until Close
    void Shutdown();                   // wakes a blocked receive; the fd stays open
    void Reset();                      // abortive close: the peer sees RST
    void Close();

  private:
    std::mutex Mutex;
    int Fd;
    bool Closed = false;
};

}  // namespace corvane::plcsim
