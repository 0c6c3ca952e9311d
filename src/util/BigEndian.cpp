/*
 * Reads and writes big-endian 16- and 32-bit fields, with a bounds check before any byte is
 * touched; the shared loops move whole bytes, most significant first.
 */
#include "util/BigEndian.h"

namespace corvane {

namespace {

// Written so that no sum can overflow, whatever size and pos hold.
bool FieldFits(const uint8_t* buffer, int32_t size, int32_t pos, int32_t width) {
    // size >= width is tested first, so size - width cannot go negative; size 10, pos 8, width 4
    // fails since 8 > 6.
    return buffer != nullptr && pos >= 0 && size >= width && pos <= size - width;
}

uint32_t ReadBytes(const uint8_t* at, int32_t width) {
    uint32_t value = 0;
    // Bytes 12 34 give 0x1234.
    for (int32_t i = 0; i < width; ++i) value = (value << 8) | at[i];
    return value;
}

void WriteBytes(uint8_t* at, int32_t width, uint32_t value) {
    // Fills from the last byte back, so the low byte ends up last.
    for (int32_t i = width - 1; i >= 0; --i) {
        at[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

}  // namespace

bool ReadBigEndian16(const uint8_t* buffer, int32_t size, int32_t pos, uint16_t& value) {
    if (!FieldFits(buffer, size, pos, 2)) return false;
    value = static_cast<uint16_t>(ReadBytes(buffer + pos, 2));
    return true;
}

bool ReadBigEndian32(const uint8_t* buffer, int32_t size, int32_t pos, uint32_t& value) {
    if (!FieldFits(buffer, size, pos, 4)) return false;
    value = ReadBytes(buffer + pos, 4);
    return true;
}

bool WriteBigEndian16(uint8_t* buffer, int32_t size, int32_t pos, uint16_t value) {
    if (!FieldFits(buffer, size, pos, 2)) return false;
    WriteBytes(buffer + pos, 2, value);
    return true;
}

bool WriteBigEndian32(uint8_t* buffer, int32_t size, int32_t pos, uint32_t value) {
    if (!FieldFits(buffer, size, pos, 4)) return false;
    WriteBytes(buffer + pos, 4, value);
    return true;
}

}  // namespace corvane
