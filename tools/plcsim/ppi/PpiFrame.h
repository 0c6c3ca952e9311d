#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::plcsim {

// PPI frames as the simulated S7-200 sees them: the variable frame
// 68 LE LE 68 DA SA FC data FCS 16 (LE counts DA, SA, FC and the data; FCS is
// the sum of those bytes modulo 256), the fixed frame 10 DA SA FC FCS 16 and
// the single-byte short acknowledgement E5.
inline constexpr uint8_t kPpiVariableStart = 0x68;
inline constexpr uint8_t kPpiFixedStart = 0x10;
inline constexpr uint8_t kPpiEnd = 0x16;
inline constexpr uint8_t kPpiShortAck = 0xE5;
inline constexpr size_t kPpiFixedSize = 6;
inline constexpr size_t kPpiVariableOverhead = 6;  // start, LE, LE, start, FCS, end
inline constexpr size_t kPpiMaxData = 252;         // LE is one byte and counts DA, SA, FC
// Function codes: a request (SRD, with or without the frame-count bit), a poll
// (the frame-count bit toggles), the CPU's response.
inline constexpr uint8_t kPpiRequestFc = 0x6C;
inline constexpr uint8_t kPpiPollFc = 0x5C;
inline constexpr uint8_t kPpiPollFcToggled = 0x7C;
inline constexpr uint8_t kPpiResponseFc = 0x08;

struct TPpiFrame {
    bool Fixed = false;  // a 6-byte frame (poll) rather than a variable one
    uint8_t Dest = 0;
    uint8_t Source = 0;
    uint8_t Function = 0;
    std::vector<uint8_t> Data;  // the S7 PDU of a variable frame
};

uint8_t PpiChecksum(const uint8_t* bytes, size_t count);
// A variable frame; data is cut to kPpiMaxData bytes.
std::vector<uint8_t> BuildPpiVariableFrame(uint8_t dest, uint8_t source, uint8_t function,
                                           const std::vector<uint8_t>& data);
std::vector<uint8_t> BuildPpiFixedFrame(uint8_t dest, uint8_t source, uint8_t function);

// Collects bytes from the line into whole, intact frames. Bytes that start
// no frame are skipped, and a frame whose length header, checksum or end
// byte is wrong is dropped byte by byte until a frame start lines up again.
class TPpiFrameReader {
  public:
    void Push(const uint8_t* data, size_t length);
    // The next whole frame, false when none is complete yet.
    bool Next(TPpiFrame& frame);
    void Reset() { Pending.clear(); }
    size_t Buffered() const { return Pending.size(); }
    size_t Dropped() const { return DroppedBytes; }

  private:
    enum class TScan { Frame, Incomplete, Broken };
    TScan ScanFixed(TPpiFrame& frame, size_t& size) const;
    TScan ScanVariable(TPpiFrame& frame, size_t& size) const;
    void Drop(size_t count);

    std::vector<uint8_t> Pending;
    size_t DroppedBytes = 0;
};

}  // namespace corvane::plcsim
