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

constexpr int32_t kItemCountPos = 1;    // in a read/write parameter block
constexpr int32_t kAttemptPauseMs = 1;  // between the attempts of a request cycle
constexpr uint8_t kFillByte = 0x00;

// Transport size, length and address of one variable item.
struct TItemAddress {
    uint8_t Transport;
    uint32_t Length;
    uint32_t Address;
};

// True when length bytes from at lie below limit.
bool FitsBelow(const uint8_t* at, int64_t length, const uint8_t* limit) {
    return at != nullptr && limit != nullptr && length >= 0 && at <= limit && length <= limit - at;
}

// Position of the 16-bit length inside a data item header.
constexpr int32_t kDataItemLengthPos = 2;

void WriteBlockLengths(TPlexaPdu& pdu) {
    WriteBigEndian16(pdu.Header, pdu.HeaderLength, kHeaderParamLengthPos,
                     static_cast<uint16_t>(pdu.ParamLength));
    WriteBigEndian16(pdu.Header, pdu.HeaderLength, kHeaderDataLengthPos,
                     static_cast<uint16_t>(pdu.DataLength));
}

// Byte addresses travel as bit addresses (start * 8); bit, timer and counter
// reads pass start unchanged. Unsigned arithmetic: the wire field is 24 bits.
TItemAddress ReadItemAddress(int32_t areaCode, bool bitAccess, int32_t start, int32_t count) {
    const uint32_t ustart = static_cast<uint32_t>(start);
    const uint32_t ucount = static_cast<uint32_t>(count);
    if (bitAccess) return {kTransportBit, ucount, ustart};
    if (IsAnalogArea200(areaCode)) return {kTransportWord, ucount, ustart * 8u};
    if (IsTimerOrCounterArea(areaCode)) return {static_cast<uint8_t>(areaCode), ucount, ustart};
    return {kTransportByte, ucount, ustart * 8u};
}

// A write states its length in words for timers, counters and the analog
// areas. Timers and counters are addressed by element number, as in a read:
// a start times 8 would overwrite another element.
TItemAddress WriteItemAddress(int32_t areaCode, bool bitAccess, int32_t start, int32_t count) {
    const uint32_t ustart = static_cast<uint32_t>(start);
    const uint32_t ucount = static_cast<uint32_t>(count);
    if (bitAccess) return {kTransportBit, ucount, ustart};
    if (IsTimerOrCounterArea(areaCode)) {
        return {static_cast<uint8_t>(areaCode), (ucount + 1u) / 2u, ustart};
    }
    if (IsAnalogArea200(areaCode)) return {kTransportWord, (ucount + 1u) / 2u, ustart * 8u};
    return {kTransportByte, ucount, ustart * 8u};
}

void EncodeVarItem(uint8_t* at, const TItemAddress& item, int32_t areaCode, int32_t dbNumber) {
    at[0] = kVarItemTag;
    at[1] = kVarItemRestLength;
    at[2] = kSyntaxIdS7Any;
    at[3] = item.Transport;
    WriteBigEndian16(at, kVarItemLength, 4, static_cast<uint16_t>(item.Length));
    WriteBigEndian16(at, kVarItemLength, 6, static_cast<uint16_t>(dbNumber));
    at[8] = static_cast<uint8_t>(areaCode);
    at[9] = static_cast<uint8_t>(item.Address >> 16);
    at[10] = static_cast<uint8_t>(item.Address >> 8);
    at[11] = static_cast<uint8_t>(item.Address);
}

// Appends a variable item to the parameter block (which must hold the
// function and item count bytes); the caller has checked that it fits.
void AppendVarItem(TPlexaPdu& pdu, const TItemAddress& item, int32_t areaCode, int32_t dbNumber) {
    EncodeVarItem(pdu.Param + pdu.ParamLength, item, areaCode, dbNumber);
    pdu.Param[kItemCountPos] = static_cast<uint8_t>(pdu.Param[kItemCountPos] + 1);
    pdu.ParamLength += kVarItemLength;
    pdu.Data = pdu.Param + pdu.ParamLength;
}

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
    CpuType = cpuType;
    LinkKind = linkKind;
    BusSpeed = busSpeed;
    Rack = rack;
    Slot = slot;
    Retries = retries;
    ZeroFrame(LocalFrame, localAddress);
    ZeroFrame(PlcFrame, plcAddress);
}

