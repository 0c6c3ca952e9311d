#pragma once

#include <cstdint>

#include "net/IbhGateway.h"
#include "s7/PlexaBase.h"

namespace corvane {

// S7 to an S7-200 on a PPI bus through an IBH Link gateway (TCP port 1099).
// Plugs into TPlexaBase through its five hooks; the gateway's TCP side is
// shared with the MPI driver (TIbhGateway).
//
// A connection is the TCP connection and setup communication, with no
// handshake. A request goes as one packet; the bus asks for acknowledgements
// (packets of a length byte of 5 or less), which are answered on the way, and
// the reply is the packet whose PDU, at byte 14, carries the request's PDU
// reference.
class TPlexaIBHPPI : public TPlexaBase {
  public:
    // Packets read for one request before it counts as unanswered.
    static constexpr int kReplyPackets = 7;

    TPlexaIBHPPI();
    ~TPlexaIBHPPI() = default;

    void ApplySettings(const TTransportSettings& settings) { Gateway.ApplySettings(settings); }
    void SetIbhParams(const char* host, int32_t timeoutMs, int32_t port, bool useWatchDog) {
        Gateway.SetIbhParams(host, timeoutMs, port, useWatchDog);
    }

    // The request packet for pdu, whose PDU lies at frame.SendBuffer byte 13.
    // Its length, or 0 when the PDU does not fit a packet.
    int32_t BuildPpiRequest(TPlexaFrame& frame, const TPlexaPdu& pdu);
    // Judges the packet of frame.RecvLength bytes in frame.RecvBuffer:
    // answers an acknowledgement request with the PPI acknowledgement;
    // kIbhReplyComplete for a packet that carries a PDU at byte 14; else 0.
    int AnalyzePpiPacket(TPlexaFrame& frame);

    // The hooks.
    int ConnectIbhPpi();
    int ExchangeIbhPpi(TPlexaFrame& frame, TPlexaPdu& pdu);

    TIbhGateway Gateway;
};

}  // namespace corvane
