/*
 * Maps a result code to a fixed English text by scanning one constant table that holds both
 * library codes and PLC error words.
 */
#include "s7/ErrorText.h"

namespace corvane {

namespace {

// One table row; Text points to a string literal, so the pointer ErrorText returns stays valid for
// the whole program.
struct TErrorEntry {
    int32_t Code;
    const char* Text;
};

// The codes of corvane.h by name, then the PLC's own error words (class * 256
// + code). CV_ERR_BAD_RECORD has no entry: it reads "undefined message".
constexpr TErrorEntry kErrorTexts[] = {
    {CV_OK, "ok"},
    {CV_ITEM_NO_PERIPHERAL, "no peripheral at address"},
    {CV_ITEM_NOT_AVAILABLE_200, "item not available 200"},
    {CV_ITEM_ADDRESS_OUT_OF_RANGE, "address out of range"},
    {CV_ITEM_MULTIPLE_BITS, "multiple bits not supported"},
    {CV_ITEM_SIZE_MISMATCH, "write data size mismatch"},
    {CV_ITEM_NOT_AVAILABLE, "item not available"},
    {CV_ERR_NO_EXCHANGE, "unknown PDU"},
    {CV_ERR_NO_DATA, "CPU no data"},
    {CV_ERR_UNEXPECTED_FUNCTION, "unexpected function"},
    {CV_ERR_UNKNOWN_DATA_SIZE, "unknown data unit size"},
    {CV_ERR_SHORT_PACKET, "short packet"},
    {CV_ERR_TIMEOUT, "timeout"},
    {CV_ERR_END_DELIMITER, "PPI frame without end delimiter"},
    {CV_ERR_CHECKSUM, "PPI frame checksum error"},
    {0x8000, "function already occupied"},
    {0x8001, "not allowed in current operating status"},
    {0x8101, "hardware fault"},
    {0x8103, "object access not allowed"},
    {0x8104, "context is not supported"},
    {0x8105, "invalid address"},
    {0x8106, "data type not supported"},
    {0x8107, "data type not consistent"},
    {0x810A, "object does not exist"},
    {0x8301, "insufficient CPU memory"},
    {0x8404, "severe error"},
    {CV_ERR_PDU_SIZE, "incorrect PDU size"},  // the PLC's word 0x8500, also the library's
    {0x8702, "address invalid"},
    {0xD201, "block name syntax error"},
    {0xD202, "syntax error function parameter"},
    {0xD203, "syntax error block type"},
    {0xD204, "no linked block in storage medium"},
    {0xD205, "object already exists"},
    {0xD206, "object already exists"},
    {0xD207, "block exists in EPROM"},
    {0xD209, "block does not exist"},
    {0xD20E, "no block present"},
    {0xD210, "block number too big"},
    {0xD240, "unfinished block transfer in progress"},
    {0xD241, "protected by password"},
    {0xD401, "invalid SZL ID"},
    {0xD402, "invalid SZL index"},
    {0xD406, "diagnosis: info not available"},
    {0xD409, "diagnosis: DP error"},
};

constexpr const char* kUndefinedText = "undefined message";

}  // namespace

const char* ErrorText(int32_t code) {
    // Linear scan in table order, so if two entries share a code, the earlier text wins. PLC words
    // split into class and code, so 0x8104 is class 0x81 with code 0x04, and 0x8500 is class 0x85
    // with code 0x00.
    for (const TErrorEntry& entry : kErrorTexts) {
        if (entry.Code == code) return entry.Text;
    }
    // Any code without a row, such as CV_ERR_BAD_RECORD or a PLC error word that is not listed,
    // gets this one shared text.
    return kUndefinedText;
}

}  // namespace corvane
