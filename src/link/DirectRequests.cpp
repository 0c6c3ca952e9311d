// Immediate requests of a link: straight to the current driver, one request
// each, on the caller's thread.
#include <cstring>

#include "link/PlexaExchange.h"
#include "s7/ErrorText.h"
#include "s7/PlexaFrame.h"

namespace corvane {

namespace {

// Bytes around the values of a read reply (ack-data header, parameters, item
// header) and of a write request (job header, parameters with one item, item
// header; an odd number of values adds a fill byte).
constexpr int32_t kReadReplyOverhead = kAckHeaderLength + 2 + kDataItemHeaderLength;
constexpr int32_t kWriteRequestOverhead =
    kJobHeaderLength + 2 + kVarItemLength + kDataItemHeaderLength;
constexpr int32_t kDefaultPduSize = 240;

}  // namespace

int32_t AreaElementBytes(int32_t area) {
    const bool words = area == kAreaIndexCounters || area == kAreaIndexTimers ||
                       IsTimerOrCounterArea(area) || IsAnalogArea200(area);
    return words ? 2 : 1;
}

// An amount that cannot travel in one PDU is refused before anything is sent.
int32_t TPlexaExchange::CheckAmount(const TPlexaBase& driver, int32_t area, int32_t amount,
                                    bool isWrite, bool bits) const {
    if (amount <= 0) return kErrPduSize;
    const int32_t granted = driver.PlcFrame.MaxPduSize;
    const int32_t pduSize = granted > 0 ? granted : kDefaultPduSize;
    const int64_t bytes = static_cast<int64_t>(amount) * (bits ? 1 : AreaElementBytes(area));
    const int64_t overhead = isWrite ? kWriteRequestOverhead + bytes % 2 : kReadReplyOverhead;
    return bytes + overhead <= pduSize ? 0 : kErrPduSize;
}

// The amount is checked under the driver's lock, against the PDU size that a
// reconnection on another thread may be storing, and the request follows under
// the same lock.
template <typename TRequest>
int32_t TPlexaExchange::CheckedRequest(int32_t area, int32_t amount, bool isWrite, bool bits,
                                       const void* values, const TRequest& request) {
    TPlexaBase& driver = CurrentDriver();
    std::lock_guard<std::recursive_mutex> busy(driver.Lock);
    const int32_t refused = CheckAmount(driver, area, amount, isWrite, bits);
    if (refused != 0) return refused;
    if (isWrite && values == nullptr) return kErrPduSize;
    return request(driver);
}

int32_t TPlexaExchange::ReadBytes(int32_t area, int32_t dbNumber, int32_t start, int32_t amount,
                                  void* buffer) {
    return CheckedRequest(area, amount, false, false, buffer, [&](TPlexaBase& driver) {
        return driver.ReadArea(area, dbNumber, start, amount, buffer);
    });
}

int32_t TPlexaExchange::ReadBits(int32_t area, int32_t dbNumber, int32_t start, int32_t amount,
                                 void* buffer) {
    return CheckedRequest(area, amount, false, true, buffer, [&](TPlexaBase& driver) {
        return driver.ReadAreaBits(area, dbNumber, start, amount, buffer);
    });
}

int32_t TPlexaExchange::WriteBytes(int32_t area, int32_t dbNumber, int32_t start, int32_t amount,
                                   const void* buffer) {
    return CheckedRequest(area, amount, true, false, buffer, [&](TPlexaBase& driver) {
        return driver.WriteArea(area, dbNumber, start, amount, buffer);
    });
}

int32_t TPlexaExchange::WriteBits(int32_t area, int32_t dbNumber, int32_t start, int32_t amount,
                                  const void* buffer) {
    return CheckedRequest(area, amount, true, true, buffer, [&](TPlexaBase& driver) {
        return driver.WriteAreaBits(area, dbNumber, start, amount, buffer);
    });
}

int32_t TPlexaExchange::WriteWordMask(int32_t area, int32_t dbNumber, int32_t start,
                                      int32_t operation, uint16_t mask) {
    return CurrentDriver().ModifyWord(area, dbNumber, start, operation, mask);
}

int32_t TPlexaExchange::ReadDBLength(int16_t* length, int32_t dbNumber) {
    uint8_t record[kBlockInfoSize] = {};
    const int32_t result = CurrentDriver().ReadBlockInfo('A', record, dbNumber);
    if (result == 0 && length != nullptr) {
        uint16_t word;
        std::memcpy(&word, record + kBlockInfoLengthPos, sizeof word);  // host order already
        *length = static_cast<int16_t>(word);
    }
    return result;
}

int32_t TPlexaExchange::ReadPLCTime(TSystemTime* dateTime) {
    if (dateTime == nullptr) return kErrBadRecord;
    return CurrentDriver().ReadClock(dateTime);
}

int32_t TPlexaExchange::WritePLCTime(const TSystemTime* dateTime) {
    if (dateTime == nullptr) return kErrBadRecord;
    return CurrentDriver().WriteClock(dateTime);
}

}  // namespace corvane
