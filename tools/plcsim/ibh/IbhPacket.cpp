/*
 * Turns the client's gateway packets into TIbhPacket values and builds the gateway's answers.
 * ParseIbhPacket first checks that the size agrees with the length byte and reads the header. It
 * recognises the client's acknowledgement, requires the client channel for everything else, and
 * then dispatches on the receive flags to a search, a PPI frame (route bytes 0xFF 0xFF) or an MPI
 * frame. Each builder starts from GatewayHeader, appends a body and ends with Finished, which
 * fills in the length byte.
 */
#include "ibh/IbhPacket.h"

namespace corvane::plcsim {
namespace {

// Client packets start 0x07 0xFF; GatewayHeader writes the same two bytes the other way round.
constexpr uint8_t kClientChannel0 = 0x07;  // requests of the client station
constexpr uint8_t kClientChannel1 = 0xFF;
constexpr uint8_t kPpiRoute = 0xFF;       // bytes 8 and 9 of every PPI packet
constexpr uint8_t kDataBusMarker = 0x22;  // byte 13 of a data frame from the gateway
// Offsets in client frames; frames built by the gateway carry the marker at 13 and so sit one byte
// further on.
constexpr size_t kMpiFunctionAt = 13;     // in a plain frame
constexpr size_t kMpiPduAt = 15;
constexpr size_t kPpiPduAt = 13;
constexpr size_t kPpiAckSize = 13;

// Low byte first; the caller keeps at + 1 in range, and ParseIbhPacket does so by requiring the
// 8-byte header first.
uint16_t LittleEndian(const std::vector<uint8_t>& packet, size_t at) {
    return static_cast<uint16_t>(packet[at] | packet[at + 1] << 8);
}

// The header of a packet of the gateway: channel, length of what follows, number, flags.
std::vector<uint8_t> GatewayHeader(uint8_t number, uint16_t sendFlags, uint16_t receiveFlags) {
    // Byte 2 is left 0 here; Finished writes it once the body is appended.
    return {0xFF,
            0x07,
            0,
            number,
            static_cast<uint8_t>(sendFlags),
            static_cast<uint8_t>(sendFlags >> 8),
            static_cast<uint8_t>(receiveFlags),
            static_cast<uint8_t>(receiveFlags >> 8)};
}

std::vector<uint8_t> Finished(std::vector<uint8_t> packet) {
    // Example: a search answer is 8 header bytes plus 2, so byte 2 becomes 2.
    packet[kIbhLengthAt] = static_cast<uint8_t>(packet.size() - kIbhHeaderSize);
    return packet;
}

// The client's acknowledgement of a gateway packet: that packet's first 13
// bytes with the length, byte 11 and byte 12 rewritten.
bool IsGatewayAck(const std::vector<uint8_t>& packet) {
    // Recognised only by size 13, length 5 and bytes 11 and 12, with no channel check, so
    // ParseIbhPacket tests this before it checks the client channel.
    return packet.size() == 13 && packet[kIbhLengthAt] == 5 && packet[11] == 1 && packet[12] == 9;
}

void ParsePpi(const std::vector<uint8_t>& packet, TIbhPacket& out) {
    const TByteView view(packet);
    // Shorter packets stay Unknown; this bound also makes byte 12 readable below.
    if (packet.size() < kPpiAckSize) return;
    out.BusAddress = packet[10];
    const uint8_t length = packet[12];
    // Byte 12 is the PDU length. Example: a length of 10 in a 23-byte packet gives PDU bytes 13 to
    // 22.
    if (length > 0 && view.Fits(kPpiPduAt, length)) {
        out.Kind = TIbhKind::PpiData;
        out.Pdu = view.Sub(kPpiPduAt, length);
    } else if (length == 0 && packet.size() == kPpiAckSize) {
        out.Kind = TIbhKind::PpiAck;
        // Message takes the packet number here.
        out.Message = packet[3];
    }
}

void ParseMpi(const std::vector<uint8_t>& packet, TIbhPacket& out) {
    const TByteView view(packet);
    // Byte 13 holds the function; without it the packet stays Unknown.
    if (packet.size() <= kMpiFunctionAt) return;
    out.Source = packet[8];
    out.Dest = packet[9];
    out.BusAddress = packet[10];
    const uint8_t length = packet[12];
    switch (packet[kMpiFunctionAt]) {
        case kMpiConnect:
            out.Kind = TIbhKind::Connect;
            break;
        case kMpiSecondStep:
            out.Kind = TIbhKind::SecondStep;
            break;
        case kMpiDisconnect:
            out.Kind = TIbhKind::Disconnect;
            break;
        case kMpiAck:
            // Without byte 15 the packet stays Unknown.
            if (packet.size() > 15) {
                out.Kind = TIbhKind::MpiAck;
                out.Message = packet[15];
            }
            break;
        case kMpiData:
            // Byte 12 counts the function and message bytes as well as the PDU, so the PDU is
            // length - 2 bytes from offset 15. Example: a length of 12 gives a 10-byte PDU at 15
            // to 24.
            if (length > 2 && view.Fits(kMpiPduAt, length - 2u)) {
                out.Kind = TIbhKind::MpiData;
                out.Message = packet[14];
                out.Pdu = view.Sub(kMpiPduAt, length - 2u);
            }
            break;
        default:
            break;
    }
}

}  // namespace

TIbhPacket ParseIbhPacket(const std::vector<uint8_t>& packet) {
    TIbhPacket out;
    // A short packet, or one whose length byte disagrees with its size, comes back Unknown with
    // every field at its default.
    if (packet.size() < kIbhHeaderSize || packet.size() != IbhPacketSize(packet.data())) return out;
    out.Number = packet[3];
    out.SendFlags = LittleEndian(packet, 4);
    out.ReceiveFlags = LittleEndian(packet, 6);
    if (IsGatewayAck(packet)) {
        out.Kind = TIbhKind::GatewayAck;
        return out;
    }
    // Every other packet must arrive on the client channel.
    if (packet[0] != kClientChannel0 || packet[1] != kClientChannel1) return out;
    // Any receive flags other than search or plain leave the packet Unknown.
    if (out.ReceiveFlags == kIbhFlagsSearch && packet.size() > 8) {
        out.Kind = TIbhKind::Search;
        out.Source = packet[8];
    } else if (out.ReceiveFlags == kIbhFlagsPlain && packet.size() > 9) {
        if (packet[8] == kPpiRoute && packet[9] == kPpiRoute)
            ParsePpi(packet, out);
        else
            ParseMpi(packet, out);
    }
    // Pdu points into packet's storage, so the result must not outlive packet.
    return out;
}

std::vector<uint8_t> BuildSearchAnswer(uint8_t source, bool busy) {
    std::vector<uint8_t> packet = GatewayHeader(1, kIbhFlagsSearch, 0);
    // A busy byte of 1 tells the client that its source reference is taken.
    packet.insert(packet.end(), {source, static_cast<uint8_t>(busy ? 0x01 : 0x00)});
    return Finished(packet);
}

std::vector<uint8_t> BuildConnectAnswer(const TMpiRoute& route) {
    std::vector<uint8_t> packet = GatewayHeader(0, 0, kIbhFlagsData);
    // Byte 14, 0x0C, counts the 12 bytes that follow it. The route echoes the client's source, the
    // gateway reference and the bus address.
    packet.insert(packet.end(), {route.Source, route.Dest, route.BusAddress, 0x00, 0x00,
                                 kDataBusMarker, 0x0C, kMpiConnectConfirm, 0x04, 0x00, 0x80, 0x00,
                                 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00});
    return Finished(packet);
}

std::vector<uint8_t> BuildSecondStepAnswer(const TMpiRoute& route) {
    std::vector<uint8_t> packet = GatewayHeader(0, 0, kIbhFlagsData);
    packet.insert(packet.end(), {route.Source, route.Dest, route.BusAddress, 0x00, 0x00,
                                 kDataBusMarker, 0x02, kMpiSecondStep, 0x01});
    return Finished(packet);
}

std::vector<uint8_t> BuildMpiAck(const TMpiRoute& route, uint8_t number, uint8_t message) {
    std::vector<uint8_t> packet = GatewayHeader(number, kIbhFlagsPlain, kIbhFlagsData);
    packet.insert(packet.end(), {route.Source, route.Dest, route.BusAddress, 0x00, 0x00,
                                 kDataBusMarker, 0x03, kMpiAck, 0x01, message});
    return Finished(packet);
}

std::vector<uint8_t> BuildMpiReply(const TMpiRoute& route, uint8_t number, uint8_t message,
                                   const std::vector<uint8_t>& pdu) {
    std::vector<uint8_t> packet = GatewayHeader(number, kIbhFlagsPlain, kIbhFlagsData);
    packet.insert(packet.end(),
                  {route.Source, route.Dest, route.BusAddress, 0x00, 0x00, kDataBusMarker,
                   static_cast<uint8_t>(pdu.size() + 2), kMpiData, message});
    PutBytes(packet, pdu);
    return Finished(packet);
}

std::vector<uint8_t> BuildDisconnectAnswer(const TMpiRoute& route) {
    // No data marker: plain receive flags and only 6 body bytes.
    std::vector<uint8_t> packet = GatewayHeader(0, 0, kIbhFlagsPlain);
    packet.insert(packet.end(),
                  {route.Source, route.Dest, route.BusAddress, 0x00, 0x01, kMpiDisconnectConfirm});
    return Finished(packet);
}

std::vector<uint8_t> BuildPpiAckRequest(uint8_t busAddress, uint8_t number) {
    std::vector<uint8_t> packet = GatewayHeader(number, kIbhFlagsPlain, kIbhFlagsPlain);
    // Only 4 body bytes, so the packet is 12 bytes long.
    packet.insert(packet.end(), {kPpiRoute, kPpiRoute, busAddress, 0x00});
    return Finished(packet);
}

std::vector<uint8_t> BuildPpiReply(uint8_t busAddress, uint8_t number,
                                   const std::vector<uint8_t>& pdu) {
    std::vector<uint8_t> packet = GatewayHeader(number, kIbhFlagsPlain, kIbhFlagsPlain);
    packet.insert(packet.end(),
                  {kPpiRoute, kPpiRoute, 0x00, busAddress, 0x00, static_cast<uint8_t>(pdu.size())});
    PutBytes(packet, pdu);
    return Finished(packet);
}

}  // namespace corvane::plcsim
