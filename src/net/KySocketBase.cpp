/*
 * Implements the blocking TCP client around a handle that is guarded by HandleLock and lent to
 * each Connect, Send and Receive as a lease of handle plus Generation. The wait and transfer run
 * outside the lock. Close, possibly from another thread, swaps the handle out, raises Generation
 * and shuts the socket down, but puts the system close off to Retired while Users is above zero.
 * GiveBack closes retired handles when the last user leaves and sets ConnectedFlag only when no
 * Close came meanwhile. LastErrorCode carries each call's outcome: 0, a system error,
 * kNoPlatformError or kSocketErrorInterrupted.
 */
#include "net/KySocketBase.h"

#include <algorithm>
#include <chrono>

namespace corvane {

namespace {

using platform::SocketHandle;
using platform::TWaitResult;

// Name lookup first; a text the lookup does not know may still be a dotted quad.
bool ResolveAddress(const std::string& host, uint32_t& address) {
    return platform::LookupHostName(host, address) || platform::ParseDottedQuad(host, address);
}

}  // namespace

TKySocketBase::TKySocketBase() {
    // The destructor stops sockets only when this start succeeded, so start and stop stay paired.
    SocketsStarted = platform::StartSockets();
}

TKySocketBase::~TKySocketBase() {
    if (IsValid()) Close();
    if (SocketsStarted) platform::StopSockets();
}

void TKySocketBase::SetTarget(const std::string& host, uint16_t port) {
    // Copies at most 255 characters; a shorter host is taken whole.
    HostName.assign(host, 0, kMaxHostNameLength);
    Port = port;
}

bool TKySocketBase::IsValid() const {
    std::lock_guard<std::mutex> guard(HandleLock);
    return Handle != platform::kInvalidSocket;
}

bool TKySocketBase::OpenSocket() {
    // An open handle is reused as it is.
    if (Handle != platform::kInvalidSocket) return true;
    const SocketHandle created = platform::CreateStreamSocket();
    if (created == platform::kInvalidSocket) {
        // The error is recorded before any close, so it is the creation or option failure that is
        // kept.
        RecordSystemError();
        return false;
    }
    // Both waits of the new socket get the time-out; if either fails, the new handle is closed and
    // Handle stays invalid.
    if (!platform::SetReceiveTimeout(created, TimeoutForWaits()) ||
        !platform::SetSendTimeout(created, TimeoutForWaits())) {
        RecordSystemError();
        platform::CloseSocket(created);
        return false;
    }
    Handle = created;
    return true;
}

bool TKySocketBase::Connect(uint32_t maxWaitMs) {
    TLease lease{};
    {
        std::lock_guard<std::mutex> guard(HandleLock);
        OpenSocket();
        // Both a socket that could not be opened and one already connected end here with -1.
        if (Handle == platform::kInvalidSocket || ConnectedFlag.load()) {
            LastErrorCode.store(kNoPlatformError);
            return false;
        }
        // Counted as a user, so a Close during the connect only retires the handle instead of
        // closing it under the connect call.
        ++Users;
        lease = {Handle, Generation.load()};
    }
    // Runs outside the lock, so a Close from another thread can interrupt the connect.
    const bool connected = ConnectLeased(lease, WaitFor(maxWaitMs));
    const bool closedMeanwhile = GiveBack(lease, connected);
    if (connected && !closedMeanwhile) {
        LastErrorCode.store(0);
        return true;
    }
    if (closedMeanwhile) {
        LastErrorCode.store(platform::kSocketErrorInterrupted);
        return false;
    }
    // Close overwrites LastErrorCode, so the connect's error is saved and restored around it.
    const int32_t error = LastErrorCode.load();
    Close();
    LastErrorCode.store(error);
    return false;
}

bool TKySocketBase::ConnectLeased(const TLease& lease, uint32_t waitMs) {
    uint32_t address = 0;
    // A failed name lookup also records the current system error.
    if (!ResolveAddress(HostName, address) ||
        !platform::ConnectSocket(lease.Handle, address, Port, waitMs)) {
        RecordSystemError();
        return false;
    }
    return true;
}

bool TKySocketBase::Close() {
    std::lock_guard<std::mutex> guard(HandleLock);
    if (Handle == platform::kInvalidSocket) {
        LastErrorCode.store(kNoPlatformError);
        return false;
    }
    const SocketHandle closing = Handle;
    // The handle is invalidated and Generation raised before the shutdown, so a waiting call that
    // wakes sees ClosedSince true.
    Handle = platform::kInvalidSocket;
    ConnectedFlag.store(false);
    ++Generation;
    // The shutdown also wakes a call that waits on the socket in another thread.
    platform::ShutdownSocket(closing, platform::kShutdownBoth);
    if (Users > 0) {
        // Still lent to a call: closed later by the last GiveBack, and the Close counts as done.
        Retired.push_back(closing);
        LastErrorCode.store(0);
        return true;
    }
    return CloseHandle(closing);
}

bool TKySocketBase::CloseHandle(SocketHandle handle) {
    if (platform::CloseSocket(handle)) {
        LastErrorCode.store(0);
        return true;
    }
    RecordSystemError();
    return false;
}

bool TKySocketBase::Shutdown(int how) {
    std::lock_guard<std::mutex> guard(HandleLock);
    if (Handle == platform::kInvalidSocket) {
        LastErrorCode.store(kNoPlatformError);
        return false;
    }
    if (platform::ShutdownSocket(Handle, how)) {
        LastErrorCode.store(0);
        return true;
    }
    RecordSystemError();
    return false;
}

bool TKySocketBase::Lend(TLease& lease, bool needConnected) {
    std::lock_guard<std::mutex> guard(HandleLock);
    // Send and Receive pass needConnected, so an opened but unconnected socket refuses them
    // without touching LastErrorCode.
    if (Handle == platform::kInvalidSocket || (needConnected && !ConnectedFlag.load()))
        return false;
    ++Users;
    lease = {Handle, Generation.load()};
    return true;
}

bool TKySocketBase::GiveBack(const TLease& lease, bool connected) {
    std::lock_guard<std::mutex> guard(HandleLock);
    if (--Users == 0) {
        // Close errors of retired handles are ignored.
        for (SocketHandle retired : Retired) platform::CloseSocket(retired);
        Retired.clear();
    }
    const bool closedMeanwhile = ClosedSince(lease);
    // Set under the lock that Close takes, so a Close during the connect is never followed by a
    // connected flag.
    if (connected && !closedMeanwhile) ConnectedFlag.store(true);
    return closedMeanwhile;
}

// Result of one Send or Receive after its wait and its transfer call
// (transferred is only meaningful when the wait was Ready).
int TKySocketBase::FinishTransfer(const TLease& lease, TWaitResult wait, int transferred) {
    // Read before GiveBack, whose close calls could change the system error.
    const int32_t systemError = platform::LastSocketError();
    const bool closedMeanwhile = GiveBack(lease);
    // Bytes already moved are reported even when a Close came meanwhile.
    if (wait == TWaitResult::Ready && transferred > 0) {
        LastErrorCode.store(0);
        return transferred;
    }
    if (closedMeanwhile) {
        LastErrorCode.store(platform::kSocketErrorInterrupted);
        return -1;
    }
    // A time-out returns 0 with whatever the system last reported.
    if (wait == TWaitResult::TimedOut) {
        LastErrorCode.store(systemError);
        return 0;
    }
    // The end of the stream keeps the last error; every other failure records its own.
    if (wait != TWaitResult::Ready || transferred < 0) LastErrorCode.store(systemError);
    return -1;
}

TWaitResult TKySocketBase::WaitReady(const TLease& lease, bool forWriting, uint32_t waitMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Example: waitMs 120 waits in slices of about 50, 50 and 20 ms, checking for a Close
        // between them; waitMs 0 makes one zero-length wait.
        const uint32_t leftMs = left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0;
        const uint32_t slice = std::min(leftMs, kCloseCheckSliceMs);
        const TWaitResult wait = forWriting ? platform::WaitWritable(lease.Handle, slice)
                                            : platform::WaitReadable(lease.Handle, slice);
        // On the last slice the wait's own result is returned, even a time-out.
        if (wait != TWaitResult::TimedOut || leftMs <= slice) return wait;
        if (ClosedSince(lease)) return TWaitResult::Failed;
    }
}

int TKySocketBase::Send(const void* data, int length, uint32_t maxWaitMs) {
    TLease lease{};
    if (!data || length <= 0 || !Lend(lease, true)) return -1;
    const TWaitResult wait = WaitReady(lease, true, WaitFor(maxWaitMs));
    int sent = 0;
    if (wait == TWaitResult::Ready) sent = platform::SendBytes(lease.Handle, data, length);
    // Nothing sent although the socket was writable is no time-out.
    if (wait == TWaitResult::Ready && sent == 0) sent = -1;
    return FinishTransfer(lease, wait, sent);
}

int TKySocketBase::Receive(void* buffer, int size, uint32_t maxWaitMs) {
    TLease lease{};
    if (!buffer || size <= 0 || !Lend(lease, true)) return -1;
    const TWaitResult wait = WaitReady(lease, false, WaitFor(maxWaitMs));
    int received = 0;
    // One call of at most size bytes; its 0 at the end of the stream turns into -1 in
    // FinishTransfer.
    if (wait == TWaitResult::Ready) received = platform::ReceiveBytes(lease.Handle, buffer, size);
    return FinishTransfer(lease, wait, received);
}

}  // namespace corvane
