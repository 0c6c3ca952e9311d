#pragma once

#include <cstdint>
#include <vector>

#include "core/SimFaults.h"

namespace corvane::plcsim {

// One send of a reply: wait PauseMs, then send Bytes.
struct TSendStep {
    int PauseMs = 0;
    std::vector<uint8_t> Bytes;
};

// Spoils a reply PDU for the faults that change its content (header error,
// wrong function, item return code, wrong reference, lengths past the
// frame); others pass.
void ApplyPduFault(const TReplyFault& fault, std::vector<uint8_t>& pdu);

// Turns a whole reply frame into the sends that the fault asks for; without a
// fault (kind None) it is a single send.
std::vector<TSendStep> PlanSends(const TReplyFault& fault, const std::vector<uint8_t>& frame);

}  // namespace corvane::plcsim
