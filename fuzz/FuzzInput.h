#pragma once

// Reads a fuzz input front to back: choices first, the rest as payload.
// Reading past the end gives zeros and empty spans, never an error.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::fuzzing {

class TFuzzInput {
  public:
    TFuzzInput(const uint8_t* data, size_t size) : Next(data), End(data + size) {}

    bool Empty() const { return Next == End; }
    size_t Left() const { return static_cast<size_t>(End - Next); }
    uint8_t Byte() { return Empty() ? 0 : *Next++; }
    uint16_t Word() {
        const uint16_t high = Byte();
        return static_cast<uint16_t>(high << 8 | Byte());
    }
    // Up to count bytes.
    std::vector<uint8_t> Take(size_t count) {
        count = std::min(count, Left());
        std::vector<uint8_t> bytes(Next, Next + count);
        Next += count;
        return bytes;
    }
    // A length byte, then that many bytes.
    std::vector<uint8_t> Chunk() { return Take(Byte()); }
    std::vector<uint8_t> Rest() { return Take(Left()); }

  private:
    const uint8_t* Next;
    const uint8_t* End;
};

}  // namespace corvane::fuzzing