int TPlexaBase::Connect() {
    AbortRequested.store(false);
    return OnConnect ? OnConnect() : -1;
}

int TPlexaBase::Disconnect(bool plcOnly) {
    return OnDisconnect ? OnDisconnect(plcOnly) : -1;
}

void TPlexaBase::Abort() {
    if (OnAbort) OnAbort();
    if (AbortRequested.load() && Log != nullptr) Log->Add(kLinkAbortedText, kLogKindEvent);
}

int32_t TPlexaBase::AreaCode(int32_t area) const {
    const bool s7200 = CpuType == CV_CPU_S7_200;
    switch (area) {
        case CV_AREA_INPUTS:
            return kAreaInputs;
        case CV_AREA_OUTPUTS:
            return kAreaOutputs;
        case CV_AREA_FLAGS:
            return kAreaFlags;
        case CV_AREA_DB:
            return kAreaDataBlock;
        case CV_AREA_COUNTERS:
            return s7200 ? kAreaCounters200 : kAreaCounters;
        case CV_AREA_TIMERS:
            return s7200 ? kAreaTimers200 : kAreaTimers;
        case CV_AREA_ANALOG_INPUTS_200:
            return kAreaAnalogInputs200;
        case CV_AREA_ANALOG_OUTPUTS_200:
            return kAreaAnalogOutputs200;
        default:
            return area;
    }
}

// ---- Building requests ---------------------------------------------------------

int TPlexaBase::AttachRequest(TPlexaPdu& pdu, uint8_t* buffer, int32_t offset) {
    if (buffer == nullptr || offset < 0 || offset > kFrameBufferSize) return CV_ERR_PDU_SIZE;
    pdu = TPlexaPdu{};
    pdu.Header = buffer + offset;
    pdu.Limit = buffer + kFrameBufferSize;
    return CV_OK;
}

int TPlexaBase::InitPdu(TPlexaPdu& pdu, uint8_t type) {
    if (!FitsBelow(pdu.Header, kAckHeaderLength, pdu.Limit)) return CV_ERR_PDU_SIZE;
    std::memset(pdu.Header, 0, kAckHeaderLength);
    const bool ack = type == kPduTypeAck || type == kPduTypeAckData;
    pdu.HeaderLength = ack ? kAckHeaderLength : kJobHeaderLength;
    pdu.Param = pdu.Header + pdu.HeaderLength;
    pdu.Header[0] = kS7ProtocolId;
    pdu.Header[kHeaderTypePos] = type;
    pdu.ParamLength = 0;
    pdu.DataLength = 0;
    pdu.ItemDataLength = 0;
    pdu.Data = nullptr;
    pdu.ItemData = nullptr;
    return CV_OK;
}

int TPlexaBase::SetPduParams(TPlexaPdu& pdu, const uint8_t* bytes, int32_t length) {
    if (length < 0 || length > kMaxParamLength || (length > 0 && bytes == nullptr)) {
        return CV_ERR_PDU_SIZE;
    }
    if (pdu.Header == nullptr || !FitsBelow(pdu.Param, length, pdu.Limit)) return CV_ERR_PDU_SIZE;
    if (length > 0) std::memcpy(pdu.Param, bytes, static_cast<size_t>(length));
    pdu.ParamLength = length;
    pdu.Data = pdu.Param + length;
    pdu.DataLength = 0;
    WriteBlockLengths(pdu);
    return CV_OK;
}

int TPlexaBase::PrepareReadRequest(TPlexaPdu& pdu) {
    static constexpr uint8_t kReadParams[] = {kFunctionReadVar, 0x00};
    int result = AttachRequest(pdu, PlcFrame.SendBuffer, SendPduOffset);
    if (result == CV_OK) result = InitPdu(pdu, kPduTypeJob);
    if (result == CV_OK) result = SetPduParams(pdu, kReadParams, sizeof(kReadParams));
    return result;
}

