#include "s7/PlexaBase.h"

#include <algorithm>
#include <cstring>

#include "log/LogReport.h"
#include "platform/Clock.h"
#include "util/BigEndian.h"
#include "util/Generic.h"

namespace corvane {

namespace {

constexpr const char* kLinkAbortedText = "Link aborted";

// Frame defaults that Configure sets after zeroing the frames.
constexpr int32_t kDefaultConnectionNumber = 20;
constexpr int32_t kDefaultMaxPduSize = 240;
constexpr int32_t kDefaultGatewayConnection = 19;

constexpr int32_t kAttemptPauseMs = 1;  // between the attempts of a request cycle

// Whether a reply of this type (its header holding available bytes) can
// answer a request of requestType.
bool TypeAnswers(uint8_t requestType, const uint8_t* header, int32_t available) {
    const uint8_t type = header[kHeaderTypePos];
    if (requestType == kPduTypeUserData) return type == kPduTypeUserData;
    if (requestType != kPduTypeJob) return false;
    if (type == kPduTypeAckData) return true;
    // A bare ack answers a job only to refuse it.
    return type == kPduTypeAck && available >= kAckHeaderLength &&
           (header[kHeaderErrorClassPos] != 0 || header[kHeaderErrorCodePos] != 0);
}

// A reply carries the protocol id and a zero reserved word; a header that
// does not was damaged on the way (a serial line's checks can miss two
// compensating bit errors), whatever its reference says.
bool HeaderIsSound(const uint8_t* header) {
    return header[0] == kS7ProtocolId && header[kHeaderReservedPos] == 0 &&
           header[kHeaderReservedPos + 1] == 0;
}

void ZeroFrame(TPlexaFrame& frame, int32_t address) {
    frame = TPlexaFrame{};
    frame.Address = address;
    frame.ConnectionNumber = kDefaultConnectionNumber;
    frame.MessageNumber = 0;
    frame.MaxPduSize = kDefaultMaxPduSize;
    frame.GatewaySourceConnection = kDefaultGatewayConnection;
    frame.GatewayDestConnection = kDefaultGatewayConnection;
}

}  // namespace

// ---- Configuration and state -------------------------------------------------

void TPlexaBase::Configure(int32_t cpuType, int32_t linkKind, int32_t busSpeed, int32_t plcAddress,
                           int32_t localAddress, int32_t rack, int32_t slot, int32_t retries) {
    Setting = TSettings{cpuType, linkKind, busSpeed, rack, slot, retries};
    ZeroFrame(LocalFrame, localAddress);
    ZeroFrame(PlcFrame, plcAddress);
    LastGrantedPduSize.store(0);
}

int TPlexaBase::Connect() {
    AbortRequested.store(false);
    return RunConnectHook();
}

int TPlexaBase::RunConnectHook() {
    if (!Hooks.Connect) return -1;
    const int result = Hooks.Connect();
    if (result == CV_OK) IsConnectedFlag.store(true);
    return result;
}

int TPlexaBase::Disconnect(bool plcOnly) {
    if (!Hooks.Disconnect) return -1;
    const int result = Hooks.Disconnect(plcOnly);
    if (result == CV_OK) IsConnectedFlag.store(false);
    return result;
}

void TPlexaBase::Abort() {
    if (!Hooks.Abort) return;
    Hooks.Abort();
    AbortRequested.store(true);
    if (Log != nullptr) Log->Add(kLinkAbortedText, kLogKindEvent);
}

// ---- Matching replies ----------------------------------------------------------------

TPlexaBase::TReplyMatch TPlexaBase::MatchReply(const TPlexaFrame& frame,
                                               const TPlexaPdu& request) const {
    if (request.Header == nullptr) return TReplyMatch::OutOfStep;
    const int32_t received = std::clamp(frame.RecvLength, 0, kFrameBufferSize);
    const int32_t offset = RecvPduOffset;
    if (offset < 0 || offset > received - kJobHeaderLength) return TReplyMatch::OutOfStep;

    const uint8_t* header = frame.RecvBuffer + offset;
    if (!HeaderIsSound(header)) return TReplyMatch::OutOfStep;
    uint16_t sent = 0;
    uint16_t reference = 0;
    if (!ReadBigEndian16(request.Header, request.HeaderLength, kHeaderReferencePos, sent) ||
        !ReadBigEndian16(header, received - offset, kHeaderReferencePos, reference)) {
        return TReplyMatch::OutOfStep;
    }
    if (reference == sent) {
        return TypeAnswers(request.Header[kHeaderTypePos], header, received - offset)
                   ? TReplyMatch::Answer
                   : TReplyMatch::OutOfStep;
    }
    // References count up, so an earlier request's is at most the number of
    // requests sent before this one on the connection behind.
    const uint32_t behind = static_cast<uint16_t>(sent - reference);
    const uint32_t sentBefore = SentOnConnection > 0 ? SentOnConnection - 1 : 0;
    return behind <= sentBefore ? TReplyMatch::Stale : TReplyMatch::OutOfStep;
}

void TPlexaBase::StartReferenceWindow() {
    SentOnConnection = 0;
}

int TPlexaBase::ExchangeRequest(TPlexaFrame& frame, TPlexaPdu& request) {
    const uint16_t reference = static_cast<uint16_t>(LastReference + 1);
    if (!WriteBigEndian16(request.Header, request.HeaderLength, kHeaderReferencePos, reference))
        return CV_ERR_PDU_SIZE;  // no header to carry the reference
    LastReference = reference;
    if (SentOnConnection < UINT32_MAX) ++SentOnConnection;
    frame.RecvLength = 0;
    const int result = Hooks.Exchange(frame, request);
    if (result != CV_OK) return result;
    return MatchReply(frame, request) == TReplyMatch::Answer ? CV_OK : CV_ERR_SHORT_PACKET;
}

// ---- Time bound ----------------------------------------------------------------------

uint32_t TPlexaBase::AttemptsBudgetMs(uint32_t attemptMs) const {
    if (attemptMs == 0) return kNoDeadline;
    const uint64_t budget = uint64_t{attemptMs} * (std::max<int32_t>(Setting.Retries, 0) + 1u);
    return static_cast<uint32_t>(std::min<uint64_t>(budget, kNoDeadline - 1));
}

bool TPlexaBase::TakeDial() {
    if (DialsLeft < 0) return true;
    if (DialsLeft == 0) return false;
    --DialsLeft;
    return true;
}

uint32_t TPlexaBase::DialSpanMs(bool modem, uint32_t connectTimeoutMs, uint32_t commandTimeoutMs) {
    if (!modem) return 0;
    const uint64_t span = uint64_t{connectTimeoutMs} + 3 * uint64_t{commandTimeoutMs};
    return static_cast<uint32_t>(std::min<uint64_t>(span, kNoDeadline - 1));
}

uint32_t TPlexaBase::TimeLeftMs() const {
    if (!HasDeadline) return kNoDeadline;
    const uint32_t elapsed = TicksElapsed(DeadlineStart, TickCount());
    return elapsed >= DeadlineSpan ? 0 : DeadlineSpan - elapsed;
}

TPlexaBase::TDeadlineScope::TDeadlineScope(TPlexaBase& owner, uint32_t spanMs)
    : Owner(owner),
      HadDeadline(owner.HasDeadline),
      SavedStart(owner.DeadlineStart),
      SavedSpan(owner.DeadlineSpan) {
    if (spanMs == kNoDeadline || spanMs >= owner.TimeLeftMs()) return;
    Owner.HasDeadline = true;
    Owner.DeadlineStart = TickCount();
    Owner.DeadlineSpan = spanMs;
}

TPlexaBase::TDeadlineScope::~TDeadlineScope() {
    Owner.HasDeadline = HadDeadline;
    Owner.DeadlineStart = SavedStart;
    Owner.DeadlineSpan = SavedSpan;
}

// ---- Request cycle ---------------------------------------------------------------

// Every attempt, reconnection included, shares one budget; a modem line adds
// the time of the one dial that the request may make.
uint32_t TPlexaBase::RequestBudgetMs() const {
    const uint32_t attempts = AttemptsBudgetMs(AttemptTimeoutMs);
    if (attempts == kNoDeadline) return kNoDeadline;
    return static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{attempts} + DialAllowanceMs, kNoDeadline - 1));
}

