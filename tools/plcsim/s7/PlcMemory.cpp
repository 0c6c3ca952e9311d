/*
 * Holds the simulated CPU's memory: byte areas keyed by area code, data blocks keyed by number,
 * and a clock kept as a base time plus the steady-clock instant it was set. Accessors take the
 * mutex directly or through SetBytes and GetBytes, and locate their block through Find, which
 * expects the lock already held. Bit, element, timer and counter helpers build on those two byte
 * accessors. Timer and counter codes of both families fold to one code before lookup, so either
 * code reaches the same bytes.
 */
#include "s7/PlcMemory.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "LocalTime.h"
#include "s7/S7Constants.h"

namespace corvane::plcsim {
namespace {

// Timers and counters are one 16-bit word each.
constexpr size_t kElementSize = 2;

// Both CPU families' timer and counter codes address the same elements.
uint8_t CanonicalArea(uint8_t area) {
    if (area == kAreaCounters200) return kAreaCounters;
    if (area == kAreaTimers200) return kAreaTimers;
    return area;
}

bool RangeFits(const std::vector<uint8_t>& block, size_t start, size_t count) {
    // Written as a subtraction so a huge start or count cannot overflow: start 10 with count 0
    // fits a 10-byte block, start 11 does not.
    return start <= block.size() && block.size() - start >= count;
}

TPlcClock HostLocalTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    testsupport::LocalCalendarTime(seconds, local);
    TPlcClock clock;
    clock.Year = local.tm_year + 1900;
    clock.Month = local.tm_mon + 1;
    clock.Day = local.tm_mday;
    clock.Hour = local.tm_hour;
    clock.Minute = local.tm_min;
    // A leap second reported as 60 is held at 59, the most Valid accepts.
    clock.Second = local.tm_sec > 59 ? 59 : local.tm_sec;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    // Milliseconds come from the same reading as the seconds above.
    clock.Millisecond = static_cast<int>(ms.count() % 1000);
    return clock;
}

}  // namespace

bool IsElementArea(uint8_t area) {
    const uint8_t canonical = CanonicalArea(area);
    return canonical == kAreaCounters || canonical == kAreaTimers;
}

TPlcMemory::TPlcMemory() {
    Areas[kAreaInputs].resize(kDefaultImageSize);
    Areas[kAreaOutputs].resize(kDefaultImageSize);
    Areas[kAreaFlags].resize(kDefaultFlagSize);
    Areas[kAreaTimers].resize(kDefaultTimerCount * kElementSize);
    Areas[kAreaCounters].resize(kDefaultTimerCount * kElementSize);
    TPlcClock now = HostLocalTime();
    // A host time outside 1990..2089 falls back to the default 2000-01-01 00:00, since SetClock
    // refuses invalid values.
    if (!now.Valid()) now = TPlcClock();
    SetClock(now, true);
}

bool TPlcMemory::SetAreaSize(uint8_t area, size_t bytes) {
    // Data blocks live in their own map and timers and counters are sized in elements, so both are
    // refused here.
    if (area == kAreaDataBlock || IsElementArea(area)) return false;
    std::lock_guard<std::mutex> guard(Mutex);
    // Any other code creates an area on first use; resize keeps existing bytes and zero-fills
    // growth.
    Areas[area].resize(bytes);
    return true;
}

void TPlcMemory::SetTimerCount(size_t count) {
    std::lock_guard<std::mutex> guard(Mutex);
    // Counts are elements: 256 timers take 512 bytes.
    Areas[kAreaTimers].resize(count * kElementSize);
}

void TPlcMemory::SetCounterCount(size_t count) {
    std::lock_guard<std::mutex> guard(Mutex);
    Areas[kAreaCounters].resize(count * kElementSize);
}

bool TPlcMemory::DefineDb(int number, size_t length) {
    // Refused numbers or lengths leave any existing block untouched.
    if (number < 1 || number > kMaxDbNumber || length > kMaxDbLength) return false;
    std::lock_guard<std::mutex> guard(Mutex);
    // Assigning a new vector zero-fills even an existing block's contents.
    DataBlocks[number] = std::vector<uint8_t>(length);
    return true;
}

bool TPlcMemory::RemoveDb(int number) {
    std::lock_guard<std::mutex> guard(Mutex);
    return DataBlocks.erase(number) > 0;
}

int TPlcMemory::DbLength(int number) const {
    std::lock_guard<std::mutex> guard(Mutex);
    const auto it = DataBlocks.find(number);
    return it == DataBlocks.end() ? -1 : static_cast<int>(it->second.size());
}

std::vector<uint8_t>* TPlcMemory::Find(uint8_t area, int dbNumber, TAccessResult& why) {
    // The non-const lookup calls the const one and removes const from its result, so the lookup
    // lives in one place.
    const auto* found = static_cast<const TPlcMemory*>(this)->Find(area, dbNumber, why);
    return const_cast<std::vector<uint8_t>*>(found);
}

// Callers hold Mutex; Find does not lock. dbNumber matters only for the data block area.
const std::vector<uint8_t>* TPlcMemory::Find(uint8_t area, int dbNumber, TAccessResult& why) const {
    if (area == kAreaDataBlock) {
        const auto it = DataBlocks.find(dbNumber);
        why = it == DataBlocks.end() ? TAccessResult::MissingDb : TAccessResult::Ok;
        return it == DataBlocks.end() ? nullptr : &it->second;
    }
    // Either family's timer or counter code finds the same vector.
    const auto it = Areas.find(CanonicalArea(area));
    why = it == Areas.end() ? TAccessResult::UnknownArea : TAccessResult::Ok;
    return it == Areas.end() ? nullptr : &it->second;
}

