// The system status list services of TPlexaBase: reading a list in all its
// parts, and the CPU's identity and operating mode taken from their lists.
#include <cstring>

#include "s7/PlexaBase.h"

namespace corvane {

namespace {

using TLockGuard = std::lock_guard<std::recursive_mutex>;

// Read SZL: userdata request, function group 4 (CPU functions), subfunction
// 1, sequence 0; its values are the list's id and index.
constexpr uint8_t kReadSzlParams[] = {0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00};
constexpr int32_t kReadSzlValueCount = 4;

// The request for a list's next part: the head of a reply with the sequence
// number of the part before, and no values.
constexpr uint8_t kNextPartParams[] = {0x00, 0x01, 0x12, 0x08, 0x12, 0x44,
                                       0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr int32_t kSequencePos = 7;  // in the reply's parameters and the next request's

// The reply's parameters tell whether the part is the last one.
constexpr int32_t kLastUnitPos = 9;
constexpr uint8_t kLastDataUnit = 0x00;

bool MorePartsFollow(const TPlexaPdu& reply) {
    return reply.ParamLength > kLastUnitPos && reply.Param[kLastUnitPos] != kLastDataUnit;
}

}  // namespace

int TPlexaBase::ReadSzl(uint16_t szlId, uint16_t szlIndex, TSzlList& list) {
    const uint8_t values[kReadSzlValueCount] = {
        static_cast<uint8_t>(szlId >> 8), static_cast<uint8_t>(szlId),
        static_cast<uint8_t>(szlIndex >> 8), static_cast<uint8_t>(szlIndex)};
    TLockGuard guard(Lock);
    // The parts of one list are one request to the caller: one bound for all.
    const TDeadlineScope bound(*this, RequestBudgetMs());
    TPlexaPdu reply;
    int result =
        UserDataRequest(reply, kReadSzlParams, sizeof(kReadSzlParams), values, kReadSzlValueCount);
    if (result == CV_OK) result = StartSzlList(reply.ItemData, reply.ItemDataLength, list);
    while (result == CV_OK && MorePartsFollow(reply)) {
        uint8_t next[sizeof(kNextPartParams)];
        std::memcpy(next, kNextPartParams, sizeof(next));
        next[kSequencePos] = reply.Param[kSequencePos];
        result = UserDataRequest(reply, next, sizeof(next), nullptr, 1);
        // A part that brings nothing yet promises more would never end.
        if (result == CV_OK && reply.ItemDataLength == 0 && MorePartsFollow(reply)) {
            result = CV_ERR_NO_DATA;
        }
        if (result == CV_OK) result = AppendSzlPart(reply.ItemData, reply.ItemDataLength, list);
    }
    if (result == CV_OK) result = CompleteSzlList(list);
    // Unlike the clock, a list read that found no connection says so with 1000.
    return result == kUserDataNoExchange ? CV_ERR_NO_EXCHANGE : result;
}

int TPlexaBase::ReadCpuIdentity(TCpuIdentity* identity) {
    if (identity == nullptr) return CV_ERR_BAD_RECORD;
    TLockGuard guard(Lock);
    TCpuIdentity read{};
    TSzlList list;
    int result = ReadSzl(kSzlModuleIdentification, 0, list);
    if (result == CV_OK) result = TakeModuleIdentification(list, read);
    if (result == CV_OK) result = ReadSzl(kSzlComponentIdentification, 0, list);
    if (result == CV_OK) result = TakeComponentIdentification(list, read);
    if (result == CV_OK) *identity = read;
    return result;
}

int TPlexaBase::ReadCpuMode(int32_t* mode) {
    if (mode == nullptr) return CV_ERR_BAD_RECORD;
    TLockGuard guard(Lock);
    TSzlList list;
    int32_t read = CV_CPU_MODE_UNKNOWN;
    int result = ReadSzl(kSzlOperatingMode, 0, list);
    if (result == CV_OK) result = TakeCpuMode(list, read);
    if (result == CV_OK) *mode = read;
    return result;
}

}  // namespace corvane
