/*
 * Wire constants of the S7 protocol shared by the request parser, the reply builders, the job
 * responder and the userdata handler. They cover header layout, job functions, variable item
 * addressing, area and transport codes, item return codes, header error pairs and userdata
 * parameter bytes and error words.
 */
#pragma once

#include <cstdint>

namespace corvane::plcsim {

// S7 header
inline constexpr uint8_t kS7ProtocolId = 0x32;
// Only job and userdata requests are accepted; ack-data is what job replies are built as.
inline constexpr uint8_t kPduJob = 1;
inline constexpr uint8_t kPduAck = 2;
inline constexpr uint8_t kPduAckData = 3;
inline constexpr uint8_t kPduUserData = 7;
// Protocol id, type, redundancy id, reference, parameter length and data length: 1+1+2+2+2+2
// bytes.
inline constexpr size_t kJobHeaderSize = 10;
// The job header plus one error class byte and one error code byte.
inline constexpr size_t kAckHeaderSize = 12;

// Job functions (first parameter byte)
inline constexpr uint8_t kFuncSetupComm = 0xF0;
inline constexpr uint8_t kFuncReadVar = 0x04;
inline constexpr uint8_t kFuncWriteVar = 0x05;
// Userdata has no function byte of its own; this value only marks logged userdata requests.
inline constexpr uint8_t kFuncUserData = 0x00;  // userdata parameter blocks start with 0x00

// Variable item, S7ANY addressing
inline constexpr uint8_t kVarItemTag = 0x12;
inline constexpr uint8_t kVarItemRestLength = 0x0A;
inline constexpr uint8_t kSyntaxAny = 0x10;
inline constexpr size_t kVarItemSize = 12;

// Area codes
inline constexpr uint8_t kAreaAnalogInputs = 0x06;   // S7-200 AI
inline constexpr uint8_t kAreaAnalogOutputs = 0x07;  // S7-200 AQ
inline constexpr uint8_t kAreaCounters = 0x1C;
inline constexpr uint8_t kAreaTimers = 0x1D;
inline constexpr uint8_t kAreaCounters200 = 0x1E;
inline constexpr uint8_t kAreaTimers200 = 0x1F;
inline constexpr uint8_t kAreaInputs = 0x81;
inline constexpr uint8_t kAreaOutputs = 0x82;
inline constexpr uint8_t kAreaFlags = 0x83;
inline constexpr uint8_t kAreaDataBlock = 0x84;

// Transport sizes of a variable item
inline constexpr uint8_t kTsBit = 0x01;
inline constexpr uint8_t kTsByte = 0x02;
inline constexpr uint8_t kTsChar = 0x03;
inline constexpr uint8_t kTsWord = 0x04;
inline constexpr uint8_t kTsInt = 0x05;
inline constexpr uint8_t kTsDword = 0x06;
inline constexpr uint8_t kTsDint = 0x07;
inline constexpr uint8_t kTsReal = 0x08;
inline constexpr uint8_t kTsCounter = 0x1C;
inline constexpr uint8_t kTsTimer = 0x1D;
inline constexpr uint8_t kTsCounter200 = 0x1E;
inline constexpr uint8_t kTsTimer200 = 0x1F;

// Transport sizes of a data item
inline constexpr uint8_t kDataNull = 0x00;
// Length counts bits but values are whole bytes: 12 bits take 2 bytes.
inline constexpr uint8_t kDataBit = 0x03;    // length in bits
// Length counts bits and must be a multiple of 8: 16 gives 2 bytes, 12 is rejected.
inline constexpr uint8_t kDataByte = 0x04;   // BYTE/WORD/DWORD, length in bits
inline constexpr uint8_t kDataInt = 0x05;    // INT/DINT, length in bits
inline constexpr uint8_t kDataReal = 0x07;   // length in bytes
inline constexpr uint8_t kDataOctet = 0x09;  // length in bytes
// Return code, transport size and a 16-bit length, in that order.
inline constexpr size_t kDataItemHeaderSize = 4;

// Item return codes
inline constexpr uint8_t kRcHardwareFault = 0x01;
inline constexpr uint8_t kRcAccessDenied = 0x03;
inline constexpr uint8_t kRcAddressOutOfRange = 0x05;
inline constexpr uint8_t kRcTypeNotSupported = 0x06;
inline constexpr uint8_t kRcSizeMismatch = 0x07;
// Also the code of the placeholder item sent when a userdata answer has no values.
inline constexpr uint8_t kRcObjectMissing = 0x0A;
inline constexpr uint8_t kRcSuccess = 0xFF;

// Error class and code of an ack-data header
inline constexpr uint8_t kErrClassContext = 0x81;
inline constexpr uint8_t kErrCodeContextNotSupported = 0x04;
// Service/severe answers a malformed parameter block or variable item list.
inline constexpr uint8_t kErrClassService = 0x84;
inline constexpr uint8_t kErrCodeSevere = 0x04;
// Resources/PDU size answers a request or reply larger than the negotiated PDU.
inline constexpr uint8_t kErrClassResources = 0x85;
inline constexpr uint8_t kErrCodePduSize = 0x00;

// Userdata
inline constexpr uint8_t kUserDataHead0 = 0x00;
inline constexpr uint8_t kUserDataHead1 = 0x01;
inline constexpr uint8_t kUserDataHead2 = 0x12;
inline constexpr uint8_t kUserDataMethodRequest = 0x11;
inline constexpr uint8_t kUserDataMethodResponse = 0x12;
// High nibble of the type/group byte; the low nibble holds the group, so a reply ORs the response
// type with the request's group.
inline constexpr uint8_t kUserDataTypeRequest = 0x40;
inline constexpr uint8_t kUserDataTypeResponse = 0x80;
inline constexpr uint8_t kGroupBlock = 0x03;
inline constexpr uint8_t kGroupCpu = 0x04;
inline constexpr uint8_t kGroupTime = 0x07;
inline constexpr uint8_t kSubBlockInfo = 0x03;
// Read SZL and read clock share a value; only the group byte tells them apart.
inline constexpr uint8_t kSubReadSzl = 0x01;
inline constexpr uint8_t kSubReadClock = 0x01;
inline constexpr uint8_t kSubSetClock = 0x02;
// Default error word of a userdata reply whose group and subfunction are not handled.
inline constexpr uint16_t kUdErrNotSupported = 0x8104;
// Sent when the block info request is not the eight-character form.
inline constexpr uint16_t kUdErrBlockNameSyntax = 0xD201;
// Sent when a set-clock value has the wrong size, bad BCD or is not taken by the memory.
inline constexpr uint16_t kUdErrParamSyntax = 0xD202;
inline constexpr uint16_t kUdErrBlockMissing = 0xD209;
inline constexpr uint16_t kUdErrSzlId = 0xD401;
inline constexpr uint16_t kUdErrSzlIndex = 0xD402;

}  // namespace corvane::plcsim
