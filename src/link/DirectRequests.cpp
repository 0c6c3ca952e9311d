// Immediate requests of a link: straight to the current driver, one request
// each, on the caller's thread.
#include <cstring>
#include <utility>

#include "corvane.h"
#include "link/PlexaExchange.h"
#include "s7/PlexaBase.h"
#include "s7/AreaAddress.h"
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
constexpr int32_t kWordBytes = 2;

}  // namespace

// An amount that cannot travel in one PDU, or an address that one variable
// item cannot carry, is refused before anything is sent. Amounts count bytes
// for every area (bits for the bit requests); timers, counters and the S7-200
// analog areas take whole two-byte elements only.
int32_t TPlexaExchange::CheckRequest(const TPlexaBase& driver, const TAreaRequest& request) const {
    if (request.Amount <= 0) return CV_ERR_PDU_SIZE;
    if (!request.Bits && request.Amount % AreaElementBytes(request.Area) != 0) {
        return CV_ERR_PDU_SIZE;
    }
    const int32_t misplaced = CheckAreaAddress(request.Area, request.DbNumber, request.Start,
                                               request.Amount, request.Bits);
    if (misplaced != 0) return misplaced;
    const int32_t granted = driver.PlcFrame.MaxPduSize;
    const int32_t pduSize = granted > 0 ? granted : kDefaultPduSize;
    const int64_t bytes = request.Amount;
    const int64_t overhead =
        request.IsWrite ? kWriteRequestOverhead + bytes % 2 : kReadReplyOverhead;
    return bytes + overhead <= pduSize ? 0 : CV_ERR_PDU_SIZE;
}

// Waiting for the link's attempt under way and then making one of its own
// would take a request up to twice its time. After an attempt that failed the
// request has no time left for a connection: it ends at once, as a request that
// found none does (its own result code, nothing sent). After one that connected,
// or when none was under way, it goes on as usual.
template <typename TCall>
int32_t TPlexaExchange::SharingAttempt(const TCall& call) {
    const TConnectAttempt::TShare share = Attempt.Await();
    if (share.Outcome() == TConnectAttempt::TOutcome::None) return call();
    TPlexaBase& driver = CurrentDriver();
    std::lock_guard<std::recursive_mutex> busy(driver.Lock);
    // Asked again under the lock: the attempt records its outcome before it
    // lets the driver go, and nobody connects the driver while it is held.
    if (share.Outcome() != TConnectAttempt::TOutcome::Failed || driver.Connected()) return call();
    const TPlexaBase::TDeadlineScope noTimeLeft(driver, 0);
    return call();
}

// A request may reconnect the driver or drop its connection. The exchange
// thread, asleep while it has nothing due, then looks at the link again.
template <typename TCall>
int32_t TPlexaExchange::NoticingConnection(const TCall& call) {
    TPlexaBase& driver = CurrentDriver();
    const bool wasConnected = driver.Connected();
    const int32_t result = SharingAttempt(call);
    if (driver.Connected() != wasConnected) SignalWork();
    // A request that found no connection without learning why (it took a
    // failed attempt's outcome, or the clock's -1) leaves the cause known.
    TFailureCause cause = driver.Causes.Take();
    const bool nothingNew = (result == CV_ERR_NO_EXCHANGE || result == CV_BAD_LINK) &&
                            cause.Cause == CV_CAUSE_NONE;
    if (result != CV_OK && !nothingNew) Failures.Record(result, std::move(cause), ItemTimeoutMs.load());
    return result;
}

// The request is checked under the driver's lock, against the PDU size that a
// reconnection on another thread may be storing, and sent under the same lock.
template <typename TRequest>
int32_t TPlexaExchange::CheckedRequest(const TAreaRequest& checked, const void* values,
                                       const TRequest& request) {
    return NoticingConnection([&]() -> int32_t {
        TPlexaBase& driver = CurrentDriver();
        std::lock_guard<std::recursive_mutex> busy(driver.Lock);
        const int32_t refused = CheckRequest(driver, checked);
        if (refused != 0) return refused;
        if (checked.IsWrite && values == nullptr) return CV_ERR_PDU_SIZE;
        return request(driver);
    });
}

