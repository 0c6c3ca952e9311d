#pragma once

#include <cstdint>

namespace corvane {

// ---- Frame buffers ----------------------------------------------------------

constexpr int32_t kFrameBufferSize = 2048;

// ---- S7 header --------------------------------------------------------------

constexpr uint8_t kS7ProtocolId = 0x32;

constexpr uint8_t kPduTypeJob = 1;
constexpr uint8_t kPduTypeAck = 2;
constexpr uint8_t kPduTypeAckData = 3;
constexpr uint8_t kPduTypeUserData = 7;

constexpr int32_t kJobHeaderLength = 10;  // job and userdata PDUs
constexpr int32_t kAckHeaderLength = 12;  // ack and ack-data PDUs: + error class, error code

// Byte positions inside the header.
constexpr int32_t kHeaderTypePos = 1;
constexpr int32_t kHeaderReservedPos = 2;   // redundancy identification, a zero word
constexpr int32_t kHeaderReferencePos = 4;  // PDU reference, echoed by the reply
constexpr int32_t kHeaderParamLengthPos = 6;
constexpr int32_t kHeaderDataLengthPos = 8;
constexpr int32_t kHeaderErrorClassPos = 10;
constexpr int32_t kHeaderErrorCodePos = 11;

// ---- Parameter blocks -------------------------------------------------------

constexpr uint8_t kFunctionUserData = 0x00;
constexpr uint8_t kFunctionReadVar = 0x04;
constexpr uint8_t kFunctionWriteVar = 0x05;
constexpr uint8_t kFunctionSetupCommunication = 0xF0;

constexpr int32_t kMaxParamLength = 255;  // SetPduParams takes one byte's worth

// Variable item (S7ANY addressing), 12 bytes.
constexpr int32_t kVarItemLength = 12;
constexpr uint8_t kVarItemTag = 0x12;
constexpr uint8_t kVarItemRestLength = 0x0A;
constexpr uint8_t kSyntaxIdS7Any = 0x10;

// Transport sizes of a variable item.
constexpr uint8_t kTransportBit = 1;
constexpr uint8_t kTransportByte = 2;
constexpr uint8_t kTransportWord = 4;

// ---- Data items -------------------------------------------------------------

constexpr int32_t kDataItemHeaderLength = 4;

// Return code byte.
constexpr uint8_t kItemRequest = 0x00;   // write request item
constexpr uint8_t kItemSuccess = 0xFF;   // reply item ok; userdata request item with data
constexpr uint8_t kItemNoValues = 0x0A;  // userdata request without values

// Transport size byte of a data item and the unit of its length.
constexpr uint8_t kDataSizeBit = 3;    // length in bits
constexpr uint8_t kDataSizeByte = 4;   // BYTE/WORD/DWORD, length in bits
constexpr uint8_t kDataSizeOctet = 9;  // octet string, length in bytes

// ---- Areas ------------------------------------------------------------------

// The S7 area codes on the wire. The services take the areas of corvane.h
// (CV_AREA_*) and send their codes; any other value is sent as the code itself.
constexpr int32_t kAreaInputs = 0x81;
constexpr int32_t kAreaOutputs = 0x82;
constexpr int32_t kAreaFlags = 0x83;
constexpr int32_t kAreaDataBlock = 0x84;
constexpr int32_t kAreaCounters = 0x1C;     // S7-300/400
constexpr int32_t kAreaTimers = 0x1D;       // S7-300/400
constexpr int32_t kAreaCounters200 = 0x1E;  // S7-200
constexpr int32_t kAreaTimers200 = 0x1F;    // S7-200
constexpr int32_t kAreaAnalogInputs200 = 6;   // S7-200: the same number as its CV_AREA_*
constexpr int32_t kAreaAnalogOutputs200 = 7;  // S7-200: the same number as its CV_AREA_*

// Areas whose elements are addressed by number (timers, counters).
inline bool IsTimerOrCounterArea(int32_t areaCode) {
    return areaCode == kAreaCounters || areaCode == kAreaTimers || areaCode == kAreaCounters200 ||
           areaCode == kAreaTimers200;
}

// S7-200 analog areas, transferred as words.
inline bool IsAnalogArea200(int32_t areaCode) {
    return areaCode == kAreaAnalogInputs200 || areaCode == kAreaAnalogOutputs200;
}

// ---- Transfer records -------------------------------------------------------

// One transfer record per connection end. Every S7 request is built into
// SendBuffer at the driver's send offset; the driver leaves the reply in
// RecvBuffer at its receive offset.
struct TPlexaFrame {
    int32_t Address = 0;
    uint8_t SendBuffer[kFrameBufferSize] = {};
    uint8_t RecvBuffer[kFrameBufferSize] = {};
    int32_t ConnectionNumber = 0;
    int32_t PeerConnectionNumber = 0;
    uint8_t MessageNumber = 0;
    uint8_t PacketNumber = 0;
    int32_t AckNumber = 0;
    int32_t MaxPduSize = 0;
    int32_t GatewaySourceConnection = 0;
    int32_t GatewayDestConnection = 0;
    // Bytes of RecvBuffer, counted from byte 0 (transport framing included),
    // that the last exchange filled. The request cycle sets it to 0 before it
    // calls the exchange hook, and the driver's exchange hook MUST set it to
    // the number of bytes it placed in RecvBuffer: a reply is parsed only
    // within these bytes, so a driver that leaves it at 0 gets 1004 for every
    // reply. Values above kFrameBufferSize count as kFrameBufferSize.
    int32_t RecvLength = 0;
};

// Descriptor of one PDU inside a frame buffer. Limit is one past the last
// byte the PDU may use: the end of SendBuffer for a request, the end of the
// received bytes for a reply. Every codec operation stays below Limit.
struct TPlexaPdu {
    uint8_t* Header = nullptr;
    uint8_t* Param = nullptr;
    uint8_t* Data = nullptr;
    uint8_t* ItemData = nullptr;  // first value byte of the first data item
    int32_t HeaderLength = 0;
    int32_t ParamLength = 0;
    int32_t DataLength = 0;
    int32_t ItemDataLength = 0;
    const uint8_t* Limit = nullptr;
};

}  // namespace corvane
