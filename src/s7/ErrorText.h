#pragma once

#include <cstdint>

namespace corvane {

// Result codes of the S7 layer and its drivers. 0 is success; 1-255 are item
// return codes of the PLC; 0x8000 and above are error class * 256 + error
// code of an ack header or of a userdata parameter block.
constexpr int32_t kResultOk = 0;
constexpr int32_t kUserDataNoExchange = -1;    // userdata service never got to exchange
constexpr int32_t kItemAddressOutOfRange = 5;  // item return code 0x05
constexpr int32_t kItemNotAvailable = 10;      // item return code 0x0A
constexpr int32_t kErrNoExchange = 1000;       // no connection after all attempts, or aborted
constexpr int32_t kErrNoData = 1001;           // reply item without (enough) values
constexpr int32_t kErrUnexpectedFunction = 1002;
constexpr int32_t kErrUnknownDataSize = 1003;  // item transport size other than 3, 4, 9
constexpr int32_t kErrShortPacket = 1004;      // frame shorter than its lengths say
constexpr int32_t kErrTimeout = 1005;          // nothing sent, nothing received, peer closed
constexpr int32_t kErrBadRecord = 1006;        // block info / clock record unusable
constexpr int32_t kErrEndDelimiter = 1007;     // PPI frame without its end delimiter
constexpr int32_t kErrChecksum = 1008;         // PPI frame with a wrong checksum
// A request that cannot be built into one PDU (count out of range, more bytes
// than the frame buffer holds, no values to send). The same word the PLC uses
// for an incorrect PDU size, so the text fits.
constexpr int32_t kErrPduSize = 0x8500;

// The short English text of a result code; never null, "undefined message"
// for a code without a text of its own.
const char* ErrorText(int32_t code);

}  // namespace corvane
