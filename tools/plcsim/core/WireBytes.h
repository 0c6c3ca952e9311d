#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::plcsim {

// Read-only window on received bytes. Every accessor checks the bounds and
// reports failure instead of reading past the end, because no length that
// arrives from a client can be trusted.
class TByteView {
  public:
    TByteView() = default;
    TByteView(const uint8_t* data, size_t size) : Data(data), Size(size) {}
    explicit TByteView(const std::vector<uint8_t>& bytes)
        : Data(bytes.data()), Size(bytes.size()) {}

    size_t Length() const { return Size; }
    const uint8_t* Begin() const { return Data; }

    bool U8(size_t pos, uint8_t& out) const {
        if (pos >= Size) return false;
        out = Data[pos];
        return true;
    }
    bool U16(size_t pos, uint16_t& out) const {
        if (pos > Size || Size - pos < 2) return false;
        out = static_cast<uint16_t>(Data[pos] << 8 | Data[pos + 1]);
        return true;
    }
    bool U24(size_t pos, uint32_t& out) const {
        if (pos > Size || Size - pos < 3) return false;
        out = static_cast<uint32_t>(Data[pos]) << 16 | static_cast<uint32_t>(Data[pos + 1]) << 8 |
              Data[pos + 2];
        return true;
    }
    // A sub-window; an empty view when the range does not fit.
    TByteView Sub(size_t pos, size_t count) const {
        if (pos > Size || Size - pos < count) return TByteView();
        return TByteView(Data + pos, count);
    }
    bool Fits(size_t pos, size_t count) const { return pos <= Size && Size - pos >= count; }
    std::vector<uint8_t> Copy() const { return std::vector<uint8_t>(Data, Data + Size); }

  private:
    const uint8_t* Data = nullptr;
    size_t Size = 0;
};

inline void PutU8(std::vector<uint8_t>& out, uint8_t value) {
    out.push_back(value);
}

inline void PutU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

inline void PutBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Overwrites a big-endian word inside an already built buffer; false if it does not fit.
inline bool SetU16(std::vector<uint8_t>& buffer, size_t pos, uint16_t value) {
    if (pos > buffer.size() || buffer.size() - pos < 2) return false;
    buffer[pos] = static_cast<uint8_t>(value >> 8);
    buffer[pos + 1] = static_cast<uint8_t>(value);
    return true;
}

inline uint16_t GetU16(const std::vector<uint8_t>& buffer, size_t pos) {
    uint16_t value = 0;
    TByteView(buffer).U16(pos, value);
    return value;
}

}  // namespace corvane::plcsim
