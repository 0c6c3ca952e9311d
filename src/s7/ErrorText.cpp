#include "s7/ErrorText.h"

namespace corvane {

namespace {

struct TErrorEntry {
    int32_t Code;
    const char* Text;
};

constexpr TErrorEntry kErrorTexts[] = {
    {0x0000, "ok"},
    {0x0001, "no peripheral at address"},
    {0x0003, "item not available 200"},
    {0x0005, "address out of range"},
    {0x0006, "multiple bits not supported"},
    {0x0007, "write data size mismatch"},
    {0x000A, "item not available"},
    {0x03E8, "unknown PDU"},
    {0x03E9, "CPU no data"},
    {0x03EA, "unexpected function"},
    {0x03EB, "unknown data unit size"},
    {0x03EC, "short packet"},
    {0x03ED, "timeout"},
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
    {0x8500, "incorrect PDU size"},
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
    for (const TErrorEntry& entry : kErrorTexts) {
        if (entry.Code == code) return entry.Text;
    }
    return kUndefinedText;
}

}  // namespace corvane
