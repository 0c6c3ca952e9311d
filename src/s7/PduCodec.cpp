/*
 * Builds S7 job PDUs in a frame's send buffer and reads ack PDUs from its receive buffer, through
 * a TPlexaPdu that points at the header, parameter, data and item values and is bounded by Limit.
 * A request goes AttachRequest, InitPdu, SetPduParams (the Prepare functions do all three), then
 * one AddReadItem or AddWriteItem per item, and each step restates the header's block lengths. A
 * reply goes through ParseReply, then one Check function that relies on the blocks ParseReply set.
 */
#include "s7/PduCodec.h"

#include <algorithm>
#include <cstring>

#include "corvane.h"
#include "util/BigEndian.h"

namespace corvane {

namespace {

constexpr int32_t kItemCountPos = 1;  // in a read/write parameter block
constexpr uint8_t kFillByte = 0x00;

// Transport size, length and address of one variable item.
struct TItemAddress {
    uint8_t Transport;
    uint32_t Length;
    uint32_t Address;
};

// True when length bytes from at lie below limit.
bool FitsBelow(const uint8_t* at, int64_t length, const uint8_t* limit) {
    // Comparing length with limit - at avoids forming a pointer past the buffer; null pointers, a
    // negative length or at beyond limit give false.
    return at != nullptr && limit != nullptr && length >= 0 && at <= limit && length <= limit - at;
}

// Position of the 16-bit length inside a data item header.
constexpr int32_t kDataItemLengthPos = 2;

// The header keeps both lengths as 16-bit big-endian words, so it is rewritten after every change
// to either block.
void WriteBlockLengths(TPlexaPdu& pdu) {
    WriteBigEndian16(pdu.Header, pdu.HeaderLength, kHeaderParamLengthPos,
                     static_cast<uint16_t>(pdu.ParamLength));
    WriteBigEndian16(pdu.Header, pdu.HeaderLength, kHeaderDataLengthPos,
                     static_cast<uint16_t>(pdu.DataLength));
}

// Byte addresses travel as bit addresses (start * 8); bit, timer and counter
// reads pass start unchanged. Unsigned arithmetic: the wire field is 24 bits.
TItemAddress ReadItemAddress(int32_t areaCode, bool bitAccess, int32_t start, int32_t count) {
    // Example: a byte read of 4 bytes from byte 10 gives transport byte, length 4, address 80; a
    // timer read of 2 from element 10 gives the timer area code as transport, length 2, address
    // 10.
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
        // Byte counts become words rounded up: 5 bytes give length 3.
        return {static_cast<uint8_t>(areaCode), (ucount + 1u) / 2u, ustart};
    }
    // The analog areas are word-sized but byte-addressed, so their address is still multiplied by
    // 8.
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
    // Only the low three bytes of Address are sent, so an address at or above 2^24 loses its high
    // bits; CheckAreaAddress tells beforehand whether a range fits.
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
    // The data block always starts right after the parameters, so every appended item moves it.
    pdu.Data = pdu.Param + pdu.ParamLength;
}

}  // namespace

