// The S7 services of TPlexaBase: setup communication, area reads and writes,
// the masked word write, block information and the PLC clock.
#include <cstring>

#include "s7/AreaAddress.h"
#include "s7/PduBudget.h"
#include "s7/PlexaBase.h"

namespace corvane {

namespace {

using TLockGuard = std::lock_guard<std::recursive_mutex>;

// Setup communication: function, reserved, max AmQ calling 1, max AmQ called 1, PDU size 960.
constexpr uint8_t kSetupParams[] = {
    kFunctionSetupCommunication, 0x00, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0};
constexpr int32_t kGrantedPduSizePos = 6;  // in the setup communication reply parameters

// Userdata heads: request method, function group and subfunction, sequence 0.
constexpr uint8_t kBlockInfoParams[] = {0x00, 0x01, 0x12, 0x04, 0x11, 0x43, 0x03, 0x00};
constexpr uint8_t kReadClockParams[] = {0x00, 0x01, 0x12, 0x04, 0x11, 0x47, 0x01, 0x00};
constexpr uint8_t kWriteClockParams[] = {0x00, 0x01, 0x12, 0x04, 0x11, 0x47, 0x02, 0x00};

constexpr uint8_t kUserDataItemHeader[] = {kItemSuccess, kDataSizeOctet, 0x00, 0x00};
constexpr uint8_t kUserDataNoValues[] = {kItemNoValues, 0x00, 0x00, 0x00};

// Block info values: '0', block type, five digits of the number, file system 'A'.
constexpr int32_t kBlockInfoValueCount = 8;
constexpr int32_t kBlockNumberDigits = 5;
constexpr char kActiveFileSystem = 'A';

// Clock: a reserved byte and the century before the 8-byte date and time.
constexpr int32_t kClockValueCount = 10;
constexpr int32_t kPlcTimeSize = 8;
constexpr int32_t kPlcTimePos = 2;
constexpr uint8_t kClockReserved = 0x00;
constexpr uint8_t kClockCentury = 0x19;

constexpr int32_t kMaxItemCount = 0xFFFF;  // the item's 16-bit length field
constexpr int32_t kWordBytes = 2;

// Copies the read values unless fewer came than were asked for; never more.
int TakeReadValues(const TPlexaPdu& reply, int64_t requested, void* buffer) {
    if (reply.ItemDataLength == 0 || reply.ItemDataLength < requested) return CV_ERR_NO_DATA;
    if (buffer != nullptr && requested > 0) {
        std::memcpy(buffer, reply.ItemData, static_cast<size_t>(requested));
    }
    return CV_OK;
}

}  // namespace

// ---- Setup communication ----------------------------------------------------------

int TPlexaBase::SetupCommunication(TPlexaFrame& frame, TPlexaPdu& reply) {
    TLockGuard guard(Lock);
    TPlexaPdu request;
    int result = AttachRequest(request, frame.SendBuffer, SendPduOffset);
    if (result == CV_OK) result = InitPdu(request, kPduTypeJob);
    if (result == CV_OK) result = SetPduParams(request, kSetupParams, sizeof(kSetupParams));
    if (result != CV_OK) return result;

    if (!Transport().Exchange) return -1;
    LastGrantedPduSize.store(0);  // until this connection's own size is known
    result = ExchangeRequest(frame, request);
    if (result == CV_OK) result = ParseReply(frame, RecvPduOffset, reply);
    if (result == CV_OK) {
        if (reply.ParamLength < kGrantedPduSizePos + kWordBytes) return CV_ERR_SHORT_PACKET;
        frame.MaxPduSize = Utils.GetWord(kGrantedPduSizePos, reply.Param);
        LastGrantedPduSize.store(frame.MaxPduSize);
    }
    return result;
}

// ---- Area services ------------------------------------------------------------------

int TPlexaBase::ReadArea(int32_t area, int32_t dbNumber, int32_t start, int32_t count,
                         void* buffer) {
    return ReadAreaCycle(area, dbNumber, start, count, buffer, false);
}

int TPlexaBase::ReadAreaBits(int32_t area, int32_t dbNumber, int32_t start, int32_t count,
                             void* buffer) {
    return ReadAreaCycle(area, dbNumber, start, count, buffer, true);
}

int TPlexaBase::WriteArea(int32_t area, int32_t dbNumber, int32_t start, int32_t count,
                          const void* values) {
    return WriteAreaCycle(area, dbNumber, start, count, values, false);
}

int TPlexaBase::WriteAreaBits(int32_t area, int32_t dbNumber, int32_t start, int32_t count,
                              const void* values) {
    return WriteAreaCycle(area, dbNumber, start, count, values, true);
}

int TPlexaBase::ReadAreaCycle(int32_t area, int32_t dbNumber, int32_t start, int32_t count,
                              void* buffer, bool bitAccess) {
    if (count < 0 || count > kMaxItemCount) return CV_ERR_PDU_SIZE;
    TLockGuard guard(Lock);
    const int32_t areaCode = AreaCode(Settings().CpuType, area);
    TPlexaPdu reply;
    int result = RunRequestCycle(
        CV_ERR_NO_EXCHANGE,
        [&](TPlexaPdu& pdu) {
            const int prepared = PrepareReadRequest(PlcFrame, SendPduOffset, pdu);
            if (prepared != CV_OK) return prepared;
            return AddReadItem(pdu, areaCode, bitAccess, start, count, dbNumber);
        },
        reply);
    if (result == CV_OK) result = CheckReadReply(reply);
    if (result == CV_OK) {
        result = TakeReadValues(reply, ReadValueBytes(areaCode, bitAccess, count), buffer);
    }
    return result;
}

int TPlexaBase::WriteAreaCycle(int32_t area, int32_t dbNumber, int32_t start, int32_t count,
                               const void* values, bool bitAccess) {
    if (count < 0 || count > kMaxItemCount || (count > 0 && values == nullptr)) {
        return CV_ERR_PDU_SIZE;
    }
    TLockGuard guard(Lock);
    const int32_t areaCode = AreaCode(Settings().CpuType, area);
    const auto* bytes = static_cast<const uint8_t*>(values);
    TPlexaPdu reply;
    int result = RunRequestCycle(
        CV_ERR_NO_EXCHANGE,
        [&](TPlexaPdu& pdu) {
            const int prepared = PrepareWriteRequest(PlcFrame, SendPduOffset, pdu);
            if (prepared != CV_OK) return prepared;
            return AddWriteItem(pdu, areaCode, bitAccess, bytes, count, start, dbNumber);
        },
        reply);
    if (result == CV_OK) result = CheckWriteReply(reply);
    return result;
}

int TPlexaBase::ModifyWord(int32_t area, int32_t dbNumber, int32_t start, int32_t operation,
                           uint16_t mask) {
    // One lock from the read to the write: no other request comes between.
    TLockGuard guard(Lock);
    uint8_t word[kWordBytes] = {};
    // A read counts elements on the two-byte areas: one of them is the word.
    const int result = ReadArea(area, dbNumber, start, kWordBytes / AreaElementBytes(area), word);
    if (result != CV_OK) return result;

    uint16_t value = Utils.GetWord(0, word);
    if (operation == CV_MASK_AND) {
        value = static_cast<uint16_t>(value & mask);
    } else if (operation == CV_MASK_OR) {
        value = static_cast<uint16_t>(value | mask);
    }
    Utils.SetWord(value, 0, word);
    return WriteArea(area, dbNumber, start, kWordBytes, word);
}

// ---- Userdata services ----------------------------------------------------------------

int TPlexaBase::UserDataRequest(TPlexaPdu& reply, const uint8_t* params, int32_t paramLength,
                                const uint8_t* values, int32_t valueCount) {
    auto build = [&](TPlexaPdu& pdu) {
        int result = AttachRequest(pdu, PlcFrame.SendBuffer, SendPduOffset);
        if (result == CV_OK) result = InitPdu(pdu, kPduTypeUserData);
        if (result == CV_OK) result = SetPduParams(pdu, params, paramLength);
        if (result != CV_OK) return result;
        if (values != nullptr) {
            if (pdu.DataLength == 0) {
                result = AppendData(pdu, kUserDataItemHeader, sizeof(kUserDataItemHeader));
            }
            if (result == CV_OK) result = AppendItemValues(pdu, values, valueCount);
        } else if (valueCount != 0) {
            result = AppendData(pdu, kUserDataNoValues, sizeof(kUserDataNoValues));
        }
        return result;
    };
    int result = RunRequestCycle(kUserDataNoExchange, build, reply);
    if (result == CV_OK) result = CheckUserDataReply(reply);
    return result;
}

int TPlexaBase::ReadBlockInfo(char blockType, uint8_t* record, int32_t blockNumber) {
    // The number travels as exactly five decimal digits.
    if (blockNumber < 0 || blockNumber > kMaxBlockNumber) return CV_ERR_BAD_RECORD;
    uint8_t values[kBlockInfoValueCount] = {'0', static_cast<uint8_t>(blockType)};
    for (int32_t i = kBlockNumberDigits, rest = blockNumber; i >= 1; --i, rest /= 10) {
        values[1 + i] = static_cast<uint8_t>('0' + rest % 10);
    }
    values[kBlockInfoValueCount - 1] = kActiveFileSystem;

    TLockGuard guard(Lock);
    TPlexaPdu reply;
    int result = UserDataRequest(reply, kBlockInfoParams, sizeof(kBlockInfoParams), values,
                                 kBlockInfoValueCount);
    if (result != CV_OK) return result;
    if (record == nullptr || reply.ItemDataLength != kBlockInfoSize) return CV_ERR_BAD_RECORD;

    std::memcpy(record, reply.ItemData, kBlockInfoSize);
    for (const int32_t pos : {kBlockInfoNumberPos, kBlockInfoLengthPos}) {
        const uint16_t word = Utils.GetWord(pos, record);
        std::memcpy(record + pos, &word, sizeof(word));
    }
    return CV_OK;
}

int TPlexaBase::ReadClock(TSystemTime* dateTime) {
    // Nowhere to put the time: refused before anything is sent.
    if (dateTime == nullptr) return CV_ERR_BAD_RECORD;
    TLockGuard guard(Lock);
    TPlexaPdu reply;
    // No values, but an empty data item (valueCount 1).
    int result = UserDataRequest(reply, kReadClockParams, sizeof(kReadClockParams), nullptr, 1);
    if (result != CV_OK) return result;
    if (reply.ItemDataLength == 0) return CV_ERR_NO_DATA;
    if (reply.ItemDataLength != kClockValueCount) return CV_ERR_BAD_RECORD;
    Utils.PLCTimeToSystemTime(dateTime, reply.ItemData + kPlcTimePos, kPlcTimeSize);
    return CV_OK;
}

int TPlexaBase::WriteClock(const TSystemTime* dateTime) {
    // A record the PLC clock cannot take (none, or a year it cannot hold) is
    // refused rather than sent with a made-up year.
    uint8_t values[kClockValueCount] = {kClockReserved, kClockCentury};
    if (!Utils.SystemTimeToPLCTime(dateTime, values + kPlcTimePos, kPlcTimeSize)) {
        return CV_ERR_BAD_RECORD;
    }
    TLockGuard guard(Lock);
    TPlexaPdu reply;
    const int result = UserDataRequest(reply, kWriteClockParams, sizeof(kWriteClockParams), values,
                                       kClockValueCount);
    // The PLC confirms a set clock with the item return code "item not available".
    return result == CV_ITEM_NOT_AVAILABLE ? CV_OK : result;
}

}  // namespace corvane
