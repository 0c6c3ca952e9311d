/*
 * Checks that the free ErrorText and TPlexaBase::ErrorText give the same text for every code of
 * the table, and that codes without an entry of their own yield "undefined message" from the free
 * function.
 */
#include <gtest/gtest.h>

#include "s7/ErrorText.h"
#include "s7/PlexaBase.h"

namespace corvane::testing {
namespace {

struct TTextCase {
    int32_t Code;
    const char* Text;
};

// Codes are decimal here; 53765 and 53766 share one text, and library codes run from 1000 up.
const TTextCase kTexts[] = {
    {0, "ok"},
    {1, "no peripheral at address"},
    {3, "item not available 200"},
    {5, "address out of range"},
    {6, "multiple bits not supported"},
    {7, "write data size mismatch"},
    {10, "item not available"},
    {1000, "unknown PDU"},
    {1001, "CPU no data"},
    {1002, "unexpected function"},
    {1003, "unknown data unit size"},
    {1004, "short packet"},
    {1005, "timeout"},
    {1007, "PPI frame without end delimiter"},
    {1008, "PPI frame checksum error"},
    {32768, "function already occupied"},
    {32769, "not allowed in current operating status"},
    {33025, "hardware fault"},
    {33027, "object access not allowed"},
    {33028, "context is not supported"},
    {33029, "invalid address"},
    {33030, "data type not supported"},
    {33031, "data type not consistent"},
    {33034, "object does not exist"},
    {33537, "insufficient CPU memory"},
    {33796, "severe error"},
    {34048, "incorrect PDU size"},
    {34562, "address invalid"},
    {53761, "block name syntax error"},
    {53762, "syntax error function parameter"},
    {53763, "syntax error block type"},
    {53764, "no linked block in storage medium"},
    {53765, "object already exists"},
    {53766, "object already exists"},
    {53767, "block exists in EPROM"},
    {53769, "block does not exist"},
    {53774, "no block present"},
    {53776, "block number too big"},
    {53824, "unfinished block transfer in progress"},
    {53825, "protected by password"},
    {54273, "invalid SZL ID"},
    {54274, "invalid SZL index"},
    {54278, "diagnosis: info not available"},
    {54281, "diagnosis: DP error"},
};

TEST(ErrorTextTest, EveryCodeOfTheTable) {
    for (const TTextCase& c : kTexts) {
        SCOPED_TRACE(c.Code);
        EXPECT_STREQ(c.Text, ErrorText(c.Code));
        EXPECT_STREQ(c.Text, TPlexaBase::ErrorText(c.Code));
    }
}

// The list holds values one off a listed code such as 0xD409 + 1, negative codes, the extremes of
// int32_t and 0x10000 + 0x8104, which must not be cut to 16 bits and match 0x8104.
TEST(ErrorTextTest, CodesWithoutATextOfTheirOwn) {
    // Neighbours of listed codes, library codes without text, and class-only or masked forms.
    const int32_t undefined[] = {-1,        -6,       2,          4,      8,
                                 9,         11,       255,        999,    1006,
                                 1009,      0x8002,   0x8100,     0x8504, 0x0104,
                                 0xD200,    0xD20F,   0xD409 + 1, 0xFFFF, 0x10000 + 0x8104,
                                 INT32_MIN, INT32_MAX};
    for (const int32_t code : undefined) {
        SCOPED_TRACE(code);
        EXPECT_STREQ("undefined message", ErrorText(code));
    }
}

}  // namespace
}  // namespace corvane::testing
