// Read-variable and write-variable requests that carry several items, each
// item answered by its own return code.
#include <algorithm>
#include <cstring>
#include <vector>

#include "s7/PduBudget.h"
#include "s7/PlexaBase.h"
#include "util/BigEndian.h"

namespace corvane {

namespace {

using TLockGuard = std::lock_guard<std::recursive_mutex>;

constexpr int32_t kItemCountPos = 1;          // in a read/write parameter block
constexpr int32_t kMaxElementCount = 0xFFFF;  // the item's 16-bit length field
constexpr int32_t kDataItemLengthPos = 2;

// Where one item's answer lies in a read reply's data block.
struct TItemAnswer {
    int32_t Result = 0;
    int32_t ValueAt = 0;  // offset of the values in the data block
    int32_t ValueBytes = 0;
};

bool ItemsAreUsable(const TAreaItem* items, int32_t count, bool writing) {
    if (items == nullptr || count < 1 || count > kMaxItemsPerRequest) return false;
    for (int32_t i = 0; i < count; ++i) {
        const TAreaItem& item = items[i];
        if (item.Count < 0 || item.Count > kMaxElementCount) return false;
        if (writing && item.Count > 0 && item.Values == nullptr) return false;
    }
    return true;
}

void SetEveryResult(TAreaItem* items, int32_t count, int32_t result) {
    if (items == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        items[i].Result = result;
        items[i].Answered = false;
    }
}

// The reply names the request's function and answers as many items as it
// asked, or (answered lower than count) only the first ones.
int CheckItemsReply(const TPlexaPdu& reply, uint8_t function, int32_t count, int32_t& answered) {
    answered = 0;
    if (reply.Param == nullptr || reply.ParamLength <= kItemCountPos) return CV_ERR_SHORT_PACKET;
    if (reply.Param[0] != function) return CV_ERR_UNEXPECTED_FUNCTION;
    const int32_t stated = reply.Param[kItemCountPos];
    if (stated < 1 || stated > count) return CV_ERR_SHORT_PACKET;
    answered = stated;
    return CV_OK;
}

// The items after the answered ones keep the request's code and stay unanswered.
int FinishPartly(TAreaItem* items, int32_t answered, int32_t count) {
    for (int32_t i = 0; i < count; ++i) items[i].Answered = i < answered;
    if (answered == count) return CV_OK;
    SetEveryResult(items + answered, count - answered, CV_ERR_SHORT_PACKET);
    return CV_ERR_SHORT_PACKET;
}

// Value bytes that a data item header states, or -1 for an unknown unit.
int32_t StatedValueBytes(const uint8_t* header) {
    uint16_t stated = 0;
    ReadBigEndian16(header, kDataItemHeaderLength, kDataItemLengthPos, stated);
    switch (header[1]) {
        case kDataSizeByte:
            return stated / 8;  // stated in bits
        case kDataSizeBit:
        case kDataSizeOctet:
            return stated;
        default:
            return -1;
    }
}

// Finds every item's answer in the data block. CV_ERR_SHORT_PACKET when the
// block does not hold one for every item; an item of an unknown unit hides
// the ones after it, which get CV_ERR_UNKNOWN_DATA_SIZE as well.
int LocateAnswers(const TPlexaPdu& reply, int32_t count, std::vector<TItemAnswer>& answers) {
    answers.assign(static_cast<size_t>(count), TItemAnswer{});
    const int32_t length = reply.Data == nullptr ? 0 : reply.DataLength;
    int32_t pos = 0;
    for (int32_t i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        TItemAnswer& answer = answers[static_cast<size_t>(i)];
        if (pos >= length) return CV_ERR_SHORT_PACKET;
        const uint8_t returnCode = reply.Data[pos];
        if (returnCode != kItemSuccess) {
            // A refused item is a bare header; the last may be cut to its code.
            if (!last && length - pos < kDataItemHeaderLength) return CV_ERR_SHORT_PACKET;
            answer.Result = returnCode;
            pos += kDataItemHeaderLength;
            continue;
        }
        if (length - pos < kDataItemHeaderLength) return CV_ERR_SHORT_PACKET;
        const int32_t values = StatedValueBytes(reply.Data + pos);
        if (values < 0) {
            for (int32_t k = i; k < count; ++k) answers[k].Result = CV_ERR_UNKNOWN_DATA_SIZE;
            return CV_OK;
        }
        answer.ValueAt = pos + kDataItemHeaderLength;
        answer.ValueBytes = values;
        if (values > length - answer.ValueAt) return CV_ERR_SHORT_PACKET;
        pos = answer.ValueAt + values + (!last && values % 2 != 0 ? 1 : 0);
    }
    return CV_OK;
}

// Copies each item's values, unless fewer came than it asked for; never more.
void TakeItemValues(const TPlexaPdu& reply, const std::vector<TItemAnswer>& answers,
                    TAreaItem* items, const std::vector<int64_t>& wanted) {
    for (size_t i = 0; i < answers.size(); ++i) {
        TAreaItem& item = items[i];
        const TItemAnswer& answer = answers[i];
        item.Result = answer.Result;
        if (answer.Result != CV_OK) continue;
        if (answer.ValueBytes == 0 || answer.ValueBytes < wanted[i]) {
            item.Result = CV_ERR_NO_DATA;
            continue;
        }
        if (item.Buffer != nullptr && wanted[i] > 0) {
            std::memcpy(item.Buffer, reply.Data + answer.ValueAt, static_cast<size_t>(wanted[i]));
        }
    }
}

}  // namespace

int32_t TPlexaBase::NegotiatedPduSize() {
    TLockGuard guard(Lock);
    return PlcFrame.MaxPduSize;
}

int TPlexaBase::ReadAreaItems(TAreaItem* items, int32_t count, bool* replied) {
    if (replied != nullptr) *replied = false;
    if (!ItemsAreUsable(items, count, false)) {
        SetEveryResult(items, count > 0 ? count : 0, CV_ERR_PDU_SIZE);
        return CV_ERR_PDU_SIZE;
    }
    TLockGuard guard(Lock);
    std::vector<int64_t> wanted(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        wanted[i] = ReadValueBytes(AreaCode(Settings().CpuType, items[i].Area), items[i].Bits, items[i].Count);
    }
    TPlexaPdu reply;
    int result = RunRequestCycle(
        CV_ERR_NO_EXCHANGE,
        [&](TPlexaPdu& pdu) {
            int built = PrepareReadRequest(PlcFrame, SendPduOffset, pdu);
            for (int32_t i = 0; i < count && built == CV_OK; ++i) {
                const TAreaItem& item = items[i];
                built = AddReadItem(pdu, AreaCode(Settings().CpuType, item.Area), item.Bits, item.Start,
                                    item.Count, item.DbNumber);
            }
            return built;
        },
        reply);
    if (replied != nullptr) *replied = reply.Header != nullptr;
    std::vector<TItemAnswer> answers;
    int32_t answered = 0;
    if (result == CV_OK) result = CheckItemsReply(reply, kFunctionReadVar, count, answered);
    if (result == CV_OK) result = LocateAnswers(reply, answered, answers);
    if (result != CV_OK) {
        SetEveryResult(items, count, result);
        return result;
    }
    TakeItemValues(reply, answers, items, wanted);
    return FinishPartly(items, answered, count);
}

int TPlexaBase::WriteAreaItems(TAreaItem* items, int32_t count, bool* replied) {
    if (replied != nullptr) *replied = false;
    if (!ItemsAreUsable(items, count, true)) {
        SetEveryResult(items, count > 0 ? count : 0, CV_ERR_PDU_SIZE);
        return CV_ERR_PDU_SIZE;
    }
    TLockGuard guard(Lock);
    TPlexaPdu reply;
    int result = RunRequestCycle(
        CV_ERR_NO_EXCHANGE,
        [&](TPlexaPdu& pdu) {
            int built = PrepareWriteRequest(PlcFrame, SendPduOffset, pdu);
            for (int32_t i = 0; i < count && built == CV_OK; ++i) {
                const TAreaItem& item = items[i];
                built = AddWriteItem(pdu, AreaCode(Settings().CpuType, item.Area), item.Bits,
                                     static_cast<const uint8_t*>(item.Values), item.Count,
                                     item.Start, item.DbNumber);
            }
            return built;
        },
        reply);
    if (replied != nullptr) *replied = reply.Header != nullptr;
    int32_t answered = 0;
    if (result == CV_OK) result = CheckItemsReply(reply, kFunctionWriteVar, count, answered);
    // One return code per answered item.
    if (result == CV_OK && (reply.Data == nullptr || reply.DataLength < answered)) {
        result = CV_ERR_SHORT_PACKET;
    }
    if (result != CV_OK) {
        SetEveryResult(items, count, result);
        return result;
    }
    for (int32_t i = 0; i < answered; ++i) {
        const uint8_t code = reply.Data[i];
        items[i].Result = code == kItemSuccess ? int32_t{CV_OK} : int32_t{code};
    }
    return FinishPartly(items, answered, count);
}

}  // namespace corvane
