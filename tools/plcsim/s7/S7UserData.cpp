#include "s7/S7UserData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "s7/S7Constants.h"

namespace corvane::plcsim {
namespace {

constexpr size_t kRequestParamSize = 8;
constexpr size_t kFollowUpParamSize = 12;  // the parameter block of a reply, sent back
constexpr uint8_t kLastDataUnit = 0x00;
constexpr uint8_t kMoreDataUnits = 0x01;
// What a reply PDU around one data item takes besides the item's values.
constexpr size_t kReplyOverhead = kJobHeaderSize + kFollowUpParamSize + kDataItemHeaderSize;
constexpr uint8_t kReplyParamRest = 0x08;  // bytes after the 4-byte head of a reply parameter block
constexpr uint8_t kBlockTypeDb = 'A';
constexpr uint8_t kBlockInfoPrefix = '0';
constexpr uint8_t kFileSystemActive = 'A';
constexpr uint8_t kFileSystemBoth = 'B';
constexpr size_t kBlockInfoRequestSize = 8;
constexpr uint8_t kCentury19 = 0x19;
constexpr uint8_t kCentury20 = 0x20;

// Offsets inside the 78-byte block info record.
constexpr size_t kInfoLengthAt = 2;
constexpr size_t kInfoMarkAt = 6;  // two bytes "pp"
constexpr size_t kFlagsAt = 9;
constexpr size_t kLanguageAt = 10;
constexpr size_t kSubBlockTypeAt = 11;
constexpr size_t kNumberAt = 12;
constexpr size_t kLoadLengthAt = 14;
constexpr size_t kCodeLengthAt = 40;
constexpr size_t kAuthorAt = 42;
constexpr size_t kNameAt = 58;
constexpr size_t kVersionAt = 66;
constexpr size_t kNameSize = 8;
constexpr uint8_t kLanguageDb = 0x05;
constexpr uint8_t kSubBlockDb = 0x0A;
constexpr uint32_t kLoadOverhead = 92;  // header and trailer a data block takes in load memory

// Bytes of the record's head that are the same in every answer: offset, value.
struct TFixedByte {
    size_t At;
    uint8_t Value;
};
constexpr TFixedByte kInfoFixedBytes[] = {{0, 0x01}, {4, 0x22}, {8, 0x01}};

const std::vector<uint8_t> kNoValues = {kRcObjectMissing, kDataNull, 0, 0};

// The values of the request's data item; empty when it carries none or they do not fit.
TByteView RequestValues(TByteView data) {
    uint8_t rc = 0;
    uint8_t ts = 0;
    uint16_t length = 0;
    size_t bytes = 0;
    if (!data.U8(0, rc) || rc != kRcSuccess || !data.U8(1, ts) || !data.U16(2, length) ||
        !DataItemByteCount(ts, length, bytes))
        return TByteView();
    return data.Sub(kDataItemHeaderSize, bytes);
}

struct TReplyUnit {
    uint8_t Sequence;
    uint8_t DataUnit;
    bool More;
};

std::vector<uint8_t> ReplyParam(uint8_t group, uint8_t sub, TReplyUnit unit, uint16_t error) {
    return {kUserDataHead0,
            kUserDataHead1,
            kUserDataHead2,
            kReplyParamRest,
            kUserDataMethodResponse,
            static_cast<uint8_t>(kUserDataTypeResponse | group),
            sub,
            unit.Sequence,
            unit.DataUnit,
            unit.More ? kMoreDataUnits : kLastDataUnit,
            static_cast<uint8_t>(error >> 8),
            static_cast<uint8_t>(error)};
}

// The list bytes one reply PDU of this size carries.
size_t ListRoom(uint16_t pduSize) {
    return pduSize > kReplyOverhead ? pduSize - kReplyOverhead : 0;
}

// A follow-up asking for the next part of a system status list: the reply's own
// parameter block (method "response", 12 bytes) with the transfer's sequence number.
bool IsSzlFollowUp(const uint8_t head[], size_t paramLength) {
    return head[4] == kUserDataMethodResponse && paramLength == kFollowUpParamSize &&
           head[3] == kReplyParamRest && (head[5] & 0x0F) == kGroupCpu && head[6] == kSubReadSzl;
}

std::vector<uint8_t> ValueItem(const std::vector<uint8_t>& values) {
    std::vector<uint8_t> data;
    AppendDataItem(data, kRcSuccess, kDataOctet, static_cast<uint16_t>(values.size()), values);
    return data;
}

void PutText(std::vector<uint8_t>& record, size_t at, const char* text) {
    const size_t length = std::min(std::strlen(text), kNameSize);
    std::memcpy(record.data() + at, text, length);
}

// Block number of a "0A00007A"-style request: '0', type, five digits, file system.
bool ParseBlockNumber(TByteView values, uint8_t& type, uint8_t& fileSystem, int& number) {
    uint8_t prefix = 0;
    if (values.Length() != kBlockInfoRequestSize || !values.U8(0, prefix) ||
        prefix != kBlockInfoPrefix)
        return false;
    values.U8(1, type);
    values.U8(7, fileSystem);
    number = 0;
    for (size_t i = 2; i < 7; ++i) {
        uint8_t digit = 0;
        values.U8(i, digit);
        if (digit < '0' || digit > '9') return false;
        number = number * 10 + (digit - '0');
    }
    return true;
}

}  // namespace

TS7UserData::TS7UserData(TPlcMemory& memory, const TCpuState& cpu) : Memory(memory), Szl(cpu) {}

bool TS7UserData::Respond(const TS7Request& request, uint16_t pduSize, std::vector<uint8_t>& reply,
                          TLoggedRequest& logged) {
    const TByteView p = request.Param;
    uint8_t head[kRequestParamSize] = {};
    if (p.Length() < kRequestParamSize) return false;
    for (size_t i = 0; i < kRequestParamSize; ++i) p.U8(i, head[i]);
    const bool followUp = IsSzlFollowUp(head, p.Length());
    if (head[0] != kUserDataHead0 || head[1] != kUserDataHead1 || head[2] != kUserDataHead2 ||
        (head[4] != kUserDataMethodRequest && !followUp) ||
        (head[5] & 0xF0) != kUserDataTypeRequest)
        return false;
    const uint8_t group = head[5] & 0x0F;
    const uint8_t sub = head[6];
    logged.Group = group;
    logged.Subfunction = sub;

    TAnswer answer{kUdErrNotSupported, {}};
    // A list read runs under the service's sequence numbers; other replies echo the request's.
    const bool szl = followUp || (group == kGroupCpu && sub == kSubReadSzl);
    const TByteView values = RequestValues(request.Data);
    if (followUp)
        answer = SzlAnswer(Szl.Continue(head[7], ListRoom(pduSize)));
    else if (group == kGroupCpu && sub == kSubReadSzl)
        answer = SzlAnswer(Szl.Read(values, ListRoom(pduSize)));
    else if (group == kGroupBlock && sub == kSubBlockInfo)
        answer = BlockInfo(values);
    else if (group == kGroupTime && sub == kSubReadClock)
        answer = ReadClock();
    else if (group == kGroupTime && sub == kSubSetClock)
        answer = SetClock(values);
    if (answer.Data.empty()) answer.Data = kNoValues;
    const TReplyUnit unit{szl ? answer.Sequence : head[7], answer.DataUnit, answer.More};
    reply = BuildUserDataPdu(request.Reference, ReplyParam(group, sub, unit, answer.Error),
                             answer.Data);
    return true;
}

TS7UserData::TAnswer TS7UserData::SzlAnswer(const TSzlService::TPart& part) {
    TAnswer answer{part.Error, {}};
    if (part.Error == 0) answer.Data = ValueItem(part.Bytes);
    answer.Sequence = part.Sequence;
    answer.DataUnit = part.DataUnit;
    answer.More = part.More;
    return answer;
}

TS7UserData::TAnswer TS7UserData::BlockInfo(TByteView values) const {
    uint8_t type = 0;
    uint8_t fileSystem = 0;
    int number = 0;
    if (!ParseBlockNumber(values, type, fileSystem, number)) return {kUdErrBlockNameSyntax, {}};
    // Only data blocks exist in this CPU.
    const bool searchable = fileSystem == kFileSystemActive || fileSystem == kFileSystemBoth;
    const int length = type == kBlockTypeDb && searchable ? Memory.DbLength(number) : -1;
    if (length < 0) return {kUdErrBlockMissing, {}};
    return {0, ValueItem(BlockInfoRecord(number, length))};
}

std::vector<uint8_t> TS7UserData::BlockInfoRecord(int number, int length) const {
    std::vector<uint8_t> record(kBlockInfoSize, 0);
    for (const TFixedByte& fixed : kInfoFixedBytes) record[fixed.At] = fixed.Value;
    SetU16(record, kInfoLengthAt, static_cast<uint16_t>(kBlockInfoSize - 4));
    record[kInfoMarkAt] = 'p';
    record[kInfoMarkAt + 1] = 'p';
    record[kFlagsAt] = 0x01;
    record[kLanguageAt] = kLanguageDb;
    record[kSubBlockTypeAt] = kSubBlockDb;
    SetU16(record, kNumberAt, static_cast<uint16_t>(number));
    const uint32_t loadLength = static_cast<uint32_t>(length) + kLoadOverhead;
    SetU16(record, kLoadLengthAt, static_cast<uint16_t>(loadLength >> 16));
    SetU16(record, kLoadLengthAt + 2, static_cast<uint16_t>(loadLength));
    SetU16(record, kCodeLengthAt, static_cast<uint16_t>(length));
    PutText(record, kAuthorAt, "SIM");
    char name[16];
    std::snprintf(name, sizeof name, "DB%d", number);
    PutText(record, kNameAt, name);
    record[kVersionAt] = 0x01;
    return record;
}

TS7UserData::TAnswer TS7UserData::ReadClock() const {
    const TPlcClock now = Memory.Clock();
    std::vector<uint8_t> values(kClockValueSize, 0);
    values[1] = now.Year >= 2000 ? kCentury20 : kCentury19;
    now.ToBcd(values.data() + 2);
    return {0, ValueItem(values)};
}

TS7UserData::TAnswer TS7UserData::SetClock(TByteView values) {
    TPlcClock value;
    if (values.Length() != kClockValueSize || !TPlcClock::FromBcd(values.Begin() + 2, value) ||
        !Memory.AdjustClock(value))
        return {kUdErrParamSyntax, {}};
    return {0, {}};  // confirmed with the item 0A 00 00 00, as a CPU does
}

}  // namespace corvane::plcsim