int TPlexaBase::PrepareWriteRequest(TPlexaPdu& pdu) {
    static constexpr uint8_t kWriteParams[] = {kFunctionWriteVar, 0x00};
    int result = AttachRequest(pdu, PlcFrame.SendBuffer, SendPduOffset);
    if (result == CV_OK) result = InitPdu(pdu, kPduTypeJob);
    if (result == CV_OK) result = SetPduParams(pdu, kWriteParams, sizeof(kWriteParams));
    return result;
}

int TPlexaBase::AddReadItem(TPlexaPdu& pdu, int32_t areaCode, bool bitAccess, int32_t start,
                            int32_t count, int32_t dbNumber) {
    if (pdu.Header == nullptr || pdu.ParamLength <= kItemCountPos) return CV_ERR_PDU_SIZE;
    if (!FitsBelow(pdu.Param + pdu.ParamLength, kVarItemLength, pdu.Limit)) return CV_ERR_PDU_SIZE;
    AppendVarItem(pdu, ReadItemAddress(areaCode, bitAccess, start, count), areaCode, dbNumber);
    pdu.DataLength = 0;
    WriteBlockLengths(pdu);
    return CV_OK;
}

int TPlexaBase::AddWriteItem(TPlexaPdu& pdu, int32_t areaCode, bool bitAccess,
                             const uint8_t* values, int32_t count, int32_t start,
                             int32_t dbNumber) {
    if (count < 0 || (count > 0 && values == nullptr)) return CV_ERR_PDU_SIZE;
    if (pdu.Header == nullptr || pdu.Data == nullptr || pdu.ParamLength <= kItemCountPos) {
        return CV_ERR_PDU_SIZE;
    }
    // Item, data item header, values and fill byte must all fit, or nothing is added.
    const int64_t fill = count % 2;
    const int64_t growth = kVarItemLength + kDataItemHeaderLength + int64_t{count} + fill;
    if (!FitsBelow(pdu.Data, int64_t{pdu.DataLength} + growth, pdu.Limit)) return CV_ERR_PDU_SIZE;

    // Items stay together in the parameter block: move the data block out of the way.
    if (pdu.DataLength > 0) {
        std::memmove(pdu.Data + kVarItemLength, pdu.Data, static_cast<size_t>(pdu.DataLength));
        if (pdu.ItemData != nullptr) pdu.ItemData += kVarItemLength;
    }
    AppendVarItem(pdu, WriteItemAddress(areaCode, bitAccess, start, count), areaCode, dbNumber);
    WriteBlockLengths(pdu);

    const uint8_t itemHeader[kDataItemHeaderLength] = {
        kItemRequest, bitAccess ? kDataSizeBit : kDataSizeByte, 0x00, 0x00};
    AppendData(pdu, itemHeader, kDataItemHeaderLength);
    AppendItemValues(pdu, values, count);
    if (fill != 0) AppendData(pdu, &kFillByte, 1);
    return CV_OK;
}

int TPlexaBase::AppendData(TPlexaPdu& pdu, const uint8_t* bytes, int32_t length) {
    if (length < 0 || (length > 0 && bytes == nullptr)) return CV_ERR_PDU_SIZE;
    if (pdu.Header == nullptr || pdu.Data == nullptr) return CV_ERR_PDU_SIZE;
    if (!FitsBelow(pdu.Data + pdu.DataLength, length, pdu.Limit)) return CV_ERR_PDU_SIZE;
    if (length > 0) std::memcpy(pdu.Data + pdu.DataLength, bytes, static_cast<size_t>(length));
    pdu.DataLength += length;
    WriteBlockLengths(pdu);
    return CV_OK;
}

int TPlexaBase::AppendItemValues(TPlexaPdu& pdu, const uint8_t* bytes, int32_t count) {
    if (count < 0 || (count > 0 && bytes == nullptr)) return CV_ERR_PDU_SIZE;
    if (pdu.Header == nullptr || pdu.Data == nullptr) return CV_ERR_PDU_SIZE;
    if (pdu.DataLength < kDataItemHeaderLength) return CV_ERR_PDU_SIZE;  // no item header to extend
    if (!FitsBelow(pdu.Data + pdu.DataLength, count, pdu.Limit)) return CV_ERR_PDU_SIZE;

    uint8_t* itemHeader = pdu.Data + pdu.DataLength - kDataItemHeaderLength;
    uint16_t stated = 0;
    ReadBigEndian16(itemHeader, kDataItemHeaderLength, kDataItemLengthPos, stated);
    uint32_t length = stated;
    const uint8_t size = itemHeader[1];
    if (size == kDataSizeByte) {
        length += static_cast<uint32_t>(count) * 8u;
    } else if (size == kDataSizeBit || size == kDataSizeOctet) {
        length += static_cast<uint32_t>(count);
    }
    if (pdu.ItemData == nullptr) pdu.ItemData = pdu.Data + kDataItemHeaderLength;
    pdu.ItemDataLength += count;
    WriteBigEndian16(itemHeader, kDataItemHeaderLength, kDataItemLengthPos,
                     static_cast<uint16_t>(length));
    return AppendData(pdu, bytes, count);
}

