#pragma once

#include <cstdint>

#include "net/IbhGateway.h"
#include "s7/PlexaBase.h"

namespace corvane {

// S7 to a PLC on an MPI bus through an IBH Link gateway (TCP port 1099).
// Plugs into TPlexaBase through its five hooks; the gateway's TCP side is
// shared with the PPI driver (TIbhGateway).
//
// A connection runs the gateway's three-step handshake (IbhHandshake.h) and
// then setup communication. A request goes as one packet with an MPI bus
// header (packet number, message number); the gateway's acknowledgements and
// the PLC's own bus frames are answered on the way, and the reply is the data
// frame that carries the request's PDU reference: its PDU starts at byte 17.
class TPlexaIBHMPI : public TPlexaBase {
  public:
    // Packets read for one request before it counts as unanswered.
    static constexpr int kReplyPackets = 5;

    TPlexaIBHMPI();
    ~TPlexaIBHMPI() = default;

    void ApplySettings(const TTransportSettings& settings) { Gateway.ApplySettings(settings); }
    void SetIbhParams(const char* host, int32_t timeoutMs, int32_t port, bool useWatchDog) {
        Gateway.SetIbhParams(host, timeoutMs, port, useWatchDog);
    }

    // The request packet for pdu, whose PDU lies at frame.SendBuffer byte 15:
    // the header and the MPI bus header before it (packet and message number
    // taken from frame). Its length, or 0 when the PDU does not fit a packet.
    int32_t BuildMpiRequest(TPlexaFrame& frame, const TPlexaPdu& pdu);
    // Judges the packet of frame.RecvLength bytes in frame.RecvBuffer and
    // sends what it asks for (an MPI or gateway acknowledgement, the response
    // to a connection request). kIbhReplyComplete for a data reply, whose PDU
    // then starts at RecvPduOffset (17); 1101 for a bus acknowledgement, 1103
    // for a job of the PLC that is neither read nor write; else 0.
    int AnalyzeMpiPacket(TPlexaFrame& frame);

    // The hooks.
    int ConnectIbhMpi();
    int ExchangeIbhMpi(TPlexaFrame& frame, TPlexaPdu& pdu);

    TIbhGateway Gateway;
};

}  // namespace corvane
