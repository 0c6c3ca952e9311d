#include "net/PlexaIBHMPI.h"

#include <algorithm>
#include <iterator>

#include "corvane.h"
#include "net/IbhHandshake.h"
#include "net/IbhPacket.h"

namespace corvane {

namespace {

// The MPI bus header of a request, after the station (byte 10): this
// station's address, the bus length (PDU + function + message number), the
// function, the message number.
constexpr int32_t kLocalStationPos = 11;
constexpr int32_t kBusLengthPos = 12;
constexpr int32_t kRequestFunctionPos = 13;
constexpr int32_t kRequestMessagePos = 14;
constexpr int32_t kRequestPduPos = 15;
constexpr int32_t kRequestLengthExtra = 7;  // length byte = PDU + 7
constexpr int32_t kBusLengthExtra = 2;      // bus length = PDU + 2

// Bus functions.
constexpr uint8_t kFunctionData = 0xF1;
constexpr uint8_t kFunctionAck = 0xB0;
constexpr uint8_t kFunctionConnect = 0xE0;

// A plain MPI frame (flags 0x0082): bus header in bytes 8-14.
constexpr int32_t kPlainFunctionPos = 13;
constexpr int32_t kPlainMessagePos = 14;
constexpr int32_t kPlainPduPos = 15;
// A data frame from the gateway (flags 0x02C2): bus header in bytes 8-16.
constexpr int32_t kDataFunctionPos = 15;
constexpr int32_t kDataMessagePos = 16;
constexpr int32_t kDataPduPos = 17;

// The MPI acknowledgement: header, references and station, then 00 03 B0 01
// and the message number acknowledged.
constexpr uint8_t kMpiAckLengthByte = 0x08;
constexpr uint8_t kMpiAckPacketNumber = 0x05;
constexpr uint8_t kMpiAckBody[] = {0x00, 0x03, kFunctionAck, 0x01};
constexpr int32_t kMpiAckLength = 16;

// The gateway acknowledgement: the packet's first 13 bytes, three of them changed.
constexpr int32_t kGatewayAckLength = 13;
constexpr uint8_t kGatewayAckLengthByte = 0x05;
constexpr int32_t kGatewayAckMarkPos = 11;
constexpr uint8_t kGatewayAckMark = 0x01;
constexpr int32_t kGatewayAckCodePos = 12;
constexpr uint8_t kGatewayAckCode = 0x09;

// The response to a connection request that the gateway relays.
constexpr uint8_t kConnectResponseHead[] = {0xFF, 0x07, 0x13, 0x00, 0x00, 0x00, 0xC2, 0x02};
constexpr uint8_t kConnectResponseBody[] = {0x00, 0x00, 0x22, 0x0C, 0xD0, 0x04, 0x00, 0x80,
                                            0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00};
constexpr int32_t kConnectResponseLength = 27;

constexpr int kAckReceived = 1101;
constexpr int kForeignJob = 1103;

uint8_t ByteOf(int32_t value) {
    return static_cast<uint8_t>(value);
}

// The S7 function of the PDU at pos, if the packet holds it.
bool S7FunctionAt(const TPlexaFrame& frame, int32_t pos, uint8_t& function) {
    if (frame.RecvLength < pos + kJobHeaderLength) return false;
    const uint8_t type = frame.RecvBuffer[pos + kHeaderTypePos];
    const bool ack = type == kPduTypeAck || type == kPduTypeAckData;
    const int32_t at = pos + (ack ? kAckHeaderLength : kJobHeaderLength);
    if (frame.RecvLength <= at) return false;
    function = frame.RecvBuffer[at];
    return true;
}

}  // namespace

// The receive offset is kDataPduPos from the first data reply on.
TPlexaIBHMPI::TPlexaIBHMPI() : TPlexaBase({kRequestPduPos, kPlainPduPos}), Gateway(*this) {
    SetLinkKind(CV_LINK_IBH_MPI);
    SetAttemptBound(Gateway.TimeoutBudget());
    SetTransport({[this](TPlexaFrame& frame, TPlexaPdu& pdu) { return ExchangeIbhMpi(frame, pdu); },
                  [this] { return ConnectIbhMpi(); },
                  [this](bool plcOnly) { return Gateway.DisconnectIbh(plcOnly); },
                  [this] { return Gateway.IbhLinkLost(); }, [] {}});
    Log = &Gateway.Socket.Log;
}

// ---- Connection -------------------------------------------------------------------

int TPlexaIBHMPI::ConnectIbhMpi() {
    return Gateway.ConnectWith([this] {
        LocalFrame.Address = 0;
        PlcFrame.GatewaySourceConnection = 19;  // the search starts one above
        PlcFrame.GatewayDestConnection = 19;
        const int handshake = RunMpiHandshake(*this, Gateway);
        if (handshake != CV_OK) return handshake;
        PlcFrame.PacketNumber = 4;  // the handshake used 1 to 3
        return Gateway.RunSetupCommunication();
    });
}

// ---- Requests ---------------------------------------------------------------------

int32_t TPlexaIBHMPI::BuildMpiRequest(TPlexaFrame& frame, const TPlexaPdu& pdu) {
    const int64_t pduLength = int64_t{pdu.HeaderLength} + pdu.ParamLength + pdu.DataLength;
    if (pduLength < 0 || pduLength + kRequestLengthExtra > kIbhMaxLengthByte) return 0;
    const int32_t length = static_cast<int32_t>(pduLength);
    uint8_t* packet = frame.SendBuffer;
    PutIbhHeader(packet, ByteOf(length + kRequestLengthExtra), frame.PacketNumber++, kIbhFlagsMpi);
    packet[kIbhSourceRefPos] = ByteOf(frame.GatewaySourceConnection);
    packet[kIbhDestRefPos] = ByteOf(frame.GatewayDestConnection);
    packet[kIbhStationPos] = ByteOf(frame.Address);
    packet[kLocalStationPos] = ByteOf(LocalFrame.Address);
    packet[kBusLengthPos] = ByteOf(length + kBusLengthExtra);
    packet[kRequestFunctionPos] = kFunctionData;
    packet[kRequestMessagePos] = TakeMessageNumber(frame);
    return kRequestPduPos + length;
}

int TPlexaIBHMPI::ExchangeIbhMpi(TPlexaFrame& frame, TPlexaPdu& pdu) {
    frame.RecvLength = 0;
    const int32_t length = BuildMpiRequest(frame, pdu);
    if (length == 0) return CV_ERR_PDU_SIZE;
    return Gateway.Transact(frame, pdu, length, kReplyPackets,
                            [this](TPlexaFrame& received) { return AnalyzeMpiPacket(received); });
}

// ---- Packet analysis --------------------------------------------------------------

namespace {

void SendMpiAck(TIbhGateway& gateway, const TPlexaFrame& frame, uint8_t messageNumber) {
    uint8_t ack[kMpiAckLength] = {};
    PutIbhHeader(ack, kMpiAckLengthByte, kMpiAckPacketNumber, kIbhFlagsMpi);
    ack[kIbhSourceRefPos] = ByteOf(frame.GatewaySourceConnection);
    ack[kIbhDestRefPos] = ByteOf(frame.GatewayDestConnection);
    ack[kIbhStationPos] = ByteOf(frame.Address);
    std::copy(std::begin(kMpiAckBody), std::end(kMpiAckBody), ack + kIbhStationPos + 1);
    ack[kMpiAckLength - 1] = messageNumber;
    gateway.SendPacket(ack, kMpiAckLength);
}

void SendGatewayAck(TIbhGateway& gateway, const TPlexaFrame& frame) {
    uint8_t ack[kGatewayAckLength] = {};
    std::copy(frame.RecvBuffer, frame.RecvBuffer + kGatewayAckLength, ack);
    ack[kIbhLengthPos] = kGatewayAckLengthByte;
    ack[kGatewayAckMarkPos] = kGatewayAckMark;
    ack[kGatewayAckCodePos] = kGatewayAckCode;
    gateway.SendPacket(ack, kGatewayAckLength);
}

void SendConnectResponse(TIbhGateway& gateway, const TPlexaFrame& frame) {
    const uint8_t* r = frame.RecvBuffer;
    uint8_t response[kConnectResponseLength] = {};
    uint8_t* at =
        std::copy(std::begin(kConnectResponseHead), std::end(kConnectResponseHead), response);
    *at++ = r[kIbhSourceRefPos];
    *at++ = r[kIbhSourceRefPos];
    *at++ = r[kIbhStationPos];
    std::copy(std::begin(kConnectResponseBody), std::end(kConnectResponseBody), at);
    gateway.SendPacket(response, kConnectResponseLength);
}

}  // namespace

// Every position read lies within the packet: a frame too short for its bus
// header is judged by its flags only.
int TPlexaIBHMPI::AnalyzeMpiPacket(TPlexaFrame& frame) {
    const uint8_t* r = frame.RecvBuffer;
    const int32_t received = frame.RecvLength;
    frame.AckNumber = -1;
    if (received < kIbhHeaderLength) return 0;
    const uint16_t receiveFlags = IbhFlagsAt(r, kIbhReceiveFlagsPos);
    bool connectRequested = false;

    if (receiveFlags == kIbhFlagsMpi && received > kPlainMessagePos) {
        switch (r[kPlainFunctionPos]) {
            case kFunctionData: {
                // A job that the PLC addresses to this station: not answered.
                frame.AckNumber = r[kPlainMessagePos];
                uint8_t function = 0;
                if (!S7FunctionAt(frame, kPlainPduPos, function) ||
                    (function != kFunctionReadVar && function != kFunctionWriteVar))
                    return kForeignJob;
                break;
            }
            case kFunctionAck:
                return kAckReceived;
            case kFunctionConnect:
                connectRequested = true;
                break;
            default:
                break;
        }
    }
    if (receiveFlags == kIbhFlagsMpiData && received > kDataMessagePos) {
        const uint8_t function = r[kDataFunctionPos];
        if (function == kFunctionData) {
            frame.AckNumber = r[kDataMessagePos];
            RecvPduOffset = kDataPduPos;
            SendMpiAck(Gateway, frame, r[kDataMessagePos]);
            return kIbhReplyComplete;
        }
        if (function != kFunctionAck) SendMpiAck(Gateway, frame, r[kDataMessagePos]);
    }
    if (IbhFlagsAt(r, kIbhSendFlagsPos) == kIbhFlagsMpi && r[kIbhPacketNumberPos] > 0 &&
        r[kIbhLengthPos] > 0 && received >= kGatewayAckLength) {
        SendGatewayAck(Gateway, frame);
    }
    if (connectRequested) SendConnectResponse(Gateway, frame);
    return 0;
}

}  // namespace corvane
