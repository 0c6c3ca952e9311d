#pragma once

#include <cstdint>
#include <vector>

#include "s7/PlcMemory.h"
#include "s7/RequestLog.h"
#include "s7/S7Pdu.h"

namespace corvane::plcsim {

// Userdata services of the CPU: block info for data blocks (group 3,
// subfunction 3) and the clock (group 7, read 1, set 2). Anything else is
// answered with the error word "context not supported".
class TS7UserData {
  public:
    static constexpr size_t kBlockInfoSize = 78;
    static constexpr size_t kClockValueSize = 10;

    explicit TS7UserData(TPlcMemory& memory);

    // Builds the reply PDU; false when the parameter block is not a userdata request
    // at all (the connection is then dropped).
    bool Respond(const TS7Request& request, std::vector<uint8_t>& reply, TLoggedRequest& logged);

  private:
    struct TAnswer {
        uint16_t Error = 0;
        std::vector<uint8_t> Data;
    };

    TAnswer BlockInfo(TByteView values) const;
    TAnswer ReadClock() const;
    TAnswer SetClock(TByteView values);
    std::vector<uint8_t> BlockInfoRecord(int number, int length) const;

    TPlcMemory& Memory;
};

}  // namespace corvane::plcsim
