/*
 * Builds the byte packets that a test gateway sends over a loopback connection and reads back the
 * driver's packets, so a test can play the gateway's side of an IBH Link connection. Every
 * outgoing packet goes through GatewayPacket, which puts the 8-byte header in front of a body. MPI
 * and PPI replies first wrap an S7 PDU in a bus header. ReceiveIbhPacket reads one header and then
 * as many bytes as the header's byte 2 gives. ServeMpiHandshake chains these in a fixed order:
 * accept, answer the three handshake steps, answer setup communication with the reference copied
 * from the request, and record each driver packet in a TMpiHandshake.
 */
#include "IbhPeer.h"

namespace corvane::testing {

namespace {

// Byte 2 of these 8 header bytes holds the body length, so a body can be at most 255 bytes.
constexpr size_t kHeaderLength = 8;
// The PDU reference that ReferenceAt reads sits 4 bytes further on, at bytes 19 and 20 of the
// request.
constexpr size_t kMpiPduPos = 15;  // of a request

// The head is taken by value, so appending leaves the caller's vector unchanged.
TBytes Joined(TBytes head, const TBytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

TBytes ReceiveIbhPacket(TLoopbackPeer& peer, uint32_t timeoutMs) {
    TBytes packet = peer.ReceiveExactly(kHeaderLength, timeoutMs);
    // A short header means the time-out passed or the peer closed; it is returned as it is,
    // because reading on would trust a length byte that never arrived.
    if (packet.size() < kHeaderLength) return packet;
    return Joined(packet, peer.ReceiveExactly(packet[2], timeoutMs));
}

TBytes GatewayPacket(uint8_t number, uint16_t sendFlags, uint16_t receiveFlags,
                     const TBytes& body) {
    // The body size is cast to one byte, so a body of 256 bytes would be announced as 0. The flags
    // go low byte first: send flags 0x0082 become 82 00.
    const TBytes header{0xFF,
                        0x07,
                        static_cast<uint8_t>(body.size()),
                        number,
                        static_cast<uint8_t>(sendFlags),
                        static_cast<uint8_t>(sendFlags >> 8),
                        static_cast<uint8_t>(receiveFlags),
                        static_cast<uint8_t>(receiveFlags >> 8)};
    return Joined(header, body);
}

TBytes MpiDataReply(const TBytes& pdu, uint8_t messageNumber) {
    // Bus header 8-16: references, stations, bus length, 00, F1, message number.
    const TBytes bus{0x14, 0x32, 0x02, 0x00,         static_cast<uint8_t>(pdu.size() + 2),
                     0x00, 0x00, 0xF1, messageNumber};
    // For a 20-byte SetupAckData PDU, the bus length byte is 22 and the body is 9 + 20 = 29 bytes.
    // With the 8-byte header the packet is 37 bytes, and the PDU starts at byte 17.
    return GatewayPacket(0x00, 0x0000, 0x02C2, Joined(bus, pdu));
}

TBytes PpiReply(const TBytes& pdu) {
    // The last of the 6 bus bytes is the PDU size, so the PDU starts at byte 8 + 6 = 14.
    const TBytes bus{0xFF, 0xFF, 0x00, 0x02, 0x00, static_cast<uint8_t>(pdu.size())};
    return GatewayPacket(0x02, 0x0082, 0x0000, Joined(bus, pdu));
}

// A fixed 10-byte packet whose body length is 2: the echoed source reference and the busy flag (1
// or 0).
TBytes Step1Answer(uint8_t sourceReference, bool busy) {
    return {0xFF,
            0x07,
            0x02,
            0x01,
            0x97,
            0x00,
            0x00,
            0x00,
            sourceReference,
            static_cast<uint8_t>(busy ? 0x01 : 0x00)};
}

// The body is 0x13 = 19 bytes, so the packet is 27 bytes. The gateway reference is at byte 9.
TBytes Step2Answer(uint8_t gatewayReference) {
    return {0xFF, 0x07, 0x13, 0x00, 0x00, 0x00, 0xC2, 0x02, 0x14, gatewayReference,
            0x02, 0x00, 0x00, 0x22, 0x0C, 0xD0, 0x04, 0x00, 0x80, 0x00,
            0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00};
}

// The body is 9 bytes, so the packet is 17 bytes. As in Step2Answer, the gateway reference is at
// byte 9.
TBytes Step3Answer(uint8_t gatewayReference) {
    return {0xFF, 0x07, 0x09, 0x00, 0x00, 0x00, 0xC2, 0x02, 0x14, gatewayReference,
            0x02, 0x00, 0x00, 0x22, 0x02, 0x05, 0x01};
}

// A 20-byte PDU. The reference is big-endian at bytes 4-5, the error word at 10-11 and the granted
// size at 18-19. For example, the default 240 gives 00 F0.
TBytes SetupAckData(uint16_t reference, uint16_t pduSize, uint16_t errorWord) {
    return {0x32,
            0x03,
            0x00,
            0x00,
            static_cast<uint8_t>(reference >> 8),
            static_cast<uint8_t>(reference),
            0x00,
            0x08,
            0x00,
            0x00,
            static_cast<uint8_t>(errorWord >> 8),
            static_cast<uint8_t>(errorWord),
            0xF0,
            0x00,
            0x00,
            0x01,
            0x00,
            0x01,
            static_cast<uint8_t>(pduSize >> 8),
            static_cast<uint8_t>(pduSize)};
}

// A 20-byte PDU with the reference at bytes 4-5 and the word's value at bytes 18 (high) and 19
// (low).
TBytes WordAckData(uint16_t reference, uint8_t high, uint8_t low) {
    return {0x32,
            0x03,
            0x00,
            0x00,
            static_cast<uint8_t>(reference >> 8),
            static_cast<uint8_t>(reference),
            0x00,
            0x02,
            0x00,
            0x06,
            0x00,
            0x00,
            0x04,
            0x01,
            0xFF,
            0x04,
            0x00,
            0x10,
            high,
            low};
}

uint16_t ReferenceAt(const TBytes& packet, size_t pduPos) {
    const size_t at = pduPos + 4;
    // Reads two bytes big-endian. The packet must be longer than at + 1, otherwise 0 is returned.
    // With pduPos 15, bytes 19 and 20 are read, so the packet needs at least 21 bytes.
    return packet.size() > at + 1 ? static_cast<uint16_t>(packet[at] << 8 | packet[at + 1]) : 0;
}

bool ServeMpiHandshake(TLoopbackPeer& peer, int busyReferences, TMpiHandshake& seen) {
    // Clears any earlier record first, so a failure partway leaves only this connection's packets
    // in seen.
    seen = TMpiHandshake{};
    if (!peer.Accept()) return false;
    // At most 10 challenges. Each of the first busyReferences challenges is answered busy. If
    // busyReferences is 10 or more, the loop ends after ten busy answers and still goes on to step
    // 2.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const TBytes challenge = ReceiveIbhPacket(peer);
        if (challenge.size() != 14) return false;
        seen.Step1.push_back(challenge);
        const bool busy = attempt < busyReferences;
        // Byte 8 of the 14-byte challenge is echoed back as the source reference.
        if (!peer.Send(Step1Answer(challenge[8], busy))) return false;
        if (!busy) break;
    }
    seen.Step2 = ReceiveIbhPacket(peer);
    if (seen.Step2.size() != 25 || !peer.Send(Step2Answer(kGatewayRefAtStep2))) return false;
    seen.Step3 = ReceiveIbhPacket(peer);
    if (seen.Step3.size() != 15 || !peer.Send(Step3Answer(kGatewayRefAtStep3))) return false;
    seen.Setup = ReceiveIbhPacket(peer);
    // 25 bytes covers both the message number at byte 14 and the reference at bytes 19-20 that
    // ReferenceAt reads.
    if (seen.Setup.size() < kMpiPduPos + 10) return false;
    // The reply must carry the same message number as the request, so it is taken from byte 14 of
    // the request.
    const uint8_t messageNumber = seen.Setup[14];
    if (!peer.Send(MpiDataReply(SetupAckData(ReferenceAt(seen.Setup, kMpiPduPos)), messageNumber)))
        return false;
    seen.SetupAck = ReceiveIbhPacket(peer);
    return seen.SetupAck.size() == 16;
}

}  // namespace corvane::testing