// ---- Parsing replies -------------------------------------------------------------

int TPlexaBase::ParseReply(TPlexaFrame& frame, TPlexaPdu& pdu) {
    pdu = TPlexaPdu{};
    const int32_t received = std::clamp(frame.RecvLength, 0, kFrameBufferSize);
    const int32_t offset = RecvPduOffset;
    if (offset < 0 || offset > received - kJobHeaderLength) return CV_ERR_SHORT_PACKET;

    uint8_t* header = frame.RecvBuffer + offset;
    const int32_t available = received - offset;
    const uint8_t type = header[kHeaderTypePos];
    const bool ack = type == kPduTypeAck || type == kPduTypeAckData;
    const int32_t headerLength = ack ? kAckHeaderLength : kJobHeaderLength;
    if (offset > received - headerLength) return CV_ERR_SHORT_PACKET;

    pdu.Header = header;
    pdu.HeaderLength = headerLength;
    pdu.Param = header + headerLength;
    pdu.Data = pdu.Param;
    pdu.Limit = frame.RecvBuffer + received;
    // Error class and error code, read as one word.
    uint16_t errorWord = 0;
    if (ack) ReadBigEndian16(header, available, kHeaderErrorClassPos, errorWord);

    // Lengths off the wire are used only when both blocks lie within the received bytes.
    uint16_t paramLength = 0;
    uint16_t dataLength = 0;
    if (!ReadBigEndian16(header, available, kHeaderParamLengthPos, paramLength) ||
        !ReadBigEndian16(header, available, kHeaderDataLengthPos, dataLength) ||
        !FitsBelow(pdu.Param, int64_t{paramLength} + dataLength, pdu.Limit)) {
        return errorWord != 0 ? int{errorWord} : int{CV_ERR_SHORT_PACKET};
    }
    pdu.ParamLength = paramLength;
    pdu.Data = pdu.Param + paramLength;
    pdu.DataLength = dataLength;
    return errorWord;
}

int TPlexaBase::ParseDataItem(TPlexaPdu& pdu) {
    if (pdu.Data == nullptr || pdu.DataLength < 1) return CV_ERR_SHORT_PACKET;
    const uint8_t returnCode = pdu.Data[0];
    // A whole item header with length 0 is a success without values (the
    // caller's "no data"); only a header cut short keeps its return code.
    if (returnCode != kItemSuccess || pdu.DataLength < kDataItemHeaderLength) return returnCode;

    uint16_t stated = 0;
    ReadBigEndian16(pdu.Data, pdu.DataLength, kDataItemLengthPos, stated);
    int32_t length = stated;
    switch (pdu.Data[1]) {
        case kDataSizeByte:
            length /= 8;
            break;  // stated in bits
        case kDataSizeBit:
        case kDataSizeOctet:
            break;
        default:
            return CV_ERR_UNKNOWN_DATA_SIZE;
    }
    if (length > pdu.DataLength - kDataItemHeaderLength) return CV_ERR_SHORT_PACKET;
    pdu.ItemData = pdu.Data + kDataItemHeaderLength;
    pdu.ItemDataLength = length;
    return CV_OK;
}

namespace {

// ReadArea and WriteArea send one item per request; a reply that counts other
// than one does not answer it, even if its first item would fit.
bool AnswersOneItem(const TPlexaPdu& pdu) {
    return pdu.ParamLength > kItemCountPos && pdu.Param[kItemCountPos] == 1;
}

}  // namespace

