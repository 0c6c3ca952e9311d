#include "net/PlexaIBHPPI.h"

#include "corvane.h"
#include "net/IbhPacket.h"

namespace corvane {

namespace {

// The request: header, the PPI addressing (FF FF, station, 00) and the PDU length.
constexpr uint8_t kRequestPacketNumber = 0x02;
constexpr uint8_t kBroadcastReference = 0xFF;
constexpr int32_t kPduLengthPos = 12;
constexpr int32_t kRequestPduPos = 13;
constexpr int32_t kRequestLengthExtra = 5;  // length byte = PDU + 5
constexpr int32_t kMaxPduLengthByte = 0xFF;

// A reply carries its PDU from byte 14.
constexpr int32_t kReplyPduPos = 14;
constexpr int32_t kMinReplyLengthByte = 7;
// A packet of this length byte or less asks for an acknowledgement.
constexpr int32_t kMaxAckRequestLengthByte = 5;

// The PPI acknowledgement: header with the message number in place of the
// packet number, FF FF, the station, 00 00.
constexpr int32_t kPpiAckLength = 13;
constexpr uint8_t kPpiAckLengthByte = 0x05;

uint8_t ByteOf(int32_t value) {
    return static_cast<uint8_t>(value);
}

void PutPpiAddressing(uint8_t* packet, int32_t station) {
    packet[kIbhSourceRefPos] = kBroadcastReference;
    packet[kIbhDestRefPos] = kBroadcastReference;
    packet[kIbhStationPos] = ByteOf(station);
    packet[kIbhStationPos + 1] = 0x00;
}

}  // namespace

TPlexaIBHPPI::TPlexaIBHPPI() : TPlexaBase({kRequestPduPos, kReplyPduPos}), Gateway(*this) {
    SetLinkKind(CV_LINK_IBH_PPI);
    SetAttemptBound(Gateway.TimeoutBudget());
    SetTransport({[this](TPlexaFrame& frame, TPlexaPdu& pdu) { return ExchangeIbhPpi(frame, pdu); },
                  [this] { return ConnectIbhPpi(); },
                  [this](bool plcOnly) { return Gateway.DisconnectIbh(plcOnly); },
                  [this] { return Gateway.IbhLinkLost(); }, [] {}});
    Log = &Gateway.Socket.Log;
}

int TPlexaIBHPPI::ConnectIbhPpi() {
    return Gateway.ConnectWith([this] { return Gateway.RunSetupCommunication(); });
}

int32_t TPlexaIBHPPI::BuildPpiRequest(TPlexaFrame& frame, const TPlexaPdu& pdu) {
    const int64_t pduLength = int64_t{pdu.HeaderLength} + pdu.ParamLength + pdu.DataLength;
    if (pduLength < 0 || pduLength + kRequestLengthExtra > kMaxPduLengthByte) return 0;
    const int32_t length = static_cast<int32_t>(pduLength);
    uint8_t* packet = frame.SendBuffer;
    PutIbhHeader(packet, ByteOf(length + kRequestLengthExtra), kRequestPacketNumber, kIbhFlagsMpi);
    PutPpiAddressing(packet, frame.Address);
    packet[kPduLengthPos] = ByteOf(length);
    return kRequestPduPos + length;
}

int TPlexaIBHPPI::ExchangeIbhPpi(TPlexaFrame& frame, TPlexaPdu& pdu) {
    frame.RecvLength = 0;
    const int32_t length = BuildPpiRequest(frame, pdu);
    if (length == 0) return CV_ERR_PDU_SIZE;
    return Gateway.Transact(frame, pdu, length, kReplyPackets,
                            [this](TPlexaFrame& received) { return AnalyzePpiPacket(received); });
}

int TPlexaIBHPPI::AnalyzePpiPacket(TPlexaFrame& frame) {
    const uint8_t* r = frame.RecvBuffer;
    if (frame.RecvLength < kIbhHeaderLength) return 0;
    if (IbhFlagsAt(r, kIbhSendFlagsPos) != kIbhFlagsMpi) return 0;
    const int32_t lengthByte = r[kIbhLengthPos];
    if (lengthByte <= kMaxAckRequestLengthByte) {
        uint8_t ack[kPpiAckLength] = {};
        PutIbhHeader(ack, kPpiAckLengthByte, TakeMessageNumber(frame), kIbhFlagsMpi);
        PutPpiAddressing(ack, frame.Address);
        ack[kPpiAckLength - 1] = 0x00;
        Gateway.SendPacket(ack, kPpiAckLength);
        return 0;
    }
    // Packets are read whole: a length byte of 7 or more puts byte 14 within this one.
    if (lengthByte >= kMinReplyLengthByte && r[kReplyPduPos] == kS7ProtocolId)
        return kIbhReplyComplete;
    return 0;
}

}  // namespace corvane
