#pragma once

#include <cstdint>
#include <vector>

#include "core/SimConfig.h"
#include "core/WireBytes.h"
#include "s7/CpuState.h"
#include "s7/PlcMemory.h"
#include "s7/RequestLog.h"

namespace corvane::plcsim {

// One 12-byte variable item of a read or write request.
struct TVarItem {
    uint8_t Tag = 0;
    uint8_t RestLength = 0;
    uint8_t Syntax = 0;
    uint8_t TransportSize = 0;
    uint16_t Length = 0;
    uint16_t DbNumber = 0;
    uint8_t Area = 0;
    uint32_t Address = 0;
    // Not from the wire: a return code the PLC answers this item with, leaving its
    // memory alone (a surplus item it refuses); 0 when the item is served.
    uint8_t ForcedCode = 0;
};

// Parses the parameter block of a read or write job: function, item count and
// exactly that many 12-byte items. False when the block is malformed.
bool ParseVarItems(TByteView param, std::vector<TVarItem>& items);

TLoggedItem ToLoggedItem(const TVarItem& item);

// Read and write variable against the PLC memory, item by item, with the
// return codes a CPU gives (0xFF, 5, 6, 7, 10). Timers and counters answer
// to the area codes of the CPU's family only; an optimised data block is out
// of reach (5), and a LOGO! has DB1, its V memory, and no other block (10).
class TS7VarService {
  public:
    TS7VarService(TPlcMemory& memory, const TCpuState& cpu);

    // The data block of a read reply.
    std::vector<uint8_t> Read(const std::vector<TVarItem>& items) const;
    // Applies the data items of a write job; one return code per item. dataBytes receives
    // the value bytes found for each item (for the request log).
    std::vector<uint8_t> Write(const std::vector<TVarItem>& items, TByteView data,
                               std::vector<uint16_t>& dataBytes);

  private:
    struct TTarget;

    uint8_t Resolve(const TVarItem& item, TTarget& target) const;
    uint8_t BlockCode(const TVarItem& item) const;
    uint8_t ResolveElements(const TVarItem& item, TTarget& target) const;
    void ReadOne(const TVarItem& item, bool last, std::vector<uint8_t>& data) const;
    uint8_t WriteOne(const TVarItem& item, uint8_t dataType, uint16_t dataLength,
                     const std::vector<uint8_t>& values);

    TPlcMemory& Memory;
    const TCpuState& Cpu;
};

}  // namespace corvane::plcsim
