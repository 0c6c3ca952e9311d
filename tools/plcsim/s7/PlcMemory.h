#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "s7/PlcClock.h"

namespace corvane::plcsim {

enum class TAccessResult { Ok, OutOfRange, MissingDb, UnknownArea };

// The memory of the simulated CPU: process images, flags, data blocks, timers,
// counters and the clock. Every method is thread-safe. Areas are addressed by
// their S7 area codes; timers and counters are words, stored big-endian the
// way a CPU delivers them, and counted in elements, not bytes.
class TPlcMemory {
  public:
    static constexpr size_t kDefaultImageSize = 512;  // inputs, outputs
    static constexpr size_t kDefaultFlagSize = 1024;
    static constexpr size_t kDefaultTimerCount = 256;  // timers, counters
    static constexpr int kMaxDbNumber = 65535;
    static constexpr size_t kMaxDbLength = 65535;

    TPlcMemory();

    // Creates or resizes an area (inputs, outputs, flags, analog areas); contents are kept
    // where they fit. Not for data blocks, timers or counters.
    bool SetAreaSize(uint8_t area, size_t bytes);
    void SetTimerCount(size_t count);
    void SetCounterCount(size_t count);

    // Creates a zero-filled data block (replacing an existing one of that number).
    bool DefineDb(int number, size_t length);
    bool RemoveDb(int number);
    int DbLength(int number) const;  // -1 when the block does not exist

    // Byte access; dbNumber is used for the data block area only.
    TAccessResult SetBytes(uint8_t area, int dbNumber, size_t start,
                           const std::vector<uint8_t>& bytes);
    TAccessResult GetBytes(uint8_t area, int dbNumber, size_t start, size_t count,
                           std::vector<uint8_t>& out) const;
    TAccessResult SetBit(uint8_t area, int dbNumber, size_t bitAddress, bool value);
    TAccessResult GetBit(uint8_t area, int dbNumber, size_t bitAddress, bool& value) const;

    // Timer and counter words by element number, by any of the codes 0x1C..0x1F
    // (which family's codes a CPU answers to is for its S7 side to decide).
    TAccessResult SetElements(uint8_t area, size_t first, const std::vector<uint8_t>& bytes);
    TAccessResult GetElements(uint8_t area, size_t first, size_t count,
                              std::vector<uint8_t>& out) const;
    TAccessResult SetTimer(size_t number, uint16_t word);
    TAccessResult SetCounter(size_t number, uint16_t word);
    uint16_t Timer(size_t number) const;    // 0 when out of range
    uint16_t Counter(size_t number) const;  // 0 when out of range

    // The clock runs from the value set unless it is frozen.
    bool SetClock(const TPlcClock& value, bool running = true);
    bool AdjustClock(const TPlcClock& value);  // as a set-clock request: keeps running or frozen
    TPlcClock Clock() const;

  private:
    std::vector<uint8_t>* Find(uint8_t area, int dbNumber, TAccessResult& why);
    const std::vector<uint8_t>* Find(uint8_t area, int dbNumber, TAccessResult& why) const;

    mutable std::mutex Mutex;
    std::map<uint8_t, std::vector<uint8_t>> Areas;  // also timers (0x1D) and counters (0x1C)
    std::map<int, std::vector<uint8_t>> DataBlocks;
    int64_t ClockBaseMs = 0;
    std::chrono::steady_clock::time_point ClockSetAt;
    bool ClockRunning = true;
};

// True for the codes that address timer or counter elements.
bool IsElementArea(uint8_t area);

}  // namespace corvane::plcsim
