#include "net/IbhGateway.h"

#include <algorithm>
#include <mutex>

#include "net/IbhPacket.h"
#include "net/SocketCause.h"

namespace corvane {

namespace {

constexpr size_t kMaxHostNameLength = 255;

// The disconnect packet: header, the gateway references and the station,
// then the disconnect request.
constexpr uint8_t kDisconnectLengthByte = 0x06;
constexpr uint8_t kDisconnectPacketNumber = 0x08;
constexpr uint8_t kDisconnectRequest[] = {0x00, 0x01, 0x80};
constexpr int32_t kDisconnectPacketLength = kIbhStationPos + 1 + sizeof(kDisconnectRequest);

}  // namespace

TIbhGateway::TIbhGateway(TPlexaBase& driver) : TGuardedStream(driver), Driver(driver) {
    Socket.SetTarget(std::string(), static_cast<uint16_t>(kIbhLinkPort));
}

TIbhGateway::~TIbhGateway() {
    WatchDog.reset();
    Driver.MarkAborted();
    DisconnectIbh(false);
}

void TIbhGateway::ApplySettings(const TTransportSettings& settings) {
    HostName = settings.Host.substr(0, kMaxHostNameLength);
    Port = settings.Port;
    Timeout = settings.Timeout;
    UseWatchDog = settings.UseWatchDog;
    Driver.SetAttemptBound(TimeoutBudget());
}

void TIbhGateway::SetIbhParams(const char* host, int32_t timeoutMs, int32_t port,
                               bool useWatchDog) {
    TTransportSettings settings;
    settings.Host = host == nullptr ? std::string() : std::string(host);
    settings.Port = static_cast<uint16_t>(port);
    settings.Timeout = MillisecondsOrZero(timeoutMs);
    settings.UseWatchDog = useWatchDog;
    ApplySettings(settings);
}

// ---- Packets ---------------------------------------------------------------------

bool TIbhGateway::SendPacket(const uint8_t* packet, int32_t length) {
    return SendWhole(packet, length);
}

int TIbhGateway::ReadGatewayPacket(uint8_t* buffer, int32_t size, int32_t& received) {
    received = 0;
    if (size < kIbhLeadLength) return CV_ERR_SHORT_PACKET;
    // Once the first bytes are in, the rest must follow within TimeoutMs.
    uint32_t firstBytesTick = 0;
    const int32_t lead = ReceiveStart(buffer, kIbhLeadLength, firstBytesTick);
    if (lead == 0) return CV_ERR_TIMEOUT;
    if (lead < kIbhLeadLength) return RefusePacket();
    const int32_t length = kIbhHeaderLength + buffer[kIbhLengthPos];
    if (length > size) return RefusePacket();
    const int32_t rest = length - kIbhLeadLength;
    if (ReceiveRest(buffer + kIbhLeadLength, rest, firstBytesTick) < rest) return RefusePacket();
    received = length;
    return CV_OK;
}

int TIbhGateway::RefusePacket() {
    DropStream();
    return CV_ERR_SHORT_PACKET;
}

// ---- Requests --------------------------------------------------------------------

int TIbhGateway::Transact(TPlexaFrame& frame, const TPlexaPdu& request, int32_t packetLength,
                          int maxPackets, const TAnalysis& analyse) {
    frame.RecvLength = 0;
    if (!SendPacket(frame.SendBuffer, packetLength)) return CV_ERR_TIMEOUT;
    // The answer is due within the time-out, however many packets come first.
    const TPlexaBase::TDeadlineScope replyTime(Driver, AnswerWaitMs());
    return ReceiveAnswer(frame, request, maxPackets, analyse);
}

// A stale reply (to an earlier request) is read over without counting; a
// reply that answers no request means the stream is out of step.
int TIbhGateway::ReceiveAnswer(TPlexaFrame& frame, const TPlexaPdu& request, int maxPackets,
                               const TAnalysis& analyse) {
    int packets = 0;
    while (packets < maxPackets) {
        int32_t received = 0;
        const int result = ReadGatewayPacket(frame.RecvBuffer, kFrameBufferSize, received);
        if (result != CV_OK) return result;
        frame.RecvLength = received;
        if (analyse(frame) != kIbhReplyComplete) {
            ++packets;
            continue;
        }
        switch (Driver.MatchReply(frame, request)) {
            case TPlexaBase::TReplyMatch::Answer:
                return CV_OK;
            case TPlexaBase::TReplyMatch::Stale:
                if (Driver.TimeLeftMs() == 0) return CV_ERR_TIMEOUT;
                break;
            case TPlexaBase::TReplyMatch::OutOfStep:
                frame.RecvLength = 0;
                DropStream();
                return CV_ERR_SHORT_PACKET;
        }
    }
    frame.RecvLength = 0;
    return CV_ERR_TIMEOUT;
}

// ---- Connection ------------------------------------------------------------------

bool TIbhGateway::MustStop() const {
    return Driver.Aborted() || IbhLinkLost();
}

int TIbhGateway::ConnectWith(const std::function<int()>& steps) {
    std::lock_guard<std::recursive_mutex> guard(Driver.Lock);
    if (Driver.Connected()) return CV_ERR_NO_EXCHANGE;
    // All steps together, like a request's attempts: inside a request its own
    // deadline still holds when it is nearer.
    const TPlexaBase::TDeadlineScope deadline(Driver, Driver.AttemptsBudgetMs(TimeoutBudget()));
    // After an abort the socket stays open until the next disconnect.
    Socket.SetTarget(HostName, Port);
    if (Open() != CV_OK) return CV_ERR_NO_EXCHANGE;

    int result = CV_ERR_NO_EXCHANGE;
    if (Socket.IsSocketConnected() && !Driver.Aborted()) result = steps();
    if (result == CV_OK && !Driver.Aborted()) return CV_OK;
    // A reset or an abort ends the attempt as a failed connection, whatever step it met.
    const bool stopped = MustStop();
    Socket.Shutdown(platform::kShutdownBoth);
    Socket.Close();
    return result == CV_OK || stopped ? CV_ERR_NO_EXCHANGE : result;
}

void TIbhGateway::NoteGatewayCause(bool answeredWrongly) {
    if (Driver.Aborted()) return;
    const std::string gateway = "the IBH Link gateway at " + TcpTarget(Socket);
    if (ReceiveEndedByPeer) {
        Driver.Causes.Note(CV_CAUSE_GATEWAY_REFUSED, gateway + " closed the connection");
    } else if (answeredWrongly) {
        Driver.Causes.Note(CV_CAUSE_GATEWAY_REFUSED, gateway + " refused the connection");
    } else {
        Driver.Causes.Note(CV_CAUSE_NO_CONFIRM, "no answer from " + gateway + " within " +
                                                    std::to_string(AnswerWaitMs()) + " ms");
    }
}

void TIbhGateway::NoteStationCause(int32_t station, const char* bus) {
    if (Driver.Aborted()) return;
    Driver.Causes.Note(CV_CAUSE_STATION_SILENT,
                       std::string(bus) + " station " + std::to_string(station) +
                           " does not answer behind the IBH Link gateway at " + TcpTarget(Socket));
}

int TIbhGateway::RunSetupCommunication() {
    TPlexaPdu reply;
    const int result = Driver.SetupCommunication(Driver.PlcFrame, reply);
    if (result == CV_OK) {
        Driver.PlcFrame.MaxPduSize = std::min(Driver.PlcFrame.MaxPduSize, kMaxGatewayPduSize);
    } else {
        NoteSetupCause(result, "the IBH Link gateway",
                       "through the IBH Link gateway at " + TcpTarget(Socket), AnswerWaitMs());
    }
    return result;
}

// ---- Hooks -----------------------------------------------------------------------

// Also the way out of a closing link, from a thread other than the one that
// may wait in a request: the disconnect packet goes only from a thread that
// may use the socket, the close always.
int TIbhGateway::DisconnectIbh(bool) {
    if (!Socket.IsValid()) return CV_OK;
    SendDisconnectPacket();
    return CloseStream();
}

void TIbhGateway::SendDisconnectPacket() {
    std::unique_lock<std::recursive_mutex> owner(Driver.Lock, std::try_to_lock);
    if (!owner.owns_lock() || !Socket.IsSocketConnected() || IbhLinkLost()) return;
    const TPlexaFrame& frame = Driver.PlcFrame;
    uint8_t packet[kDisconnectPacketLength] = {};
    PutIbhHeader(packet, kDisconnectLengthByte, kDisconnectPacketNumber, kIbhFlagsMpi);
    packet[kIbhSourceRefPos] = static_cast<uint8_t>(frame.GatewaySourceConnection);
    packet[kIbhDestRefPos] = static_cast<uint8_t>(frame.GatewayDestConnection);
    packet[kIbhStationPos] = static_cast<uint8_t>(frame.Address);
    std::copy(std::begin(kDisconnectRequest), std::end(kDisconnectRequest),
              packet + kIbhStationPos + 1);
    // A closing link waits for no answer.
    if (!SendPacket(packet, kDisconnectPacketLength) || Driver.Aborted()) return;
    const TPlexaBase::TDeadlineScope answerTime(Driver, AnswerWaitMs());
    uint8_t answer[kIbhMaxPacketLength];
    int32_t received = 0;
    ReadGatewayPacket(answer, kIbhMaxPacketLength, received);
}

bool TIbhGateway::IbhLinkLost() const {
    return ResetByPeer();
}

}  // namespace corvane
