#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/SimConfig.h"
#include "core/SimFaults.h"
#include "core/SimSocket.h"
#include "s7/CpuState.h"
#include "s7/PlcMemory.h"
#include "s7/ReplyFaults.h"
#include "s7/RequestLog.h"
#include "s7/S7Responder.h"

namespace corvane::plcsim {

// What a session shares with its server.
struct TSessionContext {
    const TSimConfig& Config;
    TPlcMemory& Memory;
    const TCpuState& Cpu;  // family, operating mode and protection, shared by all sessions
    TRequestLog& Log;
    TSimFaults& Faults;
    const testsupport::TWakeSignal& Wake;  // raised once the server stops or drops the client
};

// One client connection: the COTP connection handshake, then S7 jobs in data
// TPDUs, each answered (or spoilt) as the fault switches say. Runs on its own
// thread until the client leaves, the connection breaks or the server stops.
class TIsoSession {
  public:
    TIsoSession(std::shared_ptr<TClientSocket> socket, const TSessionContext& context,
                uint16_t ownReference);

    void Run();

  private:
    bool ReadExactly(uint8_t* buffer, size_t size);
    bool ReadFrame(std::vector<uint8_t>& frame);
    bool ReadTsdu(std::vector<uint8_t>& tsdu);
    bool Connect();
    bool StaySilent();  // always false: the session ends after it
    bool HandleJob(const std::vector<uint8_t>& tsdu);
    bool Send(const std::vector<TSendStep>& steps);

    std::shared_ptr<TClientSocket> Socket;
    TSessionContext Context;
    uint16_t OwnReference;
    TS7Responder Responder;
    std::vector<uint8_t> PreviousReply;  // the last reply frame sent, for StaleFirst
};

}  // namespace corvane::plcsim
