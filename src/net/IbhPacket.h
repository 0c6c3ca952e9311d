#pragma once

#include <cstdint>

#include "s7/PlexaFrame.h"

namespace corvane {

// The packet of an IBH Link gateway, in both directions: an 8-byte header and
// then the bus header and payload.
//
//   0-1  channel bytes (07 FF from this station)
//   2    length of the packet after the 8 header bytes
//   3    packet number
//   4-5  send flags, little-endian
//   6-7  receive flags, little-endian
constexpr int32_t kIbhHeaderLength = 8;
constexpr int32_t kIbhLengthPos = 2;
constexpr int32_t kIbhPacketNumberPos = 3;
constexpr int32_t kIbhSendFlagsPos = 4;
constexpr int32_t kIbhReceiveFlagsPos = 6;
// The channel bytes and the length: what tells how much of the packet follows.
constexpr int32_t kIbhLeadLength = kIbhLengthPos + 1;
constexpr int32_t kIbhMaxLengthByte = 0xFF;
constexpr int32_t kIbhMaxPacketLength = kIbhHeaderLength + kIbhMaxLengthByte;

constexpr uint8_t kIbhChannelHigh = 0x07;
constexpr uint8_t kIbhChannelLow = 0xFF;

// Flag words.
constexpr uint16_t kIbhFlagsMpi = 0x0082;          // requests and plain MPI frames
constexpr uint16_t kIbhFlagsMpiData = 0x02C2;      // MPI data frames from the gateway
constexpr uint16_t kIbhFlagsGatewayStep = 0x0097;  // the first handshake step

// Bytes 8-10 of every bus frame that this station sends.
constexpr int32_t kIbhSourceRefPos = 8;
constexpr int32_t kIbhDestRefPos = 9;
constexpr int32_t kIbhStationPos = 10;

// The reply a driver's packet analysis reports when a packet carries the
// reply PDU; any other value means "read on".
constexpr int kIbhReplyComplete = 55;

inline uint16_t IbhFlagsAt(const uint8_t* packet, int32_t pos) {
    return static_cast<uint16_t>(packet[pos] | packet[pos + 1] << 8);
}

// Writes the 8-byte header of a packet from this station.
inline void PutIbhHeader(uint8_t* packet, uint8_t lengthByte, uint8_t packetNumber,
                         uint16_t receiveFlags) {
    packet[0] = kIbhChannelHigh;
    packet[1] = kIbhChannelLow;
    packet[kIbhLengthPos] = lengthByte;
    packet[kIbhPacketNumberPos] = packetNumber;
    packet[kIbhSendFlagsPos] = 0x00;
    packet[kIbhSendFlagsPos + 1] = 0x00;
    packet[kIbhReceiveFlagsPos] = static_cast<uint8_t>(receiveFlags);
    packet[kIbhReceiveFlagsPos + 1] = static_cast<uint8_t>(receiveFlags >> 8);
}

// The message number of the next bus frame, taken from the frame, which then
// holds the one after it. 0 is never used: the count goes 255, 1, 2.
inline uint8_t TakeMessageNumber(TPlexaFrame& frame) {
    const uint8_t taken = frame.MessageNumber == 0 ? 1 : frame.MessageNumber;
    frame.MessageNumber = taken == 0xFF ? 1 : static_cast<uint8_t>(taken + 1);
    return taken;
}

}  // namespace corvane
