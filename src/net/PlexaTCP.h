#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/GuardedStream.h"
#include "net/TcpPorts.h"
#include "s7/TransportSettings.h"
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
// The socket, the watchdog and the time-out are those of its guarded stream:
// every socket wait (Timeout) is cut to the deadline of the request in
// progress (TPlexaBase); a connection attempt on its own ends within
// (Retries + 1) x Timeout.
class TPlexaTCP : public TPlexaBase, public TGuardedStream {
  public:
    TPlexaTCP();
    ~TPlexaTCP();

    // Host name or dotted quad (cut to 255 characters), TCP port, socket
    // time-out, whether the watchdog guards the socket calls, the TSAPs.
    // Host and port go to the socket as they are.
    void ApplySettings(const TTransportSettings& settings);
    // The same from its parts (a negative time-out is 0: no limit).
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

  private:
    int SendFrame(TPlexaFrame& frame, int32_t payloadLength, int32_t& bytesSent);
    int ReceiveFrame(TPlexaFrame& frame, int32_t& bytesReceived);
    int ReceiveAnswer(TPlexaFrame& frame, const TPlexaPdu& request);
    // Drops a connection whose replies can no longer be matched; 1004.
    int OutOfStep(TPlexaFrame& frame);
    // Why the connection request failed, from its result and how the last
    // receive ended (noted in Causes).
    void NoteConfirmCause(int result);
    // "rack 0, slot 2", the S7-200's TSAP, or the TSAPs set explicitly.
    std::string SentAddress() const;
    // The connection request's TSAPs were set explicitly, not by rack and slot.
    bool ExplicitTsaps() const { return LocalTsap != 0 || RemoteTsap != 0; }
    void BuildConnectionRequest(uint8_t* tpdu) const;
    int RequestConnection();
    int RunSetupCommunication();
    // One connection step, up to Retries + 1 times: a reset or an abort ends
    // it with 1000, success ends it, anything else is tried again after 1 ms.
    int RepeatStep(const std::function<int()>& step);
    bool StepMustStop() const;

    // Calling and called TSAP; both 0: rack, slot and CPU type give them.
    uint16_t LocalTsap = 0;
    uint16_t RemoteTsap = 0;
};

}  // namespace corvane
