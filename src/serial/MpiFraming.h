#pragma once

#include <cstdint>

namespace corvane {

// Control bytes of the MPI adapter's serial line.
constexpr uint8_t kMpiStx = 0x02;
constexpr uint8_t kMpiDle = 0x10;
constexpr uint8_t kMpiEtx = 0x03;

// The check byte's start value: DLE XOR ETX, so that the check byte equals
// the XOR of every byte sent before it.
constexpr uint8_t kMpiCheckSeed = kMpiDle ^ kMpiEtx;
// DLE, ETX and the check byte after the payload.
constexpr int32_t kMpiBlockTrailer = 3;

// The check byte of a payload: the seed XORed with every byte other than DLE
// (a doubled DLE cancels out).
uint8_t MpiCheckByte(const uint8_t* payload, int32_t length);

// The block on the wire for a payload: every DLE doubled, then DLE, ETX and
// the check byte (sent once, even when it is a DLE). Its length, or 0 when it
// does not fit capacity (nothing is written then).
int32_t EncodeMpiBlock(const uint8_t* payload, int32_t length, uint8_t* out, int32_t capacity);

// The length of the block for a payload (payload with DLEs doubled, then
// DLE, ETX and the check byte).
int64_t MpiBlockLength(const uint8_t* payload, int32_t length);

// Collects one received block, a byte at a time, into a buffer of its own
// capacity: a doubled DLE is stored once, DLE ETX ends the payload and the
// check byte after it is stored too. A block that would not fit is refused
// at once, before anything is stored past the buffer.
class TMpiBlockReader {
  public:
    enum class TState {
        More,         // the block goes on
        LoneControl,  // the first byte was DLE or STX: a control byte, not a block
        Complete,     // payload, DLE, ETX and check byte stored
        Overflow      // the block does not fit the buffer
    };

    TMpiBlockReader(uint8_t* buffer, int32_t capacity) : Buffer(buffer), Capacity(capacity) {}

    TState Add(uint8_t byte);
    // Bytes stored: payload, DLE, ETX and check byte once complete.
    int32_t Count() const { return Stored; }
    // True when the stored check byte is the one that the payload calls for.
    bool CheckByteMatches() const;

  private:
    bool Store(uint8_t byte);

    uint8_t* Buffer;
    int32_t Capacity;
    int32_t Stored = 0;
    bool AfterDle = false;   // the last byte was a single DLE
    bool InTrailer = false;  // DLE ETX came: the next byte is the check byte
};

}  // namespace corvane