void TPlexaBase::Reconnect() {
    if (!AbortRequested.load()) RunConnectHook();
}

int TPlexaBase::RunRequestCycle(int initialResult, const TBuildRequest& build, TPlexaPdu& reply) {
    // A request that cannot be built is refused before any connection attempt.
    TPlexaPdu request;
    const int buildResult = build(request);
    if (buildResult != CV_OK) return buildResult;

    const TDeadlineScope deadline(*this, RequestBudgetMs());
    const TOneDial oneDial(*this);
    int result = initialResult;
    for (int32_t attempt = 0; attempt <= Setting.Retries; ++attempt) {
        if (IsConnectedFlag.load() && !AbortRequested.load()) {
            // The frame is rebuilt each time: a reconnection reuses it.
            const int rebuilt = build(request);
            if (rebuilt != CV_OK) return rebuilt;
            if (Hooks.Exchange) result = ExchangeRequest(PlcFrame, request);
            if (result == CV_OK) break;
            // A reset connection is closed too (asked before the close, which
            // forgets the error), so that the next request reconnects.
            const bool lost = Hooks.LinkLost && Hooks.LinkLost();
            Disconnect(true);
            if (lost) break;
        }
        if (AbortRequested.load() || DeadlinePassed()) break;
        if (attempt < Setting.Retries) {
            Reconnect();
            platform::SleepMs(kAttemptPauseMs);
        }
    }
    if (result != CV_OK) return result;
    return ParseReply(PlcFrame, RecvPduOffset, reply);
}

}  // namespace corvane
