#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/WireBytes.h"
#include "s7/CpuState.h"

namespace corvane::plcsim {

// Reads of system status lists on one connection. A list longer than one reply
// holds goes out in parts: the first with the SZL header, each further one on
// the client's follow-up request naming the sequence number of the transfer.
class TSzlService {
  public:
    // One reply's worth: an error word, or the next bytes of the list.
    struct TPart {
        uint16_t Error = 0;
        uint8_t Sequence = 0;
        uint8_t DataUnit = 0;  // parts of this transfer sent before this one
        bool More = false;     // further parts follow
        std::vector<uint8_t> Bytes;
    };

    explicit TSzlService(const TCpuState& cpu);

    // A new read; values are the request's SZL-ID and index, room the list bytes
    // one reply can carry. Drops a transfer still pending.
    TPart Read(TByteView values, size_t room);
    // The next part of the pending transfer.
    TPart Continue(uint8_t sequence, size_t room);

  private:
    TPart NextPart(size_t room);

    const TCpuState& Cpu;
    std::vector<uint8_t> Pending;  // the list of the current transfer
    size_t Sent = 0;               // its bytes already sent
    uint8_t Sequence = 0;          // of the current transfer, never 0
    uint8_t Parts = 0;             // parts of it sent so far
};

}  // namespace corvane::plcsim
