// The MPI driver's dialogue with the PLC through the adapter: the
// connection, its end, and the data telegrams of a request and its reply.
//
// Step codes: ConnectPlc 3 connect reply wrong, 4 not followed by DLE, 5
// confirmation not taken, 6 confirmation reply wrong (or the code of setup
// communication); DisconnectPlc -1, -2, 6 at the first, second or third
// control byte; SendData -1 telegram refused; SendRequest -2 the adapter
// did not start its acknowledgement, kBrokenBlock the acknowledgement is for
// another message; ReceiveReply -3 no reply, kBrokenBlock a reply that is
// not a sound data telegram, -5 and -6 the acknowledgement not taken.
#include <algorithm>

#include "corvane.h"
#include "serial/MpiFraming.h"
#include "serial/MpiTelegram.h"
#include "serial/PlexaMPI.h"

namespace corvane {

namespace {

constexpr int kConnectReplyWrong = 3;
constexpr int kConnectReplyNotClosed = 4;
constexpr int kConfirmationNotTaken = 5;
constexpr int kConfirmationWrong = 6;
constexpr int kDisconnectFirst = -1;
constexpr int kDisconnectSecond = -2;
constexpr int kDisconnectThird = 6;
constexpr int kDataRefused = -1;
constexpr int kAckNotStarted = -2;
constexpr int kNoReply = -3;
constexpr int kAckNotAnswered = -5;
constexpr int kAckNotAcknowledged = -6;
constexpr int32_t kDataExtra = 2;  // F1 and the message number before the PDU

bool IsLone(const uint8_t* block, int count, uint8_t control) {
    return count == 1 && block[0] == control;
}

}  // namespace

int TPlexaMPI::ConnectPlc() {
    StartReferenceWindow();
    uint8_t* received = PlcFrame.RecvBuffer;
    uint8_t request[kMpiConnectRequestLength];
    BuildMpiConnectRequest(PlcFrame, request);
    const bool handshook = SendBlock(1, request, kMpiConnectRequestLength) == CV_OK;
    int count = ReadBlock(received);
    AdapterGone = !handshook || count == 0;
    if (count > 1) {
        WriteControl(kMpiDle);
        WriteControl(kMpiStx);
    }
    if (MatchMpiTemplate(TMpiTemplate::ConnectReply, PlcFrame.Address, received, count) != 0)
        return kConnectReplyWrong;
    PlcFrame.PeerConnectionNumber = received[kMpiOwnConnectionPos];
    if (ArrivedOtherThan(kMpiDle)) return kConnectReplyNotClosed;

    SendTelegram(kMpiConfirmConnection, sizeof(kMpiConfirmConnection));
    if (ArrivedOtherThan(kMpiDle) || ArrivedOtherThan(kMpiStx)) return kConfirmationNotTaken;
    WriteControl(kMpiDle);
    count = ReadBlock(received);
    if (count > 1) {
        WriteControl(kMpiDle);
        WriteControl(kMpiStx);
    }
    if (MatchMpiTemplate(TMpiTemplate::ConnectConfirmation, PlcFrame.Address, received, count) != 0)
        return kConfirmationWrong;
    // Unlike a PLC that merely answered, one that refuses setup communication
    // cannot take a request: the connection counts only with it. The CPU holds
    // the connection it confirmed, so a failed setup closes it again.
    TPlexaPdu reply;
    const int result = SetupCommunication(PlcFrame, reply);
    if (result != CV_OK) {
        DisconnectPlc();
        return result;
    }
    PlcFrame.MaxPduSize = std::min(PlcFrame.MaxPduSize, kMpiMaxPdu);
    return CV_OK;
}

int TPlexaMPI::DisconnectPlc() {
    uint8_t block[kFrameBufferSize];
    DiscardStaleInput();
    WriteControl(kMpiStx);
    if (!IsLone(block, ReadBlock(block), kMpiDle)) return kDisconnectFirst;
    SendTelegram(kMpiDisconnect, sizeof(kMpiDisconnect));
    if (!IsLone(block, ReadBlock(block), kMpiDle)) return kDisconnectSecond;
    WriteControl(kMpiDle);
    if (!IsLone(block, ReadBlock(block), kMpiStx)) return kDisconnectThird;
    ReadBlock(block);
    WriteControl(kMpiDle);
    return CV_OK;
}

// The data telegram goes up to three times; a DLE or silence after it means
// the adapter took it.
int TPlexaMPI::SendData(TPlexaFrame& frame, int32_t length) {
    WriteControl(kMpiStx);
    if (ArrivedOtherThan(kMpiDle)) return kDataRefused;
    frame.AckNumber = frame.MessageNumber;
    frame.SendBuffer[kMpiMessagePos] = TakeMpiMessageNumber(frame);
    const auto sendAndJudge = [&](int tries) -> int {
        if (SendDataTelegram(frame, length) != CV_OK) return kNotWritten;
        for (int i = 0; i < tries; ++i) {
            if (!ArrivedOtherThan(kMpiDle)) return CV_OK;
        }
        return kDataRefused;
    };
    int result = sendAndJudge(2);
    if (result == kDataRefused) result = sendAndJudge(2);
    if (result != kDataRefused) return result;
    WriteControl(kMpiStx);
    if (ArrivedOtherThan(kMpiDle)) return kDataRefused;
    return sendAndJudge(1);
}

int TPlexaMPI::SendRequest(TPlexaFrame& frame, const TPlexaPdu& pdu) {
    const int32_t length = pdu.HeaderLength + pdu.ParamLength + pdu.DataLength + kDataExtra;
    if (SendData(frame, length) == kNotWritten) return kNotWritten;
    if (ArrivedOtherThan(kMpiStx) && ArrivedOtherThan(kMpiStx)) return kAckNotStarted;
    WriteControl(kMpiDle);
    // The adapter's acknowledgement must name this request's message number.
    uint8_t block[kFrameBufferSize];
    const int count = ReadBlock(block);
    WriteControl(kMpiDle);
    const bool isAck = count == kMpiAckBlock && block[AckOffset] == kMpiFunctionAck &&
                       block[AckOffset + 2] == static_cast<uint8_t>(frame.AckNumber);
    if (count == kBrokenBlock || (count > 1 && !isAck)) return kBrokenBlock;
    return CV_OK;
}

int TPlexaMPI::ReceiveReply(TPlexaFrame& frame) {
    if (ArrivedOtherThan(kMpiStx)) {
        uint8_t ignored = 0;
        ReadByte(ignored);
    }
    WriteControl(kMpiDle);
    uint8_t* received = frame.RecvBuffer;
    const auto lineErrors = [this] { return Line != nullptr ? Line->LineErrorCount() : 0u; };
    const uint32_t errorsBefore = lineErrors();
    const int count = ReadBlock(received);
    if (count == kBrokenBlock) return kBrokenBlock;
    if (count <= 1) return kNoReply;
    // Only a data telegram carries a reply; its own check byte is sound.
    if (count < kMpiPduPos + kMpiBlockTrailer || received[AckOffset] != kMpiFunctionData)
        return kBrokenBlock;
    // Nor is a block during which the port reported a line error: two bit
    // errors can cancel out in the check byte.
    if (lineErrors() != errorsBefore) return kBrokenBlock;
    frame.RecvLength = count - kMpiBlockTrailer;
    WriteControl(kMpiDle);
    WriteControl(kMpiStx);
    if (ArrivedOtherThan(kMpiDle)) return kAckNotAnswered;
    const uint8_t ack[] = {kMpiFunctionAck, 0x01, received[AckOffset + 1]};
    SendTelegram(ack, sizeof(ack));
    if (ArrivedOtherThan(kMpiDle)) return kAckNotAcknowledged;
    return CV_OK;
}

}  // namespace corvane