// CV_AREA_* indices become S7 area codes, with separate timer and counter codes for the S7-200;
// any other value is taken as a raw area code and passed through.
int32_t AreaCode(int32_t cpuType, int32_t area) {
    const bool s7200 = cpuType == CV_CPU_S7_200;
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

int AttachRequest(TPlexaPdu& pdu, uint8_t* buffer, int32_t offset) {
    // An offset equal to kFrameBufferSize is accepted here; InitPdu then fails because no header
    // fits.
    if (buffer == nullptr || offset < 0 || offset > kFrameBufferSize) return CV_ERR_PDU_SIZE;
    pdu = TPlexaPdu{};
    pdu.Header = buffer + offset;
    pdu.Limit = buffer + kFrameBufferSize;
    return CV_OK;
}

int InitPdu(TPlexaPdu& pdu, uint8_t type) {
    if (!FitsBelow(pdu.Header, kAckHeaderLength, pdu.Limit)) return CV_ERR_PDU_SIZE;
    std::memset(pdu.Header, 0, kAckHeaderLength);
    const bool ack = type == kPduTypeAck || type == kPduTypeAckData;
    // Ack types get the ack header, which holds the error word; every other type gets the job
    // header.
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

int SetPduParams(TPlexaPdu& pdu, const uint8_t* bytes, int32_t length) {
    if (length < 0 || length > kMaxParamLength || (length > 0 && bytes == nullptr)) {
        return CV_ERR_PDU_SIZE;
    }
    if (pdu.Header == nullptr || !FitsBelow(pdu.Param, length, pdu.Limit)) return CV_ERR_PDU_SIZE;
    if (length > 0) std::memcpy(pdu.Param, bytes, static_cast<size_t>(length));
    pdu.ParamLength = length;
    // Setting parameters discards any data: the data block becomes empty and starts right after
    // them.
    pdu.Data = pdu.Param + length;
    pdu.DataLength = 0;
    WriteBlockLengths(pdu);
    return CV_OK;
}

int PrepareReadRequest(TPlexaFrame& frame, int32_t offset, TPlexaPdu& pdu) {
    static constexpr uint8_t kReadParams[] = {kFunctionReadVar, 0x00};
    int result = AttachRequest(pdu, frame.SendBuffer, offset);
    if (result == CV_OK) result = InitPdu(pdu, kPduTypeJob);
    if (result == CV_OK) result = SetPduParams(pdu, kReadParams, sizeof(kReadParams));
    return result;
}

int PrepareWriteRequest(TPlexaFrame& frame, int32_t offset, TPlexaPdu& pdu) {
    static constexpr uint8_t kWriteParams[] = {kFunctionWriteVar, 0x00};
    int result = AttachRequest(pdu, frame.SendBuffer, offset);
    if (result == CV_OK) result = InitPdu(pdu, kPduTypeJob);
    if (result == CV_OK) result = SetPduParams(pdu, kWriteParams, sizeof(kWriteParams));
    return result;
}

int AddReadItem(TPlexaPdu& pdu, int32_t areaCode, bool bitAccess, int32_t start, int32_t count,
                int32_t dbNumber) {
    // Requires the function and count bytes, that is, a request prepared by PrepareReadRequest.
    if (pdu.Header == nullptr || pdu.ParamLength <= kItemCountPos) return CV_ERR_PDU_SIZE;
    if (!FitsBelow(pdu.Param + pdu.ParamLength, kVarItemLength, pdu.Limit)) return CV_ERR_PDU_SIZE;
    AppendVarItem(pdu, ReadItemAddress(areaCode, bitAccess, start, count), areaCode, dbNumber);
    pdu.DataLength = 0;
    WriteBlockLengths(pdu);
    return CV_OK;
}

int AddWriteItem(TPlexaPdu& pdu, int32_t areaCode, bool bitAccess, const uint8_t* values,
                 int32_t count, int32_t start, int32_t dbNumber) {
    if (count < 0 || (count > 0 && values == nullptr)) return CV_ERR_PDU_SIZE;
    if (pdu.Header == nullptr || pdu.Data == nullptr || pdu.ParamLength <= kItemCountPos) {
        return CV_ERR_PDU_SIZE;
    }
    // Item, data item header, values and fill byte must all fit, or nothing is added.
    const int64_t fill = count % 2;
    // Example: 3 values need kVarItemLength + kDataItemHeaderLength + 3 + 1 more bytes. The check
    // also covers the existing data, since that data shifts by kVarItemLength.
    const int64_t growth = kVarItemLength + kDataItemHeaderLength + int64_t{count} + fill;
    if (!FitsBelow(pdu.Data, int64_t{pdu.DataLength} + growth, pdu.Limit)) return CV_ERR_PDU_SIZE;

    // Items stay together in the parameter block: move the data block out of the way.
    if (pdu.DataLength > 0) {
        // memmove, since source and destination overlap; ItemData moves with the block so it still
        // points at the first item's values.
        std::memmove(pdu.Data + kVarItemLength, pdu.Data, static_cast<size_t>(pdu.DataLength));
        if (pdu.ItemData != nullptr) pdu.ItemData += kVarItemLength;
    }
    AppendVarItem(pdu, WriteItemAddress(areaCode, bitAccess, start, count), areaCode, dbNumber);
    WriteBlockLengths(pdu);

    const uint8_t itemHeader[kDataItemHeaderLength] = {
        kItemRequest, bitAccess ? kDataSizeBit : kDataSizeByte, 0x00, 0x00};
    AppendData(pdu, itemHeader, kDataItemHeaderLength);
    AppendItemValues(pdu, values, count);
    // The fill byte is appended after the item's length is stated, so it is not counted in it; an
    // odd last item gets one too.
    if (fill != 0) AppendData(pdu, &kFillByte, 1);
    return CV_OK;
}

int AppendData(TPlexaPdu& pdu, const uint8_t* bytes, int32_t length) {
    // Appends raw bytes to the end of the data block and restates its length; nothing is written
    // when the bytes would pass Limit.
    if (length < 0 || (length > 0 && bytes == nullptr)) return CV_ERR_PDU_SIZE;
    if (pdu.Header == nullptr || pdu.Data == nullptr) return CV_ERR_PDU_SIZE;
    if (!FitsBelow(pdu.Data + pdu.DataLength, length, pdu.Limit)) return CV_ERR_PDU_SIZE;
    if (length > 0) std::memcpy(pdu.Data + pdu.DataLength, bytes, static_cast<size_t>(length));
    pdu.DataLength += length;
    WriteBlockLengths(pdu);
    return CV_OK;
}

int AppendItemValues(TPlexaPdu& pdu, const uint8_t* bytes, int32_t count) {
    if (count < 0 || (count > 0 && bytes == nullptr)) return CV_ERR_PDU_SIZE;
    if (pdu.Header == nullptr || pdu.Data == nullptr) return CV_ERR_PDU_SIZE;
    // The header to extend is taken as the last kDataItemHeaderLength bytes of the data block, so
    // this must be called right after that header is appended.
    if (pdu.DataLength < kDataItemHeaderLength) return CV_ERR_PDU_SIZE;  // no item header to extend
    if (!FitsBelow(pdu.Data + pdu.DataLength, count, pdu.Limit)) return CV_ERR_PDU_SIZE;

    uint8_t* itemHeader = pdu.Data + pdu.DataLength - kDataItemHeaderLength;
    uint16_t stated = 0;
    ReadBigEndian16(itemHeader, kDataItemHeaderLength, kDataItemLengthPos, stated);
    uint32_t length = stated;
    const uint8_t size = itemHeader[1];
    if (size == kDataSizeByte) {
        // A byte item states its length in bits: a header stating 0 plus 4 bytes becomes 32.
        length += static_cast<uint32_t>(count) * 8u;
    } else if (size == kDataSizeBit || size == kDataSizeOctet) {
        // Other data sizes leave the stated length as it is, but the values are still appended.
        length += static_cast<uint32_t>(count);
    }
    // ItemData is set only by the first call, so it points at the first item's values while
    // ItemDataLength counts the values of all items.
    if (pdu.ItemData == nullptr) pdu.ItemData = pdu.Data + kDataItemHeaderLength;
    pdu.ItemDataLength += count;
    WriteBigEndian16(itemHeader, kDataItemHeaderLength, kDataItemLengthPos,
                     static_cast<uint16_t>(length));
    return AppendData(pdu, bytes, count);
}

// ---- Parsing replies -------------------------------------------------------------

int ParseReply(TPlexaFrame& frame, int32_t offset, TPlexaPdu& pdu) {
    pdu = TPlexaPdu{};
    // RecvLength is clamped to the buffer, so a negative or oversized count cannot put Limit
    // outside it.
    const int32_t received = std::clamp(frame.RecvLength, 0, kFrameBufferSize);
    // At least a job header must follow offset before the type byte is read.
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
    // Only ack types carry the error class and code.
    if (ack) ReadBigEndian16(header, available, kHeaderErrorClassPos, errorWord);

    // Lengths off the wire are used only when both blocks lie within the received bytes.
    uint16_t paramLength = 0;
    uint16_t dataLength = 0;
    if (!ReadBigEndian16(header, available, kHeaderParamLengthPos, paramLength) ||
        !ReadBigEndian16(header, available, kHeaderDataLengthPos, dataLength) ||
        !FitsBelow(pdu.Param, int64_t{paramLength} + dataLength, pdu.Limit)) {
        // The error word takes precedence over the length failure, so a refusal whose blocks are
        // cut still reports the PLC's reason; pdu then keeps empty parameter and data blocks at
        // Param.
        return errorWord != 0 ? int{errorWord} : int{CV_ERR_SHORT_PACKET};
    }
    pdu.ParamLength = paramLength;
    pdu.Data = pdu.Param + paramLength;
    pdu.DataLength = dataLength;
    // Zero when the ack carries no error; a nonzero error word is returned with the blocks still
    // set.
    return errorWord;
}

// Reads only the first data item at Data.
int ParseDataItem(TPlexaPdu& pdu) {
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
            // Example: a stated 64 bits gives 8 bytes; bit and octet lengths are already counts.
            length /= 8;
            break;  // stated in bits
        case kDataSizeBit:
        case kDataSizeOctet:
            break;
        default:
            return CV_ERR_UNKNOWN_DATA_SIZE;
    }
    // The values must lie within the data block, otherwise the reply counts as short.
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

int CheckReadReply(TPlexaPdu& pdu) {
    if (pdu.Param == nullptr || pdu.ParamLength < 1) return CV_ERR_SHORT_PACKET;
    if (pdu.Param[0] != kFunctionReadVar) return CV_ERR_UNEXPECTED_FUNCTION;
    if (!AnswersOneItem(pdu)) return CV_ERR_SHORT_PACKET;
    return ParseDataItem(pdu);
}

int CheckWriteReply(TPlexaPdu& pdu) {
    if (pdu.Param == nullptr || pdu.ParamLength < 1) return CV_ERR_SHORT_PACKET;
    if (pdu.Param[0] != kFunctionWriteVar) return CV_ERR_UNEXPECTED_FUNCTION;
    if (!AnswersOneItem(pdu)) return CV_ERR_SHORT_PACKET;
    if (pdu.Data == nullptr || pdu.DataLength < 1) return CV_ERR_SHORT_PACKET;
    // A write reply's data block holds one return code per item, with no item header.
    if (pdu.Data[0] == kItemSuccess) return CV_OK;
    return pdu.Data[0];  // the item's return code
}

int CheckUserDataReply(TPlexaPdu& pdu) {
    static constexpr int32_t kErrorParamLength = 12;  // userdata reply with an error word
    if (pdu.Param == nullptr || pdu.ParamLength < 1) return CV_ERR_SHORT_PACKET;
    if (pdu.Param[0] != kFunctionUserData) return CV_ERR_UNEXPECTED_FUNCTION;
    uint16_t errorWord = 0;
    // A parameter block of exactly 12 bytes carries the error word at offset 10; a zero word falls
    // through to the data item.
    if (pdu.ParamLength == kErrorParamLength &&
        ReadBigEndian16(pdu.Param, pdu.ParamLength, 10, errorWord) && errorWord != 0) {
        return errorWord;
    }
    return ParseDataItem(pdu);
}

}  // namespace corvane