TAccessResult TPlcMemory::SetBytes(uint8_t area, int dbNumber, size_t start,
                                   const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> guard(Mutex);
    TAccessResult why;
    std::vector<uint8_t>* block = Find(area, dbNumber, why);
    if (!block) return why;
    // An out-of-range write changes nothing; there is no partial copy.
    if (!RangeFits(*block, start, bytes.size())) return TAccessResult::OutOfRange;
    std::copy(bytes.begin(), bytes.end(), block->begin() + static_cast<std::ptrdiff_t>(start));
    return TAccessResult::Ok;
}

TAccessResult TPlcMemory::GetBytes(uint8_t area, int dbNumber, size_t start, size_t count,
                                   std::vector<uint8_t>& out) const {
    std::lock_guard<std::mutex> guard(Mutex);
    TAccessResult why;
    const std::vector<uint8_t>* block = Find(area, dbNumber, why);
    if (!block) return why;
    if (!RangeFits(*block, start, count)) return TAccessResult::OutOfRange;
    const auto first = block->begin() + static_cast<std::ptrdiff_t>(start);
    out.assign(first, first + static_cast<std::ptrdiff_t>(count));
    return TAccessResult::Ok;
}

TAccessResult TPlcMemory::SetBit(uint8_t area, int dbNumber, size_t bitAddress, bool value) {
    std::lock_guard<std::mutex> guard(Mutex);
    TAccessResult why;
    std::vector<uint8_t>* block = Find(area, dbNumber, why);
    if (!block) return why;
    const size_t index = bitAddress / 8;
    // Bit address 21 is byte 2, bit 5.
    if (index >= block->size()) return TAccessResult::OutOfRange;
    const uint8_t mask = static_cast<uint8_t>(1u << (bitAddress % 8));
    (*block)[index] =
        static_cast<uint8_t>(value ? (*block)[index] | mask : (*block)[index] & ~mask);
    return TAccessResult::Ok;
}

TAccessResult TPlcMemory::GetBit(uint8_t area, int dbNumber, size_t bitAddress, bool& value) const {
    std::vector<uint8_t> byte;
    // Reuses GetBytes for locking and range checks; value keeps its old content on failure.
    const TAccessResult result = GetBytes(area, dbNumber, bitAddress / 8, 1, byte);
    if (result == TAccessResult::Ok) value = (byte[0] >> (bitAddress % 8)) & 1;
    return result;
}

TAccessResult TPlcMemory::SetElements(uint8_t area, size_t first,
                                      const std::vector<uint8_t>& bytes) {
    if (!IsElementArea(area)) return TAccessResult::UnknownArea;
    // Bounding first keeps first*2 from overflowing before SetBytes checks the real size.
    if (first > kMaxDbLength) return TAccessResult::OutOfRange;
    return SetBytes(area, 0, first * kElementSize, bytes);
}

TAccessResult TPlcMemory::GetElements(uint8_t area, size_t first, size_t count,
                                      std::vector<uint8_t>& out) const {
    if (!IsElementArea(area)) return TAccessResult::UnknownArea;
    if (first > kMaxDbLength || count > kMaxDbLength) return TAccessResult::OutOfRange;
    // Element 3 with count 2 reads bytes 6..9.
    return GetBytes(area, 0, first * kElementSize, count * kElementSize, out);
}

TAccessResult TPlcMemory::SetTimer(size_t number, uint16_t word) {
    // Big-endian: 0x1234 is stored as 0x12, 0x34.
    return SetElements(kAreaTimers, number,
                       {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)});
}

TAccessResult TPlcMemory::SetCounter(size_t number, uint16_t word) {
    return SetElements(kAreaCounters, number,
                       {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)});
}

uint16_t TPlcMemory::Timer(size_t number) const {
    std::vector<uint8_t> bytes;
    // A range error and a stored zero both give 0.
    if (GetElements(kAreaTimers, number, 1, bytes) != TAccessResult::Ok) return 0;
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

uint16_t TPlcMemory::Counter(size_t number) const {
    std::vector<uint8_t> bytes;
    if (GetElements(kAreaCounters, number, 1, bytes) != TAccessResult::Ok) return 0;
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

bool TPlcMemory::SetClock(const TPlcClock& value, bool running) {
    if (!value.Valid()) return false;
    std::lock_guard<std::mutex> guard(Mutex);
    // Storing epoch milliseconds with a steady-clock instant means later host clock changes do not
    // move the simulated clock.
    ClockBaseMs = value.ToEpochMs();
    ClockSetAt = std::chrono::steady_clock::now();
    ClockRunning = running;
    return true;
}

bool TPlcMemory::AdjustClock(const TPlcClock& value) {
    if (!value.Valid()) return false;
    std::lock_guard<std::mutex> guard(Mutex);
    // ClockRunning is left as it is, so a frozen clock stays frozen at the new value.
    ClockBaseMs = value.ToEpochMs();
    ClockSetAt = std::chrono::steady_clock::now();
    return true;
}

TPlcClock TPlcMemory::Clock() const {
    std::lock_guard<std::mutex> guard(Mutex);
    int64_t ms = ClockBaseMs;
    // A frozen clock returns the value set; a running one adds the steady time since: set to
    // 12:00:00.000 and read 1500 ms later gives 12:00:01.500.
    if (ClockRunning) {
        const auto elapsed = std::chrono::steady_clock::now() - ClockSetAt;
        ms += std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    }
    return TPlcClock::FromEpochMs(ms);
}

}  // namespace corvane::plcsim
