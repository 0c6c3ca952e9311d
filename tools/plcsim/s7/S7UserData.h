#pragma once

#include <cstdint>
#include <vector>

#include "s7/CpuState.h"
#include "s7/PlcMemory.h"
#include "s7/RequestLog.h"
#include "s7/S7Pdu.h"
#include "s7/SzlService.h"

namespace corvane::plcsim {

// Userdata services of the CPU: block info for data blocks (group 3,
// subfunction 3), system status lists (group 4, subfunction 1, with the
// follow-up requests of a list in parts) and the clock (group 7, read 1,
// set 2). Anything else is answered with the error word "context not supported".
class TS7UserData {
  public:
    static constexpr size_t kBlockInfoSize = 78;
    static constexpr size_t kClockValueSize = 10;

    TS7UserData(TPlcMemory& memory, const TCpuState& cpu);

    // Builds the reply PDU, at most pduSize bytes long; false when the parameter block
    // is not a userdata request at all (the connection is then dropped).
    bool Respond(const TS7Request& request, uint16_t pduSize, std::vector<uint8_t>& reply,
                 TLoggedRequest& logged);

  private:
    struct TAnswer {
        uint16_t Error = 0;
        std::vector<uint8_t> Data;
        uint8_t Sequence = 0;
        uint8_t DataUnit = 0;
        bool More = false;  // the last data unit says further ones follow
    };

    static TAnswer SzlAnswer(const TSzlService::TPart& part);

    TAnswer BlockInfo(TByteView values) const;
    TAnswer ReadClock() const;
    TAnswer SetClock(TByteView values);
    std::vector<uint8_t> BlockInfoRecord(int number, int length) const;

    TPlcMemory& Memory;
    TSzlService Szl;
};

}  // namespace corvane::plcsim
