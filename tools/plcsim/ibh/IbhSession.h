#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/SimSocket.h"
#include "ibh/IbhFaults.h"
#include "ibh/IbhPacket.h"
#include "ibh/IbhPacketLog.h"
#include "iso/IsoSession.h"
#include "s7/ReplyFaults.h"
#include "s7/S7Responder.h"

namespace corvane::plcsim {

// What a gateway connection shares with its server beside what an ISO-on-TCP one does.
struct TIbhContext {
    TSessionContext Common;  // memory, the gateway's request log and S7 fault switches
    TIbhFaults& Faults;
    TIbhPacketLog& Packets;
};

// One client of the IBH Link gateway: the MPI handshake (search, connect,
// second step), then S7 jobs on MPI or PPI relayed to the simulated CPU, with
// the bus acknowledgements both ways, until the client leaves or the server stops.
class TIbhSession {
  public:
    TIbhSession(std::shared_ptr<TClientSocket> socket, const TIbhContext& context,
                uint8_t gatewayReference);

    void Run();

  private:
    // A PPI reply held back until the master acknowledges the bus request.
    struct TPendingReply {
        std::vector<uint8_t> Packet;
        TReplyFault Fault;
        TIbhPacketFault PacketFault = TIbhPacketFault::None;
        bool Armed = false;
    };

    bool ReadExactly(uint8_t* buffer, size_t size);
    bool ReadPacket(std::vector<uint8_t>& packet);
    bool Handle(const std::vector<uint8_t>& bytes);
    bool HandleHandshake(const TIbhPacket& packet);
    bool HandleMpiJob(const TIbhPacket& packet);
    bool HandlePpiJob(const TIbhPacket& packet);
    bool SendPendingPpiReply();
    // The S7 reply to a job, or false when the connection is to end.
    bool Answer(const TIbhPacket& packet, std::vector<uint8_t>& pdu, TReplyFault& fault);
    bool SendReply(std::vector<uint8_t> packet, const TReplyFault& fault,
                   TIbhPacketFault packetFault);
    bool SendPacket(const std::vector<uint8_t>& packet);
    bool StaySilent();  // always false: the session ends after it
    uint8_t NextNumber();
    uint8_t NextMessage();

    std::shared_ptr<TClientSocket> Socket;
    TIbhContext Context;
    TS7Responder Responder;
    TMpiRoute Route;
    int Searches = 0;
    bool SilentJobs = false;
    uint8_t PacketNumber = 0;
    uint8_t MessageNumber = 0;
    TPendingReply PendingPpi;
    std::vector<uint8_t> PreviousReply;  // the last reply packet sent, for StaleFirst
};

}  // namespace corvane::plcsim
