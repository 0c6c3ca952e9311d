#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "log/LogReport.h"
#include "platform/TcpSocket.h"
#include "util/Milliseconds.h"

namespace corvane {

// Blocking TCP client of the network drivers: one connection to one host,
// sends and receives bounded by its time-out, and the last socket error so the
// drivers can tell a reset connection from a time-out.
//
// One driver thread uses it at a time; the only exception is a Close from the
// watchdog's thread while that thread waits in Send or Receive. Such a Close
// shuts the connection down at once, but the system handle is closed only when
// the waiting call has left it, so the handle can never be reused under it;
// the waiting call then returns -1.
class TKySocketBase {
  public:
    static constexpr size_t kMaxHostNameLength = 255;
    static constexpr TMilliseconds kDefaultTimeout{1000};
    // LastErrorCode of a failure that has no system error number.
    static constexpr int32_t kNoPlatformError = -1;
    // Longest time a waiting call takes to notice a Close from another thread.
    static constexpr uint32_t kCloseCheckSliceMs = 50;
    // No limit on a wait beyond the time-out.
    static constexpr uint32_t kNoWaitLimit = UINT32_MAX;

    TKySocketBase();
    ~TKySocketBase();
    TKySocketBase(const TKySocketBase&) = delete;
    TKySocketBase& operator=(const TKySocketBase&) = delete;

    // Host name or dotted quad (cut to 255 characters) and port of the next
    // Connect. The host is taken as it is: any port in a host text was read
    // out by the link before.
    void SetTarget(const std::string& host, uint16_t port);
    // Time-out of the next Connect and of the waits of the socket it opens.
    void SetTimeout(TMilliseconds timeout) { TimeoutSpan = timeout; }
    void SetTarget(const std::string& host, uint16_t port, TMilliseconds timeout) {
        SetTarget(host, port);
        SetTimeout(timeout);
    }

    // Opens a socket when none is open and connects it, waiting at most
    // the time-out (or maxWaitMs, when shorter). False with LastErrorCode -1 when
    // it is already connected (the connection stays up).
    bool Connect(uint32_t maxWaitMs = kNoWaitLimit);
    // Shuts the connection down and closes it; false (-1) when none is open.
    bool Close();
    // how: 0 receive, 1 send, 2 both directions.
    bool Shutdown(int how);

    bool IsValid() const;
    bool IsSocketConnected() const { return ConnectedFlag.load(); }

    // Bytes sent or received, 0 when the socket did not become ready within
    // the time-out (or maxWaitMs, when shorter), -1 on error, without a
    // connection, or (Receive) when the peer closed the connection. Receive
    // makes one receive call of at most size bytes.
    int Send(const void* data, int length, uint32_t maxWaitMs = kNoWaitLimit);
    int Receive(void* buffer, int size, uint32_t maxWaitMs = kNoWaitLimit);

    int LastError() const { return LastErrorCode.load(); }

    const std::string& TargetHost() const { return HostName; }
    uint16_t TargetPort() const { return Port; }
    TMilliseconds Timeout() const { return TimeoutSpan; }

    TLogReport Log;  // the journal that the owning driver records into

  private:
    // A handle lent to one call; Generation tells whether a Close came meanwhile.
    struct TLease {
        platform::SocketHandle Handle;
        uint32_t Generation;
    };

    bool OpenSocket();  // caller holds HandleLock
    bool ConnectLeased(const TLease& lease, uint32_t waitMs);
    bool Lend(TLease& lease, bool needConnected);
    // Returns the handle; true when a Close happened while it was lent. A
    // connected socket that was not closed meanwhile is marked connected here,
    // under the same lock as Close.
    bool GiveBack(const TLease& lease, bool connected = false);
    bool CloseHandle(platform::SocketHandle handle);  // caller holds HandleLock
    uint32_t TimeoutForWaits() const { return TimeoutSpan.count(); }
    uint32_t WaitFor(uint32_t maxWaitMs) const { return std::min(TimeoutForWaits(), maxWaitMs); }
    // Waits in slices, so that a Close from another thread ends the wait even
    // where shutting the socket down does not wake the system's wait.
    platform::TWaitResult WaitReady(const TLease& lease, bool forWriting, uint32_t waitMs);
    bool ClosedSince(const TLease& lease) const { return Generation.load() != lease.Generation; }
    int FinishTransfer(const TLease& lease, platform::TWaitResult wait, int transferred);
    void RecordSystemError() { LastErrorCode.store(platform::LastSocketError()); }

    mutable std::mutex HandleLock;  // guards the fields below up to Generation
    platform::SocketHandle Handle = platform::kInvalidSocket;
    std::vector<platform::SocketHandle> Retired;  // closed once no call uses them
    int Users = 0;
    std::atomic<uint32_t> Generation{0};  // raised by every Close

    std::string HostName;
    uint16_t Port = 0;
    TMilliseconds TimeoutSpan = kDefaultTimeout;
    std::atomic<int32_t> LastErrorCode{0};
    std::atomic<bool> ConnectedFlag{false};
    bool SocketsStarted = false;
};

}  // namespace corvane
