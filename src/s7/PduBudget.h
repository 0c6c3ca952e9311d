#pragma once

#include <cstdint>

#include "s7/PlexaFrame.h"

namespace corvane {

// What a read-variable or write-variable request and its reply cost in bytes
// of the negotiated PDU, so that callers pack as many items as one PDU holds.

constexpr int32_t kVarParamHead = 2;  // function and item count
constexpr int32_t kReadRequestBase = kJobHeaderLength + kVarParamHead;
constexpr int32_t kReadReplyBase = kAckHeaderLength + kVarParamHead;
constexpr int32_t kWriteRequestBase = kJobHeaderLength + kVarParamHead;
constexpr int32_t kWriteReplyBase = kAckHeaderLength + kVarParamHead;
constexpr int32_t kWriteReplyPerItem = 1;     // one return code
constexpr int32_t kMaxItemsPerRequest = 255;  // the item count is one byte
// The items a read-variable or write-variable request carries at most, though
// the PDU may hold more: S7 CPUs take 20, and refuse a request of more whole.
constexpr int32_t kPlcItemsPerRequest = 20;

// A read reply item: header and values; a fill byte follows odd values
// unless the item is the last of the reply.
inline int32_t ReadReplyItemBytes(int32_t valueBytes) {
    return kDataItemHeaderLength + valueBytes;
}

// A write request item: the variable item, the data item header, the values
// and a fill byte after odd values.
inline int32_t WriteRequestItemBytes(int32_t valueBytes) {
    return kVarItemLength + kDataItemHeaderLength + valueBytes + valueBytes % 2;
}

// The value bytes a read item asks for: one per bit or byte, two per timer,
// counter or S7-200 analog word.
inline int64_t ReadValueBytes(int32_t areaCode, bool bitAccess, int32_t count) {
    const bool wordElements = IsTimerOrCounterArea(areaCode) || IsAnalogArea200(areaCode);
    return !bitAccess && wordElements ? int64_t{count} * 2 : int64_t{count};
}

}  // namespace corvane
