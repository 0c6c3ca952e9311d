/*
 * Exercises the C exports of corvane.h on small byte buffers: big-endian getters and setters, bit
 * access, BCD and S5 time, PLC and IEC date-time, and string fields with a two-byte header of
 * maximum and actual length. Each test pins down both the argument order of an export and its
 * result on chosen bytes, including sizes too short, negative or null, where the export must leave
 * or clear the target as shown.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "corvane.h"

namespace corvane::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// From position 1 the bytes FF FF FF FE read big-endian as 0xFFFFFFFE, which GetInteger takes as
// -2; at position 5 the bytes 3F 80 00 00 are the IEEE single for 1.0.
TEST(ConversionExportsTest, GettersTakePositionThenBuffer) {
    const Bytes data = {0x00, 0xFF, 0xFF, 0xFF, 0xFE, 0x3F, 0x80, 0x00, 0x00};
    EXPECT_EQ(GetByte(1, data.data()), 0xFFu);
    EXPECT_EQ(GetWord(1, data.data()), 0xFFFFu);
    EXPECT_EQ(GetDWord(1, data.data()), 0xFFFFFFFEu);
    EXPECT_EQ(GetInteger(1, data.data()), -2);
    EXPECT_EQ(GetFloat(5, data.data()), 1.0f);
}

// Setters write most significant byte first: SetInteger(-2, 3) overwrites bytes 3 to 6 with FF FF
// FF FE and keeps byte 7 (0x04) from SetDWord; SetFloat(-2.5f, 2) writes C0 20 00 00 over bytes 2
// to 5.
TEST(ConversionExportsTest, SettersTakeValueThenPositionThenBuffer) {
    Bytes buffer(8, 0);
    SetByte(0x07, 1, buffer.data());
    SetWord(0x1234, 2, buffer.data());
    SetDWord(0x01020304, 4, buffer.data());
    EXPECT_EQ(buffer, (Bytes{0x00, 0x07, 0x12, 0x34, 0x01, 0x02, 0x03, 0x04}));
    SetInteger(-2, 3, buffer.data());
    EXPECT_EQ(buffer, (Bytes{0x00, 0x07, 0x12, 0xFF, 0xFF, 0xFF, 0xFE, 0x04}));
    SetFloat(-2.5f, 2, buffer.data());
    EXPECT_EQ(buffer, (Bytes{0x00, 0x07, 0xC0, 0x20, 0x00, 0x00, 0xFE, 0x04}));
}

TEST(ConversionExportsTest, BitNumberFirstForSettersLastForGetter) {
    uint8_t data[4] = {0, 0, 0, 0};
    SetBit(1, 2, data);  // bit 1 of byte 2
    EXPECT_EQ(data[2], 0x02);
    EXPECT_EQ(data[1], 0x00);
    EXPECT_EQ(GetBit(2, data, 1), 1u);
    EXPECT_EQ(GetBit(1, data, 2), 0u);
    SetBit(33, 3, data);
    EXPECT_EQ(data[3], 0x02);
    SetBit(8, 3, data);
    EXPECT_EQ(data[3], 0x02);
    ResetBit(1, 2, data);
    EXPECT_EQ(data[2], 0x00);

    const uint8_t all = 0xFF;
    // GetBit returns 1 for a set bit and 0 for a bit number past the byte, here 8.
    EXPECT_EQ(GetBit(0, &all, 7), 1u);  // exactly 1, not the mask
    EXPECT_EQ(GetBit(0, &all, 8), 0u);
}

// A result held in 8 bits is masked: ByteToBCD(255) gives 0x95, and ByteFromBCD(0xFF) gives 15 *
// 10 + 15 = 165. S5TimeToSeconds(0x3123) takes time base 3 (10 s) times BCD 123, so 1230; too long
// a time saturates at 0x3999 and a negative one gives 0.
TEST(ConversionExportsTest, NarrowResultsHaveUpperBitsZero) {
    const uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(GetByte(0, ones), 0x000000FFu);
    EXPECT_EQ(GetWord(0, ones), 0x0000FFFFu);
    EXPECT_EQ(ByteToBCD(255), 0x95u);
    EXPECT_EQ(ByteFromBCD(0xFF), 165u);
    EXPECT_EQ(SecondsToS5Time(1e9f), 0x3999u);
    EXPECT_EQ(SecondsToS5Time(-1.0f), 0u);
    EXPECT_EQ(S5TimeToSeconds(0x3123), 1230.0f);

    const CvSystemTime t = {2011, 3, 6, 5, 14, 51, 42, 123};
    uint8_t plc[8];
    EXPECT_EQ(SystemTimeToPLCTime(&t, plc, 8), 1u);
    CvSystemTime back = {};
    EXPECT_EQ(PLCTimeToSystemTime(&back, plc, 8), 1u);
    // A PLC date-time needs 8 bytes, so a 7-byte buffer is refused with 0.
    EXPECT_EQ(PLCTimeToSystemTime(&back, plc, 7), 0u);
}

// GetSeconds reads 0x2123 at position 1 as base 2 (1 s) times 123; GetCounter takes the same three
// BCD digits.
TEST(ConversionExportsTest, TimeConversionsTakeArgumentsInOrder) {
    const uint8_t s5[3] = {0xEE, 0x21, 0x23};
    EXPECT_EQ(GetSeconds(1, s5), 123.0f);
    EXPECT_EQ(GetCounter(1, s5), 123);

    const CvSystemTime t = {2011, 3, 6, 5, 14, 51, 42, 123};
    Bytes plc(8, 0xEE);
    SystemTimeToPLCTime(&t, plc.data(), 8);
    // Each field of t goes in as BCD; the 123 ms fill 0x12 and the high nibble of the last byte,
    // whose low nibble 7 is the 6 of t plus one.
    EXPECT_EQ(plc, (Bytes{0x11, 0x03, 0x05, 0x14, 0x51, 0x42, 0x12, 0x37}));
    CvSystemTime back = {};
    PLCTimeToSystemTime(&back, plc.data(), 8);
    EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);

    CvSystemTime iec = {};
    // Day 1 plus 86400 s rolls one day further, and the remaining 3661 s give 1 h 1 min 1 s.
    IECDateTimeToSystemTime(1, 86400 + 3661, &iec);
    EXPECT_EQ(iec.wYear, 1990);
    EXPECT_EQ(iec.wMonth, 1);
    EXPECT_EQ(iec.wDay, 3);
    EXPECT_EQ(iec.wDayOfWeek, 3);
    EXPECT_EQ(iec.wHour, 1);
    EXPECT_EQ(iec.wMinute, 1);
    EXPECT_EQ(iec.wSecond, 1);
}

// The string at position 1 has maximum 10 and actual length 3; GetString copies at most TextSize
// characters and adds a zero only where room is left, so 3 gives no terminator and 6 zero-fills.
TEST(ConversionExportsTest, GetStringWritesTerminatorOnlyWhenItFits) {
    const uint8_t data[] = {0xEE, 0x0A, 0x03, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        int32_t TextSize;
        std::string Expected;  // of a 6-byte text buffer pre-filled with x
    };
    const Case cases[] = {
        {3, "abcxxx"},
        {4, std::string("abc\0xx", 6)},
        {6, std::string("abc\0\0\0", 6)},
        {1, "axxxxx"},
        {0, "xxxxxx"},
        {-1, "xxxxxx"},
    };
    for (const Case& c : cases) {
        char text[6];
        std::memset(text, 'x', sizeof text);
        GetString(text, c.TextSize, 1, data, sizeof data);
        EXPECT_EQ(std::string(text, sizeof text), c.Expected) << "TextSize " << c.TextSize;
    }
    GetString(nullptr, 10, 1, data, sizeof data);  // must not crash
}

// An actual length above the maximum is rejected, and the whole text buffer is zeroed.
TEST(ConversionExportsTest, GetStringClearsTextWhenStringIsRejected) {
    const uint8_t bad[] = {0x02, 0x03, 'a', 'b', 'c'};  // actual length above maximum
    char text[5];
    std::memset(text, 'x', sizeof text);
    GetString(text, sizeof text, 0, bad, sizeof bad);
    EXPECT_EQ(std::string(text, sizeof text), std::string(5, '\0'));
}

// A negative length stops at the first zero byte, a longer text is cut to the maximum, and bytes
// past the actual length up to the maximum are zeroed.
TEST(ConversionExportsTest, SetStringBuildsTextFromPointerAndLength) {
    struct Case {
        const char* Name;
        const char* Text;
        int32_t TextLen;
        Bytes Expected;  // MaxLen 6 at offset 1 of a 9-byte buffer pre-filled with 0xEE
    };
    const char source[] = "hel\0lo";
    const Case cases[] = {
        {"negative length stops at zero", source, -1, {0xEE, 0x06, 0x03, 'h', 'e', 'l', 0, 0, 0}},
        {"exact length keeps zero bytes",
         source,
         6,
         {0xEE, 0x06, 0x06, 'h', 'e', 'l', 0, 'l', 'o'}},
        {"length cut to maximum",
         "abcdefghij",
         10,
         {0xEE, 0x06, 0x06, 'a', 'b', 'c', 'd', 'e', 'f'}},
        {"length zero", source, 0, {0xEE, 0x06, 0x00, 0, 0, 0, 0, 0, 0}},
        {"null text", nullptr, 5, {0xEE, 0x06, 0x00, 0, 0, 0, 0, 0, 0}},
        {"null text negative length", nullptr, -1, {0xEE, 0x06, 0x00, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes buffer(9, 0xEE);
        SetString(c.Text, c.TextLen, 6, 1, buffer.data(), 9);
        EXPECT_EQ(buffer, c.Expected) << c.Name;
    }
}

TEST(ConversionExportsTest, SetStringLongTextAndRejectedArea) {
    const std::string text(280, 'q');
    Bytes buffer(302, 0xEE);
    SetString(text.c_str(), -1, 300, 0, buffer.data(), 302);
    // Header bytes hold only the low byte of each length: 300 is stored as 44 and 280 as 24.
    EXPECT_EQ(buffer[0], 44);
    EXPECT_EQ(buffer[1], 24);
    EXPECT_EQ(std::string(buffer.begin() + 2, buffer.begin() + 282), text);
    EXPECT_EQ(Bytes(buffer.begin() + 282, buffer.end()), Bytes(20, 0x00));

    Bytes small(10, 0xEE);
    // The field needs 2 header bytes plus the maximum of 9, so 11 bytes in a 10-byte buffer, and
    // nothing is written.
    SetString("hello", 5, 9, 0, small.data(), 10);  // area of 11 bytes
    EXPECT_EQ(small, Bytes(10, 0xEE));
}

}  // namespace
}  // namespace corvane::testing
