/*
 * Wraps the owner's socket so that every send and receive is bounded by the owner's request
 * deadline and, when enabled, by a watchdog armed around the call. Open connects and starts the
 * reference window; SendWhole, ReceiveStart and ReceiveRest loop over partial transfers, and a
 * frame left half sent goes through DropStream. CloseStream marks the owner's link lost before
 * closing the socket, including when the watchdog calls it from its own thread.
 */
#include "net/GuardedStream.h"

#include <algorithm>

#include "log/LogReport.h"
#include "net/SocketCause.h"
#include "util/Generic.h"

namespace corvane {

namespace {

constexpr const char* kWatchDogEventText = "Plexa Watch Dog Event";

}  // namespace

TGuardedStream::TGuardedStream(TPlexaBase& owner) : Owner(owner) {}

uint32_t TGuardedStream::AnswerWaitMs() const {
    return Socket.Timeout().count();
}

// ---- Connection ------------------------------------------------------------------

void TGuardedStream::StartWatchDogIfWanted() {
    // Created once; later Opens reuse it, and clearing UseWatchDog afterwards only keeps
    // ArmWatchDog from arming it.
    if (UseWatchDog && !WatchDog)
        WatchDog = std::make_unique<TKyWatchDog>([this] { WatchDogExpired(); });
}

int TGuardedStream::Open() {
    StartWatchDogIfWanted();
    Socket.SetTimeout(Timeout);
    if (!Socket.Connect(Owner.TimeLeftMs())) {
        // The cause is given the smaller of the time-out and the request's remaining time as the
        // wait.
        if (!Owner.Aborted())
            Owner.Causes.Note(
                TcpConnectCause(Socket, std::min(TimeoutBudget(), Owner.TimeLeftMs())));
        return CV_ERR_NO_EXCHANGE;
    }
    // An abort during a successful connect still fails, and the socket is left open for a later
    // close.
    if (Owner.Aborted()) return CV_ERR_NO_EXCHANGE;
    Owner.StartReferenceWindow();
    return CV_OK;
}

void TGuardedStream::NoteSetupCause(int result, const std::string& closer, const std::string& from,
                                    int64_t waitedMs) {
    if (Owner.Aborted()) return;
    Owner.Causes.Note(SetupCause(result, ReceiveEndedByPeer, closer, from, waitedMs));
}

// ---- Socket calls under the watchdog -----------------------------------------------

void TGuardedStream::ArmWatchDog() {
    // The grace lets the socket's own time-out fire first: a 3000 ms time-out arms the watchdog
    // for 4000 ms.
    if (WatchDog && UseWatchDog) WatchDog->Arm(TimeoutBudget() + kWatchDogGraceMs);
}

void TGuardedStream::DisarmWatchDog() {
    if (WatchDog) WatchDog->Disarm();
}

int TGuardedStream::GuardedSend(const uint8_t* data, int length) {
    ArmWatchDog();
    const int sent = Socket.Send(data, length, Owner.TimeLeftMs());
    DisarmWatchDog();
    return sent;
}

int TGuardedStream::GuardedReceive(uint8_t* buffer, int size) {
    ArmWatchDog();
    const int received = Socket.Receive(buffer, size, Owner.TimeLeftMs());
    DisarmWatchDog();
    // Only a negative result sets the flag; a zero or positive result clears it.
    ReceiveEndedByPeer = received < 0;
    return received;
}

void TGuardedStream::WatchDogExpired() {
    if (Owner.Log) Owner.Log->Add(kWatchDogEventText, kLogKindEvent);
    // Only a close may meet the call that another thread waits in.
    CloseStream();
}

// ---- Whole frames ------------------------------------------------------------------

bool TGuardedStream::SendWhole(const uint8_t* data, int32_t length) {
    int32_t done = 0;
    while (done < length) {
        const int sent = GuardedSend(data + done, length - done);
        // Zero or negative ends the loop; done then tells how far the frame got.
        if (sent <= 0) break;
        done += sent;
    }
    // Nothing sent leaves the peer in step, so the stream is kept; a partial frame drops it.
    if (done > 0 && done < length) DropStream();
    return done == length;
}

int32_t TGuardedStream::ReceiveStart(uint8_t* at, int32_t count, uint32_t& firstBytesTick) {
    const int first = GuardedReceive(at, count);
    // With no bytes at all, firstBytesTick stays unchanged and 0 is returned.
    if (first <= 0) return 0;
    firstBytesTick = TickCount();
    return first + ReceiveRest(at + first, count - first, firstBytesTick);
}

int32_t TGuardedStream::ReceiveRest(uint8_t* at, int32_t count, uint32_t firstBytesTick) {
    int32_t done = 0;
    while (done < count) {
        // The first call is never cut short by the budget; later ones stop once Timeout, e.g. 3000
        // ms, has passed since the first bytes.
        if (done > 0 && TicksElapsed(firstBytesTick, TickCount()) >= TimeoutBudget()) break;
        const int received = GuardedReceive(at + done, count - done);
        if (received <= 0) break;
        done += received;
    }
    return done;
}

// ---- Closing -------------------------------------------------------------------------

void TGuardedStream::DropStream() {
    if (ResetByPeer()) return;
    CloseStream();
}

// The flag is cleared before the close, and the close (which shuts the socket
// down in both directions first) is one step, so a call that it frees finds
// the link already down.
int TGuardedStream::CloseStream() {
    // The link is marked lost first so that a call freed by the close already sees it down.
    Owner.ConnectionLost();
    return Socket.Close() ? CV_OK : -1;
}

bool TGuardedStream::ResetByPeer() const {
    return Socket.LastError() == platform::kSocketErrorConnectionReset;
}

}  // namespace corvane