int TPlexaBase::CheckReadReply(TPlexaPdu& pdu) {
    if (pdu.Param == nullptr || pdu.ParamLength < 1) return CV_ERR_SHORT_PACKET;
    if (pdu.Param[0] != kFunctionReadVar) return CV_ERR_UNEXPECTED_FUNCTION;
    if (!AnswersOneItem(pdu)) return CV_ERR_SHORT_PACKET;
    return ParseDataItem(pdu);
}

int TPlexaBase::CheckWriteReply(TPlexaPdu& pdu) {
    if (pdu.Param == nullptr || pdu.ParamLength < 1) return CV_ERR_SHORT_PACKET;
    if (pdu.Param[0] != kFunctionWriteVar) return CV_ERR_UNEXPECTED_FUNCTION;
    if (!AnswersOneItem(pdu)) return CV_ERR_SHORT_PACKET;
    if (pdu.Data == nullptr || pdu.DataLength < 1) return CV_ERR_SHORT_PACKET;
    if (pdu.Data[0] == kItemSuccess) return CV_OK;
    return pdu.Data[0];  // the item's return code
}

int TPlexaBase::CheckUserDataReply(TPlexaPdu& pdu) {
    static constexpr int32_t kErrorParamLength = 12;  // userdata reply with an error word
    if (pdu.Param == nullptr || pdu.ParamLength < 1) return CV_ERR_SHORT_PACKET;
    if (pdu.Param[0] != kFunctionUserData) return CV_ERR_UNEXPECTED_FUNCTION;
    uint16_t errorWord = 0;
    if (pdu.ParamLength == kErrorParamLength &&
        ReadBigEndian16(pdu.Param, pdu.ParamLength, 10, errorWord) && errorWord != 0) {
        return errorWord;
    }
    return ParseDataItem(pdu);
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
    const int result = OnExchange(frame, request);
    if (result != CV_OK) return result;
    return MatchReply(frame, request) == TReplyMatch::Answer ? CV_OK : CV_ERR_SHORT_PACKET;
}

// ---- Time bound ----------------------------------------------------------------------

uint32_t TPlexaBase::AttemptsBudgetMs(uint32_t attemptMs) const {
    if (attemptMs == 0) return kNoDeadline;
    const uint64_t budget = uint64_t{attemptMs} * (std::max<int32_t>(Retries, 0) + 1u);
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

void TPlexaBase::Reconnect() {
    if (!AbortRequested.load() && OnConnect) OnConnect();
}

int TPlexaBase::RunRequestCycle(int initialResult, const TBuildRequest& build, TPlexaPdu& reply) {
    // A request that cannot be built is refused before any connection attempt.
    TPlexaPdu request;
    const int buildResult = build(request);
    if (buildResult != CV_OK) return buildResult;

    // Every attempt, reconnection included, shares one budget; a modem line
    // adds the time of the one dial that the request may make.
    const uint32_t attempts = AttemptsBudgetMs(AttemptTimeoutMs);
    const uint32_t budget = attempts == kNoDeadline
                                ? kNoDeadline
                                : static_cast<uint32_t>(std::min<uint64_t>(
                                      uint64_t{attempts} + DialAllowanceMs, kNoDeadline - 1));
    const TDeadlineScope deadline(*this, budget);
    const TOneDial oneDial(*this);
    int result = initialResult;
    for (int32_t attempt = 0; attempt <= Retries; ++attempt) {
        if (IsConnectedFlag.load() && !AbortRequested.load()) {
            // The frame is rebuilt each time: a reconnection reuses it.
            const int rebuilt = build(request);
            if (rebuilt != CV_OK) return rebuilt;
            if (OnExchange) result = ExchangeRequest(PlcFrame, request);
            if (result == CV_OK) break;
            // A reset connection is closed too (asked before the close, which
            // forgets the error), so that the next request reconnects.
            const bool lost = OnLinkLost && OnLinkLost();
            Disconnect(true);
            if (lost) break;
        }
        if (AbortRequested.load() || DeadlinePassed()) break;
        if (attempt < Retries) {
            Reconnect();
            platform::SleepMs(kAttemptPauseMs);
        }
    }
    if (result != CV_OK) return result;
    return ParseReply(PlcFrame, reply);
}

}  // namespace corvane
