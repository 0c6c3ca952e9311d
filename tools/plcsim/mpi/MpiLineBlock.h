#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::plcsim {

// Control bytes of the MPI adapter's serial line.
constexpr uint8_t kLineStx = 0x02;
constexpr uint8_t kLineDle = 0x10;
constexpr uint8_t kLineEtx = 0x03;

// A block as the adapter sends it: DLEs of the payload doubled, then DLE,
// ETX and the XOR of every byte before (sent once).
std::vector<uint8_t> FrameLineBlock(const std::vector<uint8_t>& payload);

// Takes one block from the PC byte by byte: undoes the DLE doubling and
// checks the closing XOR. Payloads longer than kMaxPayload are cut off and
// judged broken.
class TLineBlockParser {
  public:
    static constexpr size_t kMaxPayload = 4096;
    enum class TResult { More, Sound, Broken };

    TResult Add(uint8_t byte);
    void Clear();
    const std::vector<uint8_t>& Payload() const { return Bytes; }
    bool Started() const { return Seen > 0; }

  private:
    void Keep(uint8_t byte);

    std::vector<uint8_t> Bytes;
    size_t Seen = 0;
    uint8_t Xor = 0;  // of every byte received so far
    bool Escape = false;
    bool AwaitingCheck = false;
    bool TooLong = false;
};

}  // namespace corvane::plcsim
