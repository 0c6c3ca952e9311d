#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/SimConfig.h"
#include "core/SimFaults.h"
#include "core/WireBytes.h"
#include "s7/CpuState.h"
#include "s7/PlcMemory.h"
#include "s7/RequestLog.h"
#include "s7/S7Pdu.h"
#include "s7/S7UserData.h"
#include "s7/S7VarService.h"

namespace corvane::plcsim {

struct TS7Reply {
    bool Close = false;        // not an S7 request we can answer: drop the connection
    bool Logged = false;       // the request was understood enough to be recorded
    std::vector<uint8_t> Pdu;  // the reply PDU when not closing
};

// The S7 side of one connection: takes a job or userdata PDU and builds the
// reply a CPU of the given family and state sends. Keeps the PDU size
// negotiated on this connection.
class TS7Responder {
  public:
    // A CPU of that family in RUN with its default settings, of its own.
    TS7Responder(TPlcMemory& memory, uint16_t maxPduSize, TCpuFamily cpu = TCpuFamily::S7300);
    // A CPU whose state is shared with the server's other connections; it must outlive this.
    TS7Responder(TPlcMemory& memory, uint16_t maxPduSize, const TCpuState& cpu);

    TS7Reply Respond(TByteView pdu, TLoggedRequest& logged);
    // How requests of several items are answered from the next one on.
    void SetMultiItemRefusal(const TMultiItemLimit& limit) { MultiItems = limit; }
    uint16_t PduSize() const { return NegotiatedPdu; }

  private:
    std::vector<uint8_t> Job(const TS7Request& request, TLoggedRequest& logged);
    std::vector<uint8_t> SetupCommunication(const TS7Request& request);
    std::vector<uint8_t> ReadVariables(const TS7Request& request, TLoggedRequest& logged);
    std::vector<uint8_t> WriteVariables(const TS7Request& request, TLoggedRequest& logged);
    // Applies the refusal to a request of several items: true when it is
    // refused as a whole; items may be cut to the first, or the surplus ones
    // given their return code.
    bool RefuseMultiItems(std::vector<TVarItem>& items) const;
    std::vector<uint8_t> HeaderError(const TS7Request& request, uint8_t errorClass,
                                     uint8_t errorCode) const;

    std::unique_ptr<TCpuState> OwnState;  // when no shared state was given
    const TCpuState& Cpu;
    TS7VarService Variables;
    TS7UserData UserData;
    const uint16_t MaxPduSize;
    uint16_t NegotiatedPdu;
    TMultiItemLimit MultiItems;
};

}  // namespace corvane::plcsim
