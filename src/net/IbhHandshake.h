#pragma once

#include <cstddef>
#include <cstdint>

#include "net/IbhGateway.h"
#include "s7/PlexaBase.h"

namespace corvane {

// The handshake with which an IBH Link gateway opens its connection to a PLC
// on MPI: three challenges, each answered by a packet of a known shape.

// A pattern has one entry per received byte from byte 0: the low 8 bits are
// the expected byte, and kIbhAnyByte accepts any value in that place. Bytes
// beyond the pattern are not compared.
constexpr uint16_t kIbhAnyByte = 0x100;

// GatewayStep results besides the try (0-4) on which the answer came.
constexpr int kIbhStepNoAnswer = 5;
constexpr int kIbhStepWrongAnswer = 6;  // packets came, none fitted
constexpr int kIbhStepNotSent = 100;

// True when the packet holds at least count bytes and they fit the pattern.
bool MatchesIbhPattern(const uint8_t* packet, int32_t length, const uint16_t* pattern,
                       size_t count);

// Sends the challenge and reads up to five packets into PlcFrame.RecvBuffer,
// within TimeoutMs, until one fits the pattern: the try it came on (0-4),
// kIbhStepWrongAnswer when packets came but none fitted, kIbhStepNoAnswer when
// none came (or the gateway fell silent), kIbhStepNotSent.
int GatewayStep(TPlexaBase& driver, TIbhGateway& gateway, const uint8_t* challenge, int32_t length,
                const uint16_t* pattern, size_t count);

// The three steps for the PLC at PlcFrame.Address: the first finds a free
// source reference (20 ... 29), the other two learn the gateway's reference.
// Leaves both in PlcFrame; 0, or 1000 when a step got no fitting answer or
// the connection was reset or aborted meanwhile.
int RunMpiHandshake(TPlexaBase& driver, TIbhGateway& gateway);

}  // namespace corvane
