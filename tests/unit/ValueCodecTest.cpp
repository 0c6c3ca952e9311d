/*
 * Tests DecodeValue and EncodeValue, which move an item's value between the bytes a PLC holds and
 * the item's Value in host form. MakeItem sizes each item through ItemSizeOfType. Every case first
 * decodes the PLC bytes into Value, then encodes that Value back into a buffer that has 0xEE
 * sentinel bytes past its room. The checks are that the round trip gives back exactly the PLC
 * bytes and never touches a sentinel, that bit items read and change one bit, and that an item
 * without enough room is skipped whole or, for a block, written only as far as it fits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "link/ValueCodec.h"

namespace corvane::testing {
namespace {

using TBytes = std::vector<uint8_t>;

// A failed ItemSizeOfType is recorded as a test failure, but the item is still returned. Its Value
// is zero-filled to the Size that call reports.
std::unique_ptr<TPlexaItem> MakeItem(int32_t type, uint16_t length = 0, uint8_t bit = 0) {
    auto item = std::make_unique<TPlexaItem>();
    item->Type = type;
    item->Bit = bit;
    EXPECT_TRUE(ItemSizeOfType(type, length, item->Size, item->MaxLen));
    item->Value.assign(static_cast<size_t>(item->Size), 0);
    return item;
}

// Gives the raw bytes of value in the host's own memory order, so the expected Host bytes follow
// the machine while the Plc bytes are written most significant first. On a little-endian host,
// 0x1234 gives {0x34, 0x12}.
template <typename T>
TBytes HostBytes(T value) {
    TBytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

struct TCodecCase {
    std::string Name;
    int32_t Type;
    // Passed to ItemSizeOfType; 0 for the fixed-size types.
    uint16_t Length;
    uint8_t Bit;
    TBytes Plc;   // the PLC's bytes
    TBytes Host;  // the item's Value
};

// In the string case the first two PLC bytes equal the item's Length (4) and the number of
// characters (3). The real case is 1.5f in IEEE 754 single precision, most significant byte first.
std::vector<TCodecCase> Cases() {
    return {
        {"byte", CV_TYPE_BYTE, 0, 0, {0xAB}, {0xAB}},
        {"word", CV_TYPE_WORD, 0, 0, {0x12, 0x34}, HostBytes<uint16_t>(0x1234)},
        {"dword", CV_TYPE_DWORD, 0, 0, {0x12, 0x34, 0x56, 0x78}, HostBytes<uint32_t>(0x12345678)},
        {"real", CV_TYPE_REAL, 0, 0, {0x3F, 0xC0, 0x00, 0x00}, HostBytes(1.5f)},
        {"string", CV_TYPE_STRING, 4, 0, {4, 3, 'a', 'b', 'c', 0}, {'a', 'b', 'c', 0, 0, 0}},
        {"block", CV_TYPE_BLOCK, 3, 0, {1, 2, 3}, {1, 2, 3}},
    };
}

TEST(ValueCodecTest, DecodesAndEncodesEveryType) {
    const TS7Utils utils;
    for (const TCodecCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        auto item = MakeItem(c.Type, c.Length, c.Bit);
        DecodeValue(*item, c.Plc.data(), static_cast<int32_t>(c.Plc.size()), utils);
        EXPECT_EQ(c.Host, item->Value);
        // The buffer is two bytes longer than the room passed to EncodeValue, so the trailing 0xEE
        // pair must survive unchanged.
        TBytes plc(c.Plc.size() + 2, 0xEE);
        EncodeValue(*item, plc.data(), static_cast<int32_t>(c.Plc.size()), utils);
        TBytes expected = c.Plc;
        expected.insert(expected.end(), {0xEE, 0xEE});
        EXPECT_EQ(expected, plc);
    }
}

// A bit item reads its own bit of the byte and changes only that bit.
TEST(ValueCodecTest, BitItemsTouchOnlyTheirBit) {
    struct TBitCase {
        uint8_t Bit;
        uint8_t PlcByte;
        uint8_t Decoded;
        uint8_t Written;      // the item's Value when encoded
        uint8_t EncodedByte;  // PlcByte afterwards
    };
    // Second row: 0xF7 is 11110111, so bit 3 decodes as 0, and writing 1 sets just that bit,
    // giving 0xFF.
    const TBitCase cases[] = {
        {3, 0x08, 1, 0, 0x00},
        {3, 0xF7, 0, 1, 0xFF},
        {0, 0x01, 1, 2, 0x01},  // any non-zero value sets the bit
        {7, 0x7F, 0, 0, 0x7F},
    };
    const TS7Utils utils;
    for (const TBitCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Bit));
        auto item = MakeItem(CV_TYPE_BIT, 0, c.Bit);
        DecodeValue(*item, &c.PlcByte, 1, utils);
        EXPECT_EQ(c.Decoded, item->Value[0]);
        item->Value[0] = c.Written;
        uint8_t plc = c.PlcByte;
        EncodeValue(*item, &plc, 1, utils);
        EXPECT_EQ(c.EncodedByte, plc);
        // BitValueOf folds any non-zero Value to 1.
        EXPECT_EQ(c.Written != 0 ? 1 : 0, BitValueOf(*item));
    }
}

// Too little room: nothing is read or written past it, and the value stays.
TEST(ValueCodecTest, NeverReachesPastItsRoom) {
    const TS7Utils utils;
    auto word = MakeItem(CV_TYPE_WORD);
    word->Value = HostBytes<uint16_t>(0x5555);
    const uint8_t plc[2] = {0x12, 0x34};
    // Room 1 is less than the word's 2 bytes, so decoding is skipped and the earlier 0x5555 stays.
    DecodeValue(*word, plc, 1, utils);
    EXPECT_EQ(HostBytes<uint16_t>(0x5555), word->Value);
    TBytes out = {0xEE, 0xEE};
    EncodeValue(*word, out.data(), 1, utils);
    EXPECT_EQ((TBytes{0xEE, 0xEE}), out);

    auto block = MakeItem(CV_TYPE_BLOCK, 4);
    block->Value = {9, 9, 9, 9};
    TBytes two = {0xEE, 0xEE, 0xEE};
    // A block is written as far as the room allows: 2 of its 4 bytes, while the third buffer byte
    // keeps its sentinel.
    EncodeValue(*block, two.data(), 2, utils);
    EXPECT_EQ((TBytes{9, 9, 0xEE}), two);
}

}  // namespace
}  // namespace corvane::testing
