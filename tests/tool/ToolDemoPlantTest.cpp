// The demo's plant: what the simulated PLC holds at given moments, decoded
// here by hand from the bytes rather than with the library's conversions.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DemoPlant.h"
#include "s7/PlcMemory.h"
#include "s7/S7Constants.h"

namespace corvane::testing {

namespace {

using cli::TDemoPlant;

struct TPlantMoment {
    int64_t Ms;
    int Ramp;
    float Sine;
    bool Blink;
    bool Valve;
    const char* Phase;
    int Uptime;
    uint16_t TimerWord;    // S5TIME: time base in bits 12-13, three BCD digits
    uint16_t CounterWord;  // BCD
};

const TPlantMoment kMoments[] = {
    // At the start the timer holds its full 10 s: 100 x 100 ms.
    {0, 0, 0.0f, true, true, "filling", 0, 0x1100, 0x0000},
    {1000, 100, 50.0f, false, true, "filling", 1, 0x0900, 0x0001},
    {2750, 275, -46.194f, false, false, "heating", 2, 0x0725, 0x0002},
    {3000, 300, -50.0f, true, true, "heating", 3, 0x0700, 0x0003},
    {7499, 749, -35.411f, false, true, "draining", 7, 0x0250, 0x0007},
    {9995, 999, 0.393f, false, true, "filling", 9, 0x0000, 0x0009},
    // The ramp wraps at 1000, the phases after four, the timer every 10 s.
    {10010, 1, -0.785f, false, true, "heating", 10, 0x0999, 0x0010},
    {12345, 234, 25.789f, true, true, "mixing", 12, 0x0765, 0x0012},
    // The counter wraps at 1000.
    {1000995, 99, 49.998f, true, false, "filling", 1000, 0x0900, 0x0000},
};

class ToolDemoPlant : public ::testing::TestWithParam<TPlantMoment> {
  protected:
    ToolDemoPlant() { Memory.DefineDb(cli::kPlantDb, cli::kPlantDbLength); }

    std::vector<uint8_t> Db(size_t start, size_t count) const {
        std::vector<uint8_t> bytes;
        Memory.GetBytes(plcsim::kAreaDataBlock, cli::kPlantDb, start, count, bytes);
        return bytes;
    }

    plcsim::TPlcMemory Memory;
};

TEST_P(ToolDemoPlant, HoldsTheValuesOfTheMoment) {
    const TPlantMoment& moment = GetParam();
    TDemoPlant::Animate(Memory, moment.Ms);

    const std::vector<uint8_t> ramp = Db(0, 2);  // DB1.DBW0
    EXPECT_EQ(moment.Ramp, static_cast<int16_t>(ramp[0] << 8 | ramp[1]));

    const std::vector<uint8_t> sine = Db(2, 4);  // DB1.DBD2
    const uint32_t bits =
        static_cast<uint32_t>(sine[0]) << 24 | sine[1] << 16 | sine[2] << 8 | sine[3];
    float real = 0;
    std::memcpy(&real, &bits, sizeof real);
    EXPECT_NEAR(moment.Sine, real, 0.05f);

    const uint8_t lamps = Db(6, 1)[0];  // DB1.DBX6.0 and DBX6.1, nothing else
    EXPECT_EQ(moment.Blink, (lamps & 0x01) != 0);
    EXPECT_EQ(moment.Valve, (lamps & 0x02) != 0);
    EXPECT_EQ(0, lamps & 0xFC);

    const std::vector<uint8_t> phase = Db(8, 18);  // DB1.DBB8, STRING[16]
    EXPECT_EQ(16, phase[0]);
    EXPECT_EQ(moment.Phase, std::string(phase.begin() + 2, phase.begin() + 2 + phase[1]));

    std::vector<uint8_t> uptime;  // MW20
    Memory.GetBytes(plcsim::kAreaFlags, 0, 20, 2, uptime);
    EXPECT_EQ(moment.Uptime, uptime[0] << 8 | uptime[1]);

    EXPECT_EQ(moment.TimerWord, Memory.Timer(5)) << std::hex << Memory.Timer(5);
    EXPECT_EQ(moment.CounterWord, Memory.Counter(3)) << std::hex << Memory.Counter(3);
}

INSTANTIATE_TEST_SUITE_P(Moments, ToolDemoPlant, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<TPlantMoment>& info) {
                             return "At" + std::to_string(info.param.Ms) + "ms";
                         });

// The plant's thread moves the memory until it is stopped, and Stop returns.
TEST(ToolDemoPlantThread, MovesTheRampUntilStopped) {
    plcsim::TPlcMemory memory;
    memory.DefineDb(cli::kPlantDb, cli::kPlantDbLength);
    TDemoPlant plant(memory);
    plant.Start();
    const auto ramp = [&memory] {
        std::vector<uint8_t> bytes;
        memory.GetBytes(plcsim::kAreaDataBlock, cli::kPlantDb, 0, 2, bytes);
        return bytes[0] << 8 | bytes[1];
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ramp() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_NE(0, ramp()) << "the ramp never moved";
    plant.Stop();
    const int stopped = ramp();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(stopped, ramp()) << "the plant moved after Stop";
}

}  // namespace

}  // namespace corvane::testing
