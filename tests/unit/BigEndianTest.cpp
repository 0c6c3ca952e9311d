#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "util/BigEndian.h"

namespace corvane::testing {
namespace {

using TBytes = std::vector<uint8_t>;

// Bytes with the high bit set in every position, so a sign extension or a
// swapped byte shows in the value.
const TBytes kWire = {0xDE, 0xAD, 0xBE, 0xEF, 0x80, 0x01};

// One field: where it is claimed to be, and what a read of it finds (when it fits).
struct Field {
    int32_t Size, Pos, Width;
    bool Fits;
    uint32_t Value;
};

const Field kFields[] = {
    {6, 0, 2, true, 0xDEAD},     {6, 4, 2, true, 0x8001},  // the last two bytes
    {6, 5, 2, false, 0},                                   // one byte past the end
    {6, 6, 2, false, 0},                                   // at the end
    {2, 0, 2, true, 0xDEAD},                               // the buffer is exactly the field
    {1, 0, 2, false, 0},                                   // buffer shorter than the field
    {0, 0, 2, false, 0},         {6, -1, 2, false, 0},        {-2, 0, 2, false, 0},
    {6, INT32_MAX, 2, false, 0},  // a position that would overflow an addition
    {6, 0, 4, true, 0xDEADBEEF}, {6, 2, 4, true, 0xBEEF8001}, {6, 3, 4, false, 0},
    {3, 0, 4, false, 0},         {6, INT32_MIN, 4, false, 0},
};

bool Read(const uint8_t* buffer, const Field& f, uint32_t& value) {
    if (f.Width == 4) return ReadBigEndian32(buffer, f.Size, f.Pos, value);
    uint16_t word = static_cast<uint16_t>(value);
    const bool ok = ReadBigEndian16(buffer, f.Size, f.Pos, word);
    value = word;
    return ok;
}

bool Write(uint8_t* buffer, const Field& f, uint32_t value) {
    if (f.Width == 4) return WriteBigEndian32(buffer, f.Size, f.Pos, value);
    return WriteBigEndian16(buffer, f.Size, f.Pos, static_cast<uint16_t>(value));
}

TEST(BigEndianTest, ReadsOnlyFieldsInsideTheBuffer) {
    for (const Field& f : kFields) {
        SCOPED_TRACE(::testing::Message()
                     << "size " << f.Size << " pos " << f.Pos << " width " << f.Width);
        uint32_t value = 0x5A5A;  // a refused read leaves it as it was
        EXPECT_EQ(Read(kWire.data(), f, value), f.Fits);
        EXPECT_EQ(value, f.Fits ? f.Value : 0x5A5Au);
    }
}

TEST(BigEndianTest, WritesOnlyFieldsInsideTheBufferAndOnlyTheirBytes) {
    for (const Field& f : kFields) {
        SCOPED_TRACE(::testing::Message()
                     << "size " << f.Size << " pos " << f.Pos << " width " << f.Width);
        TBytes buffer(kWire.size(), 0x00);
        EXPECT_EQ(Write(buffer.data(), f, f.Fits ? f.Value : 0xFFFFFFFFu), f.Fits);
        TBytes expected(kWire.size(), 0x00);
        if (f.Fits) {
            for (int32_t i = 0; i < f.Width; ++i) expected[f.Pos + i] = kWire[f.Pos + i];
        }
        EXPECT_EQ(buffer, expected);
    }
}

TEST(BigEndianTest, NoBufferIsNoField) {
    uint16_t word = 7;
    uint32_t dword = 7;
    EXPECT_FALSE(ReadBigEndian16(nullptr, 2, 0, word));
    EXPECT_FALSE(ReadBigEndian32(nullptr, 4, 0, dword));
    EXPECT_FALSE(WriteBigEndian16(nullptr, 2, 0, word));
    EXPECT_FALSE(WriteBigEndian32(nullptr, 4, 0, dword));
    EXPECT_EQ(word, 7);
    EXPECT_EQ(dword, 7u);
}

}  // namespace
}  // namespace corvane::testing
