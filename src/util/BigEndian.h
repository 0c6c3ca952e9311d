#pragma once

#include <cstdint>

namespace corvane {

// 16- and 32-bit values in wire bytes, most significant byte first, at byte
// pos of a buffer of size bytes. Each call checks that the whole field lies
// inside the buffer; when it does not, it returns false and touches nothing
// (neither the buffer nor value).
bool ReadBigEndian16(const uint8_t* buffer, int32_t size, int32_t pos, uint16_t& value);
bool ReadBigEndian32(const uint8_t* buffer, int32_t size, int32_t pos, uint32_t& value);
bool WriteBigEndian16(uint8_t* buffer, int32_t size, int32_t pos, uint16_t value);
bool WriteBigEndian32(uint8_t* buffer, int32_t size, int32_t pos, uint32_t value);

}  // namespace corvane
