#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/WireBytes.h"

namespace corvane::plcsim {

// The gateway's packets as the simulator sees them: an 8-byte header (two
// channel bytes, the length of what follows, a packet number, send and
// receive flags little-endian), then a bus header and the payload.
inline constexpr size_t kIbhHeaderSize = 8;
inline constexpr size_t kIbhLengthAt = 2;
inline constexpr size_t kIbhMaxPacket = kIbhHeaderSize + 255;
inline constexpr uint16_t kIbhFlagsPlain = 0x0082;   // a plain bus frame
inline constexpr uint16_t kIbhFlagsData = 0x02C2;    // a bus frame that carries data
inline constexpr uint16_t kIbhFlagsSearch = 0x0097;  // the search for a free connection
inline constexpr uint8_t kMpiData = 0xF1;
inline constexpr uint8_t kMpiAck = 0xB0;
inline constexpr uint8_t kMpiConnect = 0xE0;
inline constexpr uint8_t kMpiConnectConfirm = 0xD0;
inline constexpr uint8_t kMpiSecondStep = 0x05;
inline constexpr uint8_t kMpiDisconnect = 0x80;
inline constexpr uint8_t kMpiDisconnectConfirm = 0xC0;

// What a packet from the client is.
enum class TIbhKind {
    Unknown,
    Search,      // handshake step 1: is this source reference free?
    Connect,     // handshake step 2: connect to the PLC at this bus address
    SecondStep,  // handshake step 3
    MpiData,     // an S7 job on MPI
    MpiAck,      // the client acknowledges a data frame of ours
    GatewayAck,  // the client acknowledges a packet of the gateway
    Disconnect,
    PpiData,  // an S7 job on PPI
    PpiAck,   // the client answers our bus acknowledgement request
};

struct TIbhPacket {
    TIbhKind Kind = TIbhKind::Unknown;
    uint8_t Number = 0;  // byte 3
    uint16_t SendFlags = 0;
    uint16_t ReceiveFlags = 0;
    uint8_t Source = 0;      // the client's connection reference (MPI)
    uint8_t Dest = 0;        // the gateway's reference as the client names it (MPI)
    uint8_t BusAddress = 0;  // the PLC's MPI or PPI address
    uint8_t Message = 0;     // the MPI message number of a job or an acknowledgement
    TByteView Pdu;           // the S7 PDU of a job
};

// Total size of the packet whose first three bytes are given.
inline size_t IbhPacketSize(const uint8_t* firstThree) {
    return kIbhHeaderSize + firstThree[kIbhLengthAt];
}

// Classifies a whole packet; Unknown for anything the gateway does not take.
TIbhPacket ParseIbhPacket(const std::vector<uint8_t>& packet);

// The addressing of one MPI connection, as the answers echo it.
struct TMpiRoute {
    uint8_t Source = 0;
    uint8_t Dest = 0;
    uint8_t BusAddress = 0;
};

std::vector<uint8_t> BuildSearchAnswer(uint8_t source, bool busy);
std::vector<uint8_t> BuildConnectAnswer(const TMpiRoute& route);
std::vector<uint8_t> BuildSecondStepAnswer(const TMpiRoute& route);
// The PLC's acknowledgement of the client's job, under data flags so that the
// client owes the gateway an acknowledgement for it.
std::vector<uint8_t> BuildMpiAck(const TMpiRoute& route, uint8_t number, uint8_t message);
std::vector<uint8_t> BuildMpiReply(const TMpiRoute& route, uint8_t number, uint8_t message,
                                   const std::vector<uint8_t>& pdu);
std::vector<uint8_t> BuildDisconnectAnswer(const TMpiRoute& route);
// A short packet that asks the PPI master for the bus acknowledgement.
std::vector<uint8_t> BuildPpiAckRequest(uint8_t busAddress, uint8_t number);
std::vector<uint8_t> BuildPpiReply(uint8_t busAddress, uint8_t number,
                                   const std::vector<uint8_t>& pdu);

}  // namespace corvane::plcsim
