#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/KySocketBase.h"
#include "net/KyWatchDog.h"
#include "s7/PlexaBase.h"

namespace corvane {

// The TCP byte stream of a network driver: its socket, the optional watchdog
// that guards every socket call, and the time-out that bounds each wait. Every
// socket call is also cut to the deadline of the owner's request in progress.
//
// A stream that can no longer be trusted (half a frame sent or read) is
// dropped: the owner's link is marked down before the socket closes, so
// the owner reads the drop from its own state, and a call that the close frees
// finds the link already down. The watchdog drops the stream the same way,
// from its own thread; the socket's close is safe against a call waiting in it.
class TGuardedStream {
  public:
    static constexpr TMilliseconds kDefaultTimeout{3000};
    // The watchdog allows a socket call this much longer than its own time-out.
    static constexpr uint32_t kWatchDogGraceMs = 1000;

    explicit TGuardedStream(TPlexaBase& owner);
    TGuardedStream(const TGuardedStream&) = delete;
    TGuardedStream& operator=(const TGuardedStream&) = delete;

    // Connects to the socket's target within Timeout, after starting the
    // watchdog when wanted: 0, or 1000 when the connection failed (its cause
    // noted unless an abort came) or an abort came meanwhile. A connection
    // made starts the owner's reference window.
    int Open();

    // Sends length bytes with as many calls as needed; true when all went.
    // Part of a frame sent leaves the peer out of step: the stream is dropped.
    bool SendWhole(const uint8_t* data, int32_t length);
    // Waits for the first bytes of a frame and reads the rest of count bytes
    // within Timeout of them (ReceiveRest). The bytes received; 0 when none
    // came (time-out, peer closed, error). firstBytesTick: when they came.
    int32_t ReceiveStart(uint8_t* at, int32_t count, uint32_t& firstBytesTick);
    // Receives count bytes with as many calls as needed; further calls only
    // while Timeout has not passed since firstBytesTick. The bytes received.
    int32_t ReceiveRest(uint8_t* at, int32_t count, uint32_t firstBytesTick);

    // Closes a stream whose bytes are out of step. After a reset the socket is
    // left for the owner's disconnect, so that ResetByPeer still tells it.
    void DropStream();
    // Marks the owner's link down, then closes the socket: 0, or -1
    // when none was open.
    int CloseStream();
    // The last failure was a reset by the peer.
    bool ResetByPeer() const;

    // Why the communication setup failed, noted in the owner's Causes unless
    // an abort came: closed by the peer (closer), no answer (from where,
    // within waitedMs) or refused by the PLC.
    void NoteSetupCause(int result, const std::string& closer, const std::string& from,
                        int64_t waitedMs);

    uint32_t TimeoutBudget() const { return Timeout.count(); }
    // How long an answer may take: the time-out of the open connection.
    uint32_t AnswerWaitMs() const;

    TKySocketBase Socket;
    std::unique_ptr<TKyWatchDog> WatchDog;  // created by the first Open with UseWatchDog
    TMilliseconds Timeout = kDefaultTimeout;
    bool UseWatchDog = false;
    // The last receive ended by the peer (closed or reset) or an error, not by time.
    bool ReceiveEndedByPeer = false;

  private:
    void StartWatchDogIfWanted();
    void ArmWatchDog();
    void DisarmWatchDog();
    int GuardedSend(const uint8_t* data, int length);
    int GuardedReceive(uint8_t* buffer, int size);
    // Runs on the watchdog's thread when a socket call hangs: journals the
    // event and closes the stream, which frees the waiting call.
    void WatchDogExpired();

    TPlexaBase& Owner;
};

}  // namespace corvane
