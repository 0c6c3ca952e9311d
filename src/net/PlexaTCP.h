#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/KySocketBase.h"
#include "net/KyWatchDog.h"
#include "net/TcpPorts.h"
#include "s7/PlexaBase.h"

namespace corvane {

// S7 over ISO-on-TCP: RFC 1006 TPKT framing on TCP (port 102) with an
// ISO 8073 class 0 connection, to an S7-300/400 CPU or CP or an S7-200
// Ethernet module. Plugs into TPlexaBase through its five hooks.
//
// A TPKT is always read whole, however many TCP segments it comes in; a TPKT
// of another version than 3, or whose length is below 7 or above the receive
// buffer, is refused (1004) unread. Whenever a frame cannot be read or sent
// whole, or a reply answers no request sent, the byte stream is out of step,
// so the connection is closed and the next Connect starts over. A stale reply
// (to an earlier request on the connection) is skipped.
//
// Every socket wait (TimeoutMs) is cut to the deadline of the request in
// progress (TPlexaBase); a connection attempt on its own ends within
// (Retries + 1) x TimeoutMs.
class TPlexaTCP : public TPlexaBase {
  public:
    static constexpr int32_t kDefaultTimeoutMs = 3000;
    // The watchdog allows a socket call this much longer than its own time-out.
    static constexpr uint32_t kWatchDogGraceMs = 1000;

    TPlexaTCP();
    ~TPlexaTCP();

    // Host name or dotted quad (cut to 255 characters), socket time-out, TCP
    // port, whether the watchdog guards the socket calls. Host and port go to
    // the socket as they are.
    void SetTcpParams(const std::string& host, int32_t timeoutMs, uint16_t port, bool useWatchDog);

    // TPKT framing on PlcFrame: sends the TPKT whose payload (COTP and S7
    // PDU, payloadLength bytes) is at SendBuffer byte 4; receives one TPKT
    // whole into RecvBuffer. 0 or an error code, and the frame's byte count.
    int SendTpkt(int32_t payloadLength, int32_t& bytesSent);
    int ReceiveTpkt(int32_t& bytesReceived);

    // The hooks.
    int ExchangeTcp(TPlexaFrame& frame, TPlexaPdu& pdu);
    int ConnectTcp();
    int DisconnectTcp(bool plcOnly);
    bool TcpLinkLost();
    void AbortTcp();
    // Runs on the watchdog's thread when a socket call hangs: journals the
    // event and closes the socket, which frees the waiting call.
    void WatchDogExpired();

    TKySocketBase Socket;                   // holds the host and port
    std::unique_ptr<TKyWatchDog> WatchDog;  // created by the first ConnectTcp with UseWatchDog
    int32_t TimeoutMs = kDefaultTimeoutMs;
    bool UseWatchDog = false;
    // The last receive ended by the peer (closed or reset) or an error, not by time.
    bool ReceiveEndedByPeer = false;

  private:
    int SendFrame(TPlexaFrame& frame, int32_t payloadLength, int32_t& bytesSent);
    int ReceiveFrame(TPlexaFrame& frame, int32_t& bytesReceived);
    int ReceiveAnswer(TPlexaFrame& frame, const TPlexaPdu& request);
    // Drops a connection whose replies can no longer be matched; 1004.
    int OutOfStep(TPlexaFrame& frame);
    uint32_t TimeoutBudget() const;  // TimeoutMs, never negative
    // Receives count bytes with as many calls as needed; further calls only
    // while TimeoutMs has not passed since firstBytesTick. The bytes received.
    int32_t ReceiveRest(uint8_t* at, int32_t count, uint32_t firstBytesTick);
    int GuardedSend(const uint8_t* data, int length);
    int GuardedReceive(uint8_t* buffer, int size);
    // Why a connection step failed, from its result and how the last receive
    // ended (noted in Causes).
    void NoteConfirmCause(int result);
    void NoteSetupCause(int result);
    std::string SentAddress() const;  // "rack 0, slot 2", or the S7-200's TSAP
    void ArmWatchDog();
    void DisarmWatchDog();
    // Closes a connection whose byte stream is out of step.
    void DropStream();

    void StartWatchDogIfWanted();
    int OpenTransport();
    void BuildConnectionRequest(uint8_t* tpdu) const;
    int RequestConnection();
    int RunSetupCommunication();
    // One connection step, up to Retries + 1 times: a reset or an abort ends
    // it with 1000, success ends it, anything else is tried again after 1 ms.
    int RepeatStep(const std::function<int()>& step);
    bool StepMustStop() const;
};

}  // namespace corvane
