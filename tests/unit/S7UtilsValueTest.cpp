/*
 * Checks TS7Utils against fixed byte images. Numbers are read and written big-endian at a byte
 * offset, and integers take four bytes. Bit numbers wrap at 32. Strings carry a two-byte header
 * (maximum length, then actual length) ahead of an area of maximum-length bytes. Each test walks a
 * table of cases through the one fixture instance, and a failing case is named in the message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "codec/S7Utils.h"

namespace corvane::testing {
namespace {

using Bytes = std::vector<uint8_t>;

class S7UtilsValueTest : public ::testing::Test {
  protected:
    TS7Utils Utils;
};

TEST_F(S7UtilsValueTest, GettersReadBigEndianAtOffset) {
    // Bytes 1 and 2 read as 0x1234. Bytes 3 to 6, FF FF FF FE, read as -2 signed and 4294967294
    // unsigned. Bytes 7 to 10, 3F 80 00 00, are the IEEE 754 single-precision pattern of 1.0.
    const Bytes data = {0xAA, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE, 0x3F, 0x80, 0x00, 0x00};
    EXPECT_EQ(Utils.GetByte(0, data.data()), 0xAA);
    EXPECT_EQ(Utils.GetWord(1, data.data()), 0x1234);
    EXPECT_EQ(Utils.GetInteger(3, data.data()), -2);
    EXPECT_EQ(Utils.GetDWord(3, data.data()), 4294967294u);
    EXPECT_EQ(Utils.GetFloat(7, data.data()), 1.0f);
}

TEST_F(S7UtilsValueTest, SettersWriteBigEndianAndTouchOnlyTheirBytes) {
    struct Case {
        const char* Name;
        void (*Store)(const TS7Utils&, uint8_t*);
        Bytes Expected;  // buffer of 6 bytes pre-filled with 0xEE, written at offset 1
    };
    // Every setter writes at offset 1 of a six-byte 0xEE buffer, so a setter that writes too wide
    // or at the wrong offset changes an 0xEE neighbour. For example, -2.5f has sign 1, exponent
    // 128 and fraction 0.25, which gives C0 20 00 00.
    const Case cases[] = {
        {"SetByte",
         [](const TS7Utils& u, uint8_t* b) { u.SetByte(0x5A, 1, b); },
         {0xEE, 0x5A, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"SetWord",
         [](const TS7Utils& u, uint8_t* b) { u.SetWord(0x1234, 1, b); },
         {0xEE, 0x12, 0x34, 0xEE, 0xEE, 0xEE}},
        {"SetDWord",
         [](const TS7Utils& u, uint8_t* b) { u.SetDWord(0x01020304, 1, b); },
         {0xEE, 0x01, 0x02, 0x03, 0x04, 0xEE}},
        {"SetInteger",
         [](const TS7Utils& u, uint8_t* b) { u.SetInteger(-2, 1, b); },
         {0xEE, 0xFF, 0xFF, 0xFF, 0xFE, 0xEE}},
        {"SetFloat",
         [](const TS7Utils& u, uint8_t* b) { u.SetFloat(-2.5f, 1, b); },
         {0xEE, 0xC0, 0x20, 0x00, 0x00, 0xEE}},
    };
    for (const Case& c : cases) {
        // A fresh buffer for each case keeps one case's bytes out of the next comparison.
        Bytes buffer(6, 0xEE);
        c.Store(Utils, buffer.data());
        EXPECT_EQ(buffer, c.Expected) << c.Name;
    }
}

// The bytes are compared, not the floats, because a NaN never equals itself and -0 equals +0. The
// list also holds negative zero (0x80000000) and the largest finite value (0x7F7FFFFF).
TEST_F(S7UtilsValueTest, FloatBitPatternSurvivesRoundTrip) {
    // A NaN with payload and a denormal must come back bit for bit.
    for (uint32_t pattern : {0x7FC12345u, 0x00000001u, 0x80000000u, 0x7F7FFFFFu}) {
        Bytes buffer(4);
        Utils.SetDWord(pattern, 0, buffer.data());
        const float value = Utils.GetFloat(0, buffer.data());
        Bytes copy(4);
        Utils.SetFloat(value, 0, copy.data());
        EXPECT_EQ(copy, buffer) << std::hex << pattern;
    }
}

TEST_F(S7UtilsValueTest, BitNumbersWrapAtThirtyTwo) {
    struct Case {
        uint8_t Bit;
        bool Addressable;  // addresses a bit of the byte after wrapping
        uint8_t Mask;
    };
    // The bit number is taken mod 32, and only results 0 to 7 address the byte. So 33 gives bit 1
    // (0x02), 39 gives bit 7 (0x80), and 40 gives 8, which touches nothing. 255 gives 31, which
    // also touches nothing.
    const Case cases[] = {{0, true, 0x01},  {7, true, 0x80},  {8, false, 0},  {31, false, 0},
                          {33, true, 0x02}, {39, true, 0x80}, {40, false, 0}, {255, false, 0}};
    for (const Case& c : cases) {
        uint8_t byte = 0x00;
        Utils.SetBit(c.Bit, 0, &byte);
        EXPECT_EQ(byte, c.Mask) << "SetBit " << int(c.Bit);
        byte = 0xFF;
        Utils.ResetBit(c.Bit, 0, &byte);
        EXPECT_EQ(byte, uint8_t(~c.Mask)) << "ResetBit " << int(c.Bit);
        byte = 0xFF;
        // GetBit reports true only for an addressable bit of 0xFF, and false for any bit of 0x00.
        EXPECT_EQ(Utils.GetBit(0, &byte, c.Bit), c.Addressable) << "GetBit " << int(c.Bit);
        byte = 0x00;
        EXPECT_FALSE(Utils.GetBit(0, &byte, c.Bit)) << "GetBit " << int(c.Bit);
    }
}

TEST_F(S7UtilsValueTest, BitOperationsKeepOtherBits) {
    // 0x5A is 0101 1010. Setting bit 0 gives 0x5B, and clearing bit 6 gives 0x1B. In 0x1B, bit 4
    // is set and bit 5 is clear. data[0] stays 0, which shows that offset 1 was used.
    uint8_t data[2] = {0x00, 0x5A};
    Utils.SetBit(0, 1, data);
    EXPECT_EQ(data[1], 0x5B);
    Utils.ResetBit(6, 1, data);
    EXPECT_EQ(data[1], 0x1B);
    EXPECT_EQ(data[0], 0x00);
    EXPECT_TRUE(Utils.GetBit(1, data, 4));
    EXPECT_FALSE(Utils.GetBit(1, data, 5));
}

TEST_F(S7UtilsValueTest, GetStringChecksHeaderAndArea) {
    struct Case {
        const char* Name;
        Bytes Data;
        int32_t Pos;
        uint16_t BufferSize;
        std::string Expected;
    };
    // Maximum 10 and actual 3 make an area of 2 + 10 = 12 bytes. With a buffer size of 11 this
    // area overruns by one, so that case returns an empty string.
    const Bytes abc = {0x0A, 0x03, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0};
    // An empty result stands for every rejection. The "negative offset" case at -4 would find a
    // valid header "ab" if it were accepted. Adding the header and area to the int32 maximum
    // offset leaves the int32 range.
    const Case cases[] = {
        {"plain", abc, 0, 12, "abc"},
        {"actual above maximum", {0x02, 0x03, 'a', 'b', 'c', 0}, 0, 6, ""},
        {"buffer below four bytes", {0x01, 0x01, 'a'}, 0, 3, ""},
        {"maximum length zero", {0x00, 0x00, 'a', 'b'}, 0, 4, ""},
        {"area one byte too long", abc, 0, 11, ""},
        {"area exactly fills buffer", {0x02, 0x02, 'x', 'y'}, 0, 4, "xy"},
        {"at offset", {0xEE, 0x03, 0x02, 'h', 'i', 'z'}, 1, 6, "hi"},
        {"zero byte is a character", {0x03, 0x03, 'a', 0, 'b'}, 0, 5, std::string("a\0b", 3)},
        {"full actual length", {0x03, 0x03, 'x', 'y', 'z'}, 0, 5, "xyz"},
        {"header outside buffer", {0x01, 0x01, 'a', 'b', 0x05}, 4, 5, ""},
        {"negative offset", {0x02, 0x02, 'a', 'b', 0x02, 0x02, 'c', 'd'}, -4, 8, ""},
        {"offset near int32 maximum", abc, std::numeric_limits<int32_t>::max(), 12, ""},
    };
    for (const Case& c : cases) {
        const uint8_t* base = c.Data.data();
        if (c.Pos < 0) base += 4;  // so that a wrongly accepted offset still reads valid memory
        EXPECT_EQ(Utils.GetString(c.Pos, base, c.BufferSize), c.Expected) << c.Name;
    }
    EXPECT_EQ(Utils.GetString(0, nullptr, 100), "");
}

TEST_F(S7UtilsValueTest, SetStringWritesWholeAreaOrNothing) {
    struct Case {
        uint16_t MaxLen;
        Bytes Expected;  // 10-byte buffer pre-filled with 0xEE
    };
    // "hello" is cut to the maximum: 3 gives "hel". With 8, the area fills all 10 bytes and three
    // zero bytes pad the unused room. With 9, the area of 11 bytes does not fit, so nothing is
    // written. A maximum of 0 still writes the header.
    const Case cases[] = {
        {3, {0x03, 0x03, 'h', 'e', 'l', 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {8, {0x08, 0x05, 'h', 'e', 'l', 'l', 'o', 0x00, 0x00, 0x00}},
        {9, Bytes(10, 0xEE)},  // area of 11 bytes does not fit
        {0, {0x00, 0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        Bytes buffer(10, 0xEE);
        Utils.SetString("hello", c.MaxLen, 0, buffer.data(), 10);
        EXPECT_EQ(buffer, c.Expected) << "MaxLen " << c.MaxLen;
    }
}

TEST_F(S7UtilsValueTest, SetStringRejectsBadPlacesWithoutWriting) {
    struct Case {
        const char* Name;
        int32_t Pos;
        uint16_t MaxLen;
        uint16_t BufferSize;
    };
    const Case cases[] = {
        {"buffer below four bytes", 0, 1, 3},
        {"negative offset", -1, 2, 10},
        {"offset near int32 maximum", std::numeric_limits<int32_t>::max(), 2, 10},
        {"maximum length near uint16 maximum", 0, 0xFFFF, 10},
        {"area past end at offset", 6, 3, 10},
    };
    for (const Case& c : cases) {
        // The buffer starts 5 bytes into a 20-byte store. A stray write a little before or after
        // it then changes a visible 0xEE byte. "area past end" needs 6 + 2 + 3 = 11 bytes of a
        // 10-byte buffer.
        Bytes storage(20, 0xEE);
        Utils.SetString("ab", c.MaxLen, c.Pos, storage.data() + 5, c.BufferSize);
        EXPECT_EQ(storage, Bytes(20, 0xEE)) << c.Name;
    }
    Utils.SetString("ab", 2, 0, nullptr, 10);  // must not crash
}

TEST_F(S7UtilsValueTest, SetStringAtOffsetFillsOnlyItsArea) {
    Bytes buffer(10, 0xEE);
    Utils.SetString("ab", 4, 3, buffer.data(), 10);
    // Offset 3 with maximum 4 gives an area over bytes 3 to 8: header 04 02, "ab", then two zero
    // bytes. Byte 9 stays 0xEE.
    EXPECT_EQ(buffer, (Bytes{0xEE, 0xEE, 0xEE, 0x04, 0x02, 'a', 'b', 0, 0, 0xEE}));
    EXPECT_EQ(Utils.GetString(3, buffer.data(), 10), "ab");
}

// Each header byte keeps only the low 8 bits. Bytes 2 to 281 hold the 280 characters and bytes 282
// to 301 the 20 zero bytes of padding up to 300. The last 8 bytes of the 310-byte buffer stay
// untouched.
TEST_F(S7UtilsValueTest, SetStringLongerThan255KeepsLowHeaderBits) {
    const std::string text(280, 'q');
    Bytes buffer(310, 0xEE);
    Utils.SetString(text, 300, 0, buffer.data(), static_cast<uint16_t>(buffer.size()));
    EXPECT_EQ(buffer[0], 44);  // 300 mod 256
    EXPECT_EQ(buffer[1], 24);  // 280 mod 256
    EXPECT_EQ(std::string(buffer.begin() + 2, buffer.begin() + 282), text);
    EXPECT_EQ(Bytes(buffer.begin() + 282, buffer.begin() + 302), Bytes(20, 0x00));
    EXPECT_EQ(Bytes(buffer.begin() + 302, buffer.end()), Bytes(8, 0xEE));
}

}  // namespace
}  // namespace corvane::testing
