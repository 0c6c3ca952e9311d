#include "net/PlexaTCP.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "net/SocketCause.h"
#include "platform/Clock.h"
#include "util/BigEndian.h"

namespace corvane {

namespace {

// TPKT (RFC 1006): version, reserved, 16-bit length of the whole frame.
constexpr uint8_t kTpktVersion = 3;
constexpr uint8_t kTpktReserved = 0;
constexpr int32_t kTpktHeaderLength = 4;
constexpr int32_t kTpktLengthPos = 2;
constexpr int32_t kTpktMaxLength = 0xFFFF;

// COTP data TPDU header: length indicator, DT, last data unit with TPDU number 0.
constexpr uint8_t kCotpDataLengthIndicator = 0x02;
constexpr uint8_t kCotpDataTpdu = 0xF0;
constexpr uint8_t kCotpLastDataUnit = 0x80;
constexpr uint8_t kCotpDisconnectRequest = 0x80;  // TPDU code of a DR
constexpr int32_t kCotpDataHeaderLength = 3;

// COTP connection request, class 0, with the calling and called TSAPs and a
// TPDU size of 2^9 = 512 bytes.
constexpr int32_t kCotpConnectRequestLength = 18;
constexpr uint8_t kCotpConnectLengthIndicator = 0x11;
constexpr uint8_t kCotpConnectRequestClass0 = 0xE0;
constexpr uint8_t kCotpDestinationReference[] = {0x00, 0x00};
constexpr uint8_t kCotpSourceReference[] = {0x00, 0x01};
constexpr uint8_t kCotpClassOptions = 0x00;
constexpr uint8_t kCotpCallingTsapParam = 0xC1;
constexpr uint8_t kCotpCalledTsapParam = 0xC2;
constexpr uint8_t kCotpTsapLength = 0x02;
constexpr uint8_t kCotpTpduSizeParam = 0xC0;
constexpr uint8_t kCotpTpduSizeLength = 0x01;
constexpr uint8_t kCotpTpduSize512 = 0x09;
constexpr uint8_t kLocalTsapS7300[] = {0x01, 0x00};
constexpr uint8_t kTsapS7200[] = {'M', 'W'};

// Frame lengths that the exchange judges.
constexpr int32_t kConnectConfirmFrameLength = kTpktHeaderLength + kCotpConnectRequestLength;
constexpr int32_t kEmptyDataFrameLength = kTpktHeaderLength + kCotpDataHeaderLength;
constexpr int32_t kMinTpktLength = kEmptyDataFrameLength;
constexpr int32_t kMaxShortReplyLength = 16;  // a reply of this many bytes or fewer is refused

constexpr uint32_t kStepPauseMs = 1;

uint8_t* Put(uint8_t* at, const uint8_t* bytes, size_t count) {
    std::memcpy(at, bytes, count);
    return at + count;
}

// A TSAP as its two bytes in hex, as PLC tools show them: 0x0100 is "01.00".
std::string TsapText(uint16_t tsap) {
    char text[sizeof "FF.FF"];
    std::snprintf(text, sizeof text, "%02X.%02X", unsigned{tsap} >> 8, unsigned{tsap} & 0xFFu);
    return text;
}

}  // namespace

TPlexaTCP::TPlexaTCP()
    : TPlexaBase(
          {kTpktHeaderLength + kCotpDataHeaderLength, kTpktHeaderLength + kCotpDataHeaderLength}),
      TGuardedStream(static_cast<TPlexaBase&>(*this)) {
    SetLinkKind(CV_LINK_ISO_TCP);
    Socket.SetTarget(std::string(), kIsoTcpPort);
    SetAttemptBound(TimeoutBudget());
    SetTransport({[this](TPlexaFrame& frame, TPlexaPdu& pdu) { return ExchangeTcp(frame, pdu); },
                  [this] { return ConnectTcp(); },
                  [this](bool plcOnly) { return DisconnectTcp(plcOnly); },
                  [this] { return TcpLinkLost(); }, [] {}});
    Log = &Socket.Log;
}

TPlexaTCP::~TPlexaTCP() {
    WatchDog.reset();
    MarkAborted();
    DisconnectTcp(false);
}

void TPlexaTCP::ApplySettings(const TTransportSettings& settings) {
    Socket.SetTarget(settings.Host, settings.Port);
    Timeout = settings.Timeout;
    SetAttemptBound(TimeoutBudget());
    UseWatchDog = settings.UseWatchDog;
    LocalTsap = settings.LocalTsap;
    RemoteTsap = settings.RemoteTsap;
}

void TPlexaTCP::SetTcpParams(const std::string& host, int32_t timeoutMs, uint16_t port,
                             bool useWatchDog) {
    TTransportSettings settings;
    settings.Host = host;
    settings.Port = port;
    settings.Timeout = MillisecondsOrZero(timeoutMs);
    settings.UseWatchDog = useWatchDog;
    ApplySettings(settings);
}

// ---- TPKT framing --------------------------------------------------------------

int TPlexaTCP::SendTpkt(int32_t payloadLength, int32_t& bytesSent) {
    return SendFrame(PlcFrame, payloadLength, bytesSent);
}

int TPlexaTCP::ReceiveTpkt(int32_t& bytesReceived) {
    return ReceiveFrame(PlcFrame, bytesReceived);
}

int TPlexaTCP::SendFrame(TPlexaFrame& frame, int32_t payloadLength, int32_t& bytesSent) {
    bytesSent = 0;
    if (payloadLength < 0 || payloadLength > kFrameBufferSize - kTpktHeaderLength)
        return CV_ERR_PDU_SIZE;
    const int32_t length = payloadLength + kTpktHeaderLength;
    uint8_t* buffer = frame.SendBuffer;
    buffer[0] = kTpktVersion;
    buffer[1] = kTpktReserved;
    WriteBigEndian16(buffer, kFrameBufferSize, kTpktLengthPos, static_cast<uint16_t>(length));
    if (!SendWhole(buffer, length)) return CV_ERR_TIMEOUT;
    bytesSent = length;
    return CV_OK;
}

// One whole TPKT into RecvBuffer. The header is awaited for TimeoutMs; once
// its first bytes are in, the rest of the frame must follow within TimeoutMs.
int TPlexaTCP::ReceiveFrame(TPlexaFrame& frame, int32_t& bytesReceived) {
    bytesReceived = 0;
    frame.RecvLength = 0;
    uint8_t* buffer = frame.RecvBuffer;
    uint32_t firstBytesTick = 0;
    const int32_t header = ReceiveStart(buffer, kTpktHeaderLength, firstBytesTick);
    if (header == 0) return CV_ERR_TIMEOUT;
    uint16_t length = 0;
    // Not a TPKT, or a length the buffer cannot hold: nothing more is read, the connection goes.
    if (header < kTpktHeaderLength || !ReadBigEndian16(buffer, header, kTpktLengthPos, length) ||
        buffer[0] != kTpktVersion || length < kMinTpktLength || length > kFrameBufferSize) {
        DropStream();
        return CV_ERR_SHORT_PACKET;
    }
    const int32_t body =
        ReceiveRest(buffer + kTpktHeaderLength, length - kTpktHeaderLength, firstBytesTick);
    if (body < length - kTpktHeaderLength) {
        DropStream();
        return body == 0 ? CV_ERR_TIMEOUT : CV_ERR_SHORT_PACKET;
    }
    bytesReceived = length;
    frame.RecvLength = length;
    return CV_OK;
}

// ---- Hooks -------------------------------------------------------------------

int TPlexaTCP::ExchangeTcp(TPlexaFrame& frame, TPlexaPdu& pdu) {
    frame.RecvLength = 0;
    uint8_t* cotp = frame.SendBuffer + kTpktHeaderLength;
    cotp[0] = kCotpDataLengthIndicator;
    cotp[1] = kCotpDataTpdu;
    cotp[2] = kCotpLastDataUnit;
    const int64_t payload = static_cast<int64_t>(pdu.HeaderLength) + pdu.ParamLength +
                            pdu.DataLength + kCotpDataHeaderLength;
    if (payload > kTpktMaxLength) return CV_ERR_PDU_SIZE;
    int32_t sent = 0;
    const int result = SendFrame(frame, static_cast<int32_t>(payload), sent);
    if (result != CV_OK) return result;
    // The answer is due within the socket's time-out of the request, stale
    // replies or not.
    const TDeadlineScope replyTime(*this, AnswerWaitMs());
    return ReceiveAnswer(frame, pdu);
}

// Reads frames until the request's answer: a stale reply is dropped and the
// next one read; a frame that is no data TPDU, or a reply that belongs to no
// request, means the stream is out of step, and the connection goes.
int TPlexaTCP::ReceiveAnswer(TPlexaFrame& frame, const TPlexaPdu& request) {
    bool emptySkipped = false;
    for (;;) {
        int32_t received = 0;
        const int result = ReceiveFrame(frame, received);
        if (result != CV_OK) return result;
        if (frame.RecvBuffer[kTpktHeaderLength + 1] != kCotpDataTpdu) return OutOfStep(frame);
        // A data TPDU without payload may precede the reply; one is skipped.
        if (received == kEmptyDataFrameLength && !emptySkipped) {
            emptySkipped = true;
            continue;
        }
        if (received <= kMaxShortReplyLength) return CV_ERR_SHORT_PACKET;
        switch (MatchReply(frame, request)) {
            case TReplyMatch::Answer:
                return CV_OK;
            case TReplyMatch::Stale:
                frame.RecvLength = 0;
                if (TimeLeftMs() == 0) return CV_ERR_TIMEOUT;
                break;
            case TReplyMatch::OutOfStep:
                return OutOfStep(frame);
        }
    }
}

int TPlexaTCP::OutOfStep(TPlexaFrame& frame) {
    frame.RecvLength = 0;
    DropStream();
    return CV_ERR_SHORT_PACKET;
}

void TPlexaTCP::BuildConnectionRequest(uint8_t* tpdu) const {
    const TSettings& settings = Settings();
    const bool s7200 = settings.CpuType == CV_CPU_S7_200;
    const uint8_t rackSlotTsap[] = {static_cast<uint8_t>(settings.Rack + 1),
                                    static_cast<uint8_t>(settings.Slot)};
    const uint8_t localTsap[] = {static_cast<uint8_t>(LocalTsap >> 8),
                                 static_cast<uint8_t>(LocalTsap)};
    const uint8_t remoteTsap[] = {static_cast<uint8_t>(RemoteTsap >> 8),
                                  static_cast<uint8_t>(RemoteTsap)};
    const uint8_t* callingTsap = s7200 ? kTsapS7200 : kLocalTsapS7300;
    const uint8_t* calledTsap = s7200 ? kTsapS7200 : rackSlotTsap;
    if (ExplicitTsaps()) {
        callingTsap = localTsap;
        calledTsap = remoteTsap;
    }
    uint8_t* at = tpdu;
    *at++ = kCotpConnectLengthIndicator;
    *at++ = kCotpConnectRequestClass0;
    at = Put(at, kCotpDestinationReference, sizeof(kCotpDestinationReference));
    at = Put(at, kCotpSourceReference, sizeof(kCotpSourceReference));
    *at++ = kCotpClassOptions;
    *at++ = kCotpCallingTsapParam;
    *at++ = kCotpTsapLength;
    at = Put(at, callingTsap, kCotpTsapLength);
    *at++ = kCotpCalledTsapParam;
    *at++ = kCotpTsapLength;
    at = Put(at, calledTsap, kCotpTsapLength);
    *at++ = kCotpTpduSizeParam;
    *at++ = kCotpTpduSizeLength;
    *at = kCotpTpduSize512;
}

bool TPlexaTCP::StepMustStop() const {
    return ResetByPeer() || Aborted();
}

int TPlexaTCP::RepeatStep(const std::function<int()>& step) {
    const int32_t attempts = std::max<int32_t>(Settings().Retries, 0) + 1;
    int result = CV_ERR_NO_EXCHANGE;
    for (int32_t attempt = 0; attempt < attempts; ++attempt) {
        result = step();
        if (StepMustStop()) return CV_ERR_NO_EXCHANGE;
        if (result == CV_OK || TimeLeftMs() == 0) break;
        if (attempt + 1 < attempts) platform::SleepMs(kStepPauseMs);
    }
    return result;
}

// Sends the connection request and waits for a confirm of the right length;
// its content is not examined.
int TPlexaTCP::RequestConnection() {
    BuildConnectionRequest(PlcFrame.SendBuffer + kTpktHeaderLength);
    int32_t sent = 0;
    const int result = SendFrame(PlcFrame, kCotpConnectRequestLength, sent);
    if (result != CV_OK) return result;
    return RepeatStep([this]() -> int {
        int32_t received = 0;
        const int confirm = ReceiveFrame(PlcFrame, received);
        if (confirm == CV_OK && received != kConnectConfirmFrameLength) return CV_ERR_SHORT_PACKET;
        return confirm;
    });
}

std::string TPlexaTCP::SentAddress() const {
    if (ExplicitTsaps()) {
        return "local TSAP " + TsapText(LocalTsap) + ", remote TSAP " + TsapText(RemoteTsap);
    }
    const TSettings& settings = Settings();
    if (settings.CpuType == CV_CPU_S7_200) return "the S7-200's TSAP MW";
    return "rack " + std::to_string(settings.Rack) + ", slot " + std::to_string(settings.Slot);
}

// A PLC that will not serve the TSAP it was asked for closes or resets the
// connection, or answers with a disconnect request.
void TPlexaTCP::NoteConfirmCause(int result) {
    if (Aborted()) return;
    const uint8_t tpduCode = PlcFrame.RecvLength > kTpktHeaderLength + 1
                                 ? PlcFrame.RecvBuffer[kTpktHeaderLength + 1]
                                 : 0;
    const bool refused =
        ReceiveEndedByPeer || (result == CV_ERR_SHORT_PACKET && tpduCode == kCotpDisconnectRequest);
    if (refused) {
        const char* check = ExplicitTsaps()                       ? "the TSAPs"
                            : Settings().CpuType == CV_CPU_S7_200 ? "the CPU type"
                                                                  : "rack and slot";
        Causes.Note(CV_CAUSE_PLC_REFUSED, std::string("the PLC refused the connection: check ") +
                                              check + " (sent " + SentAddress() + ")");
    } else if (result == CV_ERR_TIMEOUT) {
        Causes.Note(CV_CAUSE_NO_CONFIRM, "no connection confirm from " + TcpTarget(Socket) +
                                             " within " + std::to_string(TimeoutBudget()) + " ms (sent " +
                                             SentAddress() + ")");
    } else {
        Causes.Note(CV_CAUSE_OTHER, "no valid connection confirm from " + TcpTarget(Socket) + ": " +
                                        ErrorText(result));
    }
}

int TPlexaTCP::RunSetupCommunication() {
    return RepeatStep([this] {
        TPlexaPdu reply;
        return SetupCommunication(PlcFrame, reply);
    });
}

int TPlexaTCP::ConnectTcp() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    if (Connected()) return CV_OK;
    // All steps together, like a request's attempts: inside a request its own
    // deadline still holds when it is nearer.
    const TDeadlineScope deadline(*this, AttemptsBudgetMs(TimeoutBudget()));
    // After an abort the socket stays open until the next DisconnectTcp.
    if (Open() != CV_OK) return CV_ERR_NO_EXCHANGE;

    int result = CV_ERR_NO_EXCHANGE;
    if (Socket.IsSocketConnected() && !Aborted()) {
        result = RequestConnection();
        if (result != CV_OK) NoteConfirmCause(result);
        if (result == CV_OK && !Aborted()) {
            result = RunSetupCommunication();
            if (result != CV_OK)
                NoteSetupCause(result, "the PLC", "from " + TcpTarget(Socket), TimeoutBudget());
        }
    }
    if (result == CV_OK && !Aborted()) return CV_OK;
    Socket.Shutdown(platform::kShutdownBoth);
    Socket.Close();
    // An abort after the last step still leaves the link unconnected.
    return result == CV_OK ? CV_ERR_NO_EXCHANGE : result;
}

int TPlexaTCP::DisconnectTcp(bool) {
    if (!Socket.IsValid()) return CV_OK;
    return CloseStream();
}

bool TPlexaTCP::TcpLinkLost() {
    return ResetByPeer();
}

}  // namespace corvane
