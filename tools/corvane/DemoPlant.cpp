/*
 * Drives a simulated PLC's memory as a small process would. Animate derives every value from the
 * milliseconds since the start, so the same elapsed time gives the same memory. Start writes the
 * values for time zero, then a worker thread runs Run, which wakes every 50 ms and animates with
 * the steady-clock time since it began. Stop sets Stopping under the mutex and notifies the
 * condition variable so the wait ends at once, then joins; the destructor calls Stop. Values are
 * laid out as the PLC holds them: big-endian words and reals, S7 strings, BCD counters and S5TIME
 * words.
 */
#include "DemoPlant.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "s7/S7Constants.h"

namespace corvane::cli {

namespace {

using plcsim::kAreaDataBlock;
using plcsim::kAreaFlags;

// How often the plant moves: faster than any refresh the demo shows.
constexpr int kStepMs = 50;
constexpr double kPi = 3.14159265358979323846;
// The timer counts down from 10 s and starts over each period; see the trace in Animate.
constexpr int64_t kTimerPeriodMs = 10000;
// Four phases of 2 s each repeat every 8 s (see PhaseAt).
const char* const kPhases[] = {"filling", "heating", "mixing", "draining"};

std::vector<uint8_t> BigEndian16(uint16_t value) {
    return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

std::vector<uint8_t> BigEndianReal(float value) {
    uint32_t bits = 0;
    // memcpy takes the float's bits without breaking aliasing rules; the bytes then go out most
    // significant first.
    std::memcpy(&bits, &value, sizeof bits);
    return {static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
}

// An S7 string: capacity, length, characters, the rest zero.
std::vector<uint8_t> S7String(const std::string& text, size_t capacity) {
    // Text longer than the capacity is cut: 20 characters in a capacity of 16 keep 16.
    const size_t length = std::min(text.size(), capacity);
    std::vector<uint8_t> bytes(capacity + 2, 0);
    bytes[0] = static_cast<uint8_t>(capacity);
    bytes[1] = static_cast<uint8_t>(length);
    std::memcpy(bytes.data() + 2, text.data(), length);
    return bytes;
}

// Packs the last three decimal digits as BCD nibbles: 427 becomes 0x0427, and 1427 loses its
// thousands.
uint16_t Bcd3(int value) {
    return static_cast<uint16_t>((value / 100 % 10) << 8 | (value / 10 % 10) << 4 | value % 10);
}

// An S5TIME word: the finest of the four time bases (10 ms .. 10 s) whose
// three BCD digits hold the time.
uint16_t S5Time(int64_t ms) {
    int64_t unit = 10;
    int base = 0;
    // Trace for 10000 ms: 1000 at 10 ms is too many digits, so 100 at 100 ms with base 1, giving
    // 0x1100.
    while (ms / unit > 999 && base < 3) {
        unit *= 10;
        ++base;
    }
    // At base 3 the loop stops even when the count is still above 999, so the count is capped
    // here.
    const int count = static_cast<int>(std::min<int64_t>(ms / unit, 999));
    return static_cast<uint16_t>(base << 12 | Bcd3(count));
}

void SetLamps(plcsim::TPlcMemory& memory, int64_t elapsedMs) {
    // 0.75 s on, 0.75 s off: a period that frames shown once a second do not
    // sample at the same phase every time.
    const bool blink = elapsedMs % 1500 < 750;
    // The valve toggles every 1.5 s, half as often as the blink.
    const bool valve = elapsedMs % 3000 < 1500;
    // SetBit takes a bit offset within the block: byte 6 starts at bit 48, so the two lamps are
    // bits 48 and 49.
    const size_t byteBit = static_cast<size_t>(kLampByte) * 8;
    memory.SetBit(kAreaDataBlock, kPlantDb, byteBit + kBlinkBit, blink);
    memory.SetBit(kAreaDataBlock, kPlantDb, byteBit + kValveBit, valve);
}

}  // namespace

TDemoPlant::TDemoPlant(plcsim::TPlcMemory& memory) : Memory(memory) {}

TDemoPlant::~TDemoPlant() {
    Stop();
}

void TDemoPlant::Start() {
    // A second Start while the worker runs does nothing.
    if (Worker.joinable()) return;
    Stopping = false;
    // Writes the time-zero values before the thread starts, so they are in place as soon as Start
    // returns.
    Animate(Memory, 0);
    Worker = std::thread([this] { Run(); });
}

void TDemoPlant::Stop() {
    {
        std::lock_guard<std::mutex> guard(Lock);
        Stopping = true;
    }
    Wake.notify_all();
    if (Worker.joinable()) Worker.join();
}

void TDemoPlant::Run() {
    const auto started = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> guard(Lock);
    // wait_for returns true only once Stopping is set; each 50 ms time-out without a stop animates
    // once, with Lock held, so Stop waits for at most one step.
    while (!Wake.wait_for(guard, std::chrono::milliseconds(kStepMs), [this] { return Stopping; })) {
        // Time is measured from the thread's start rather than counted in steps, so late wake-ups
        // do not make the values drift.
        const auto elapsed = std::chrono::steady_clock::now() - started;
        Animate(Memory, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }
}

std::string TDemoPlant::PhaseAt(int64_t elapsedMs) {
    // 2 s per phase: 5000 ms gives 5000 / 2000 = 2, the third phase, mixing.
    return kPhases[elapsedMs / 2000 % (sizeof kPhases / sizeof kPhases[0])];
}

void TDemoPlant::Animate(plcsim::TPlcMemory& memory, int64_t elapsedMs) {
    // Rises by 1 every 10 ms and wraps at 1000: 12345 ms gives 1234 % 1000 = 234.
    const int ramp = static_cast<int>(elapsedMs / 10 % 1000);
    // A 4 s period: at 1000 ms the value is 50 x sin(pi/2) = 50.
    const float sine = static_cast<float>(50.0 * std::sin(2 * kPi * elapsedMs / 4000.0));
    const int seconds = static_cast<int>(elapsedMs / 1000);
    memory.SetBytes(kAreaDataBlock, kPlantDb, kRampByte, BigEndian16(static_cast<uint16_t>(ramp)));
    memory.SetBytes(kAreaDataBlock, kPlantDb, kSineByte, BigEndianReal(sine));
    SetLamps(memory, elapsedMs);
    memory.SetBytes(kAreaDataBlock, kPlantDb, kPhaseByte,
                    S7String(PhaseAt(elapsedMs), kPhaseCapacity));
    memory.SetBytes(kAreaFlags, 0, kUptimeFlagByte, BigEndian16(static_cast<uint16_t>(seconds)));
    // Time left in the current period: at 12500 ms, 10000 - 2500 = 7500 ms, encoded as 750 units
    // of 10 ms, 0x0750.
    memory.SetTimer(kTimerNumber, S5Time(kTimerPeriodMs - elapsedMs % kTimerPeriodMs));
    // Modulo 1000 keeps the count within three BCD digits.
    memory.SetCounter(kCounterNumber, Bcd3(seconds % 1000));
}

}  // namespace corvane::cli