int32_t TPlexaExchange::ReadBytes(int32_t area, int32_t dbNumber, int32_t start, int32_t amount,
                                  void* buffer) {
    const TAreaRequest checked{area, dbNumber, start, amount, false, false};
    return CheckedRequest(checked, buffer, [&](TPlexaBase& driver) {
        // The service counts elements on the two-byte areas.
        return driver.ReadArea(area, dbNumber, start, amount / AreaElementBytes(area), buffer);
    });
}

int32_t TPlexaExchange::ReadBits(int32_t area, int32_t dbNumber, int32_t start, int32_t amount,
                                 void* buffer) {
    const TAreaRequest checked{area, dbNumber, start, amount, false, true};
    return CheckedRequest(checked, buffer, [&](TPlexaBase& driver) {
        return driver.ReadAreaBits(area, dbNumber, start, amount, buffer);
    });
}

int32_t TPlexaExchange::WriteBytes(int32_t area, int32_t dbNumber, int32_t start, int32_t amount,
                                   const void* buffer) {
    const TAreaRequest checked{area, dbNumber, start, amount, true, false};
    return CheckedRequest(checked, buffer, [&](TPlexaBase& driver) {
        return driver.WriteArea(area, dbNumber, start, amount, buffer);
    });
}

int32_t TPlexaExchange::WriteBits(int32_t area, int32_t dbNumber, int32_t start, int32_t amount,
                                  const void* buffer) {
    const TAreaRequest checked{area, dbNumber, start, amount, true, true};
    return CheckedRequest(checked, buffer, [&](TPlexaBase& driver) {
        return driver.WriteAreaBits(area, dbNumber, start, amount, buffer);
    });
}

int32_t TPlexaExchange::WriteWordMask(int32_t area, int32_t dbNumber, int32_t start,
                                      int32_t operation, uint16_t mask) {
    const int32_t misplaced = CheckAreaAddress(area, dbNumber, start, kWordBytes, false);
    if (misplaced != 0) return misplaced;
    return NoticingConnection(
        [&] { return CurrentDriver().ModifyWord(area, dbNumber, start, operation, mask); });
}

int32_t TPlexaExchange::ReadDBLength(int16_t* length, int32_t dbNumber) {
    uint8_t record[kBlockInfoSize] = {};
    const int32_t result =
        NoticingConnection([&] { return CurrentDriver().ReadBlockInfo('A', record, dbNumber); });
    if (result == 0 && length != nullptr) {
        uint16_t word;
        std::memcpy(&word, record + kBlockInfoLengthPos, sizeof word);  // host order already
        *length = static_cast<int16_t>(word);
    }
    return result;
}

int32_t TPlexaExchange::ReadPLCTime(TSystemTime* dateTime) {
    if (dateTime == nullptr) return CV_ERR_BAD_RECORD;
    return NoticingConnection([&] { return CurrentDriver().ReadClock(dateTime); });
}

int32_t TPlexaExchange::WritePLCTime(const TSystemTime* dateTime) {
    if (dateTime == nullptr) return CV_ERR_BAD_RECORD;
    return NoticingConnection([&] { return CurrentDriver().WriteClock(dateTime); });
}

int32_t TPlexaExchange::ReadCpuIdentity(TCpuIdentity* identity) {
    if (identity == nullptr) return CV_ERR_BAD_RECORD;
    return NoticingConnection([&] { return CurrentDriver().ReadCpuIdentity(identity); });
}

int32_t TPlexaExchange::ReadCpuMode(int32_t* mode) {
    if (mode == nullptr) return CV_ERR_BAD_RECORD;
    return NoticingConnection([&] { return CurrentDriver().ReadCpuMode(mode); });
}

}  // namespace corvane
