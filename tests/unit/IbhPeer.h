#pragma once

#include <cstdint>
#include <vector>

#include "LoopbackPeer.h"

namespace corvane::testing {

// The gateway's side of the IBH Link driver tests: packets as the gateway
// sends them, written out byte by byte, and a reader of the driver's packets.

// One packet of the driver: its 8 header bytes and as many as byte 2 says
// (fewer when the time-out passed or the driver closed).
TBytes ReceiveIbhPacket(TLoopbackPeer& peer, uint32_t timeoutMs = TLoopbackPeer::kWaitMs);

// A packet from the gateway: FF 07, the length of body, number, the flags
// (little-endian), then body (bytes 8 on).
TBytes GatewayPacket(uint8_t number, uint16_t sendFlags, uint16_t receiveFlags, const TBytes& body);

// MPI: a data frame under flags 0x02C2 with function F1, the message number
// and the PDU from byte 17.
TBytes MpiDataReply(const TBytes& pdu, uint8_t messageNumber);
// PPI: a reply under send flags 0x0082 with its PDU from byte 14.
TBytes PpiReply(const TBytes& pdu);

// The gateway's answers to the three MPI handshake steps.
TBytes Step1Answer(uint8_t sourceReference, bool busy);
TBytes Step2Answer(uint8_t gatewayReference);
TBytes Step3Answer(uint8_t gatewayReference);

// S7 PDUs: ack-data to setup communication granting pduSize (error word 0),
// and to a one-item read of a word.
TBytes SetupAckData(uint16_t reference, uint16_t pduSize = 240, uint16_t errorWord = 0);
TBytes WordAckData(uint16_t reference, uint8_t high, uint8_t low);

// The PDU reference of a request whose PDU starts at pduPos.
uint16_t ReferenceAt(const TBytes& packet, size_t pduPos);

constexpr uint8_t kGatewayRefAtStep2 = 0x31;
constexpr uint8_t kGatewayRefAtStep3 = 0x32;

// What the gateway saw of an MPI connection.
struct TMpiHandshake {
    std::vector<TBytes> Step1;  // every challenge of the search
    TBytes Step2;
    TBytes Step3;
    TBytes Setup;     // the setup communication request
    TBytes SetupAck;  // the driver's acknowledgement of its reply
};

// Accepts the driver and plays the gateway through the handshake (the first
// busyReferences source references are taken) and setup communication.
// False when a packet did not come.
bool ServeMpiHandshake(TLoopbackPeer& peer, int busyReferences, TMpiHandshake& seen);

}  // namespace corvane::testing
