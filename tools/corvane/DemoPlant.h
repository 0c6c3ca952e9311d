#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "s7/PlcMemory.h"

namespace corvane::cli {

// Where the plant keeps its values in the simulated PLC; the demo's items
// point there.
constexpr int kPlantDb = 1;  // DB1
constexpr int kPlantDbLength = 32;
constexpr int kRampByte = 0;  // DB1.DBW0, INT: 0..999, up 100 a second
constexpr int kSineByte = 2;  // DB1.DBD2, REAL: 50 x sin, a 4 s period
constexpr int kLampByte = 6;  // DB1.DBX6.0 blinks (0.75 s), DBX6.1 a valve (1.5 s)
constexpr int kBlinkBit = 0;
constexpr int kValveBit = 1;
constexpr int kPhaseByte = 8;  // DB1.DBB8, STRING[16]: the batch phase, 2 s each
constexpr int kPhaseCapacity = 16;
constexpr int kUptimeFlagByte = 20;  // MW20: whole seconds since the start
constexpr int kTimerNumber = 5;      // T5: S5TIME counting down from 10 s
constexpr int kCounterNumber = 3;    // C3: BCD, one up a second, 0..999

// A small process for the demo: it moves values in the simulator's memory
// as a PLC programme would, on a thread of its own.
class TDemoPlant {
  public:
    explicit TDemoPlant(plcsim::TPlcMemory& memory);
    ~TDemoPlant();  // stops
    TDemoPlant(const TDemoPlant&) = delete;
    TDemoPlant& operator=(const TDemoPlant&) = delete;

    void Start();
    void Stop();

    // Sets the memory as the plant stands `elapsedMs` after its start.
    static void Animate(plcsim::TPlcMemory& memory, int64_t elapsedMs);
    // The batch phase shown `elapsedMs` after the start.
    static std::string PhaseAt(int64_t elapsedMs);

  private:
    void Run();

    plcsim::TPlcMemory& Memory;
    std::mutex Lock;
    std::condition_variable Wake;
    bool Stopping = false;
    std::thread Worker;
};

}  // namespace corvane::cli
