// A request through a modem whose call is down: it dials once at most, and the
// dialogue keeps to the request's bound of (Retries + 1) x the time-out plus
// one dial, whatever the modem's own time-outs. Both serial drivers, against
// the simulated Hayes modem on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "corvane.h"
#include "line/LineHost.h"
#include "modem/HayesModem.h"
#include "serial/PlexaMPI.h"
#include "serial/PlexaPPI.h"

namespace corvane::testing {
namespace {

using plcsim::THayesDialOutcome;
using plcsim::THayesModem;

constexpr int32_t kTimeoutMs = 200;
constexpr int32_t kRetries = 2;
constexpr uint32_t kConnectTimeoutMs = 1500;

template <typename TDriver>
void ExpectOneBoundedDial(int32_t linkKind) {
    plcsim::TLineHost host(std::make_unique<THayesModem>(nullptr));
    if (!host.Start()) GTEST_SKIP() << "no pseudo-terminal: " << host.Error();
    host.WithDevice([](plcsim::TLineDevice& device) {
        static_cast<THayesModem&>(device).SetDialOutcome(THayesDialOutcome::Ringing);
    });
    const std::string port = "modem:" + host.DevicePath();
    {
        TDriver driver;
        driver.Configure(CV_CPU_S7_300, linkKind, 2, 2, 0, 0, 2, kRetries);
        driver.SetSerialParams(port.c_str(), 9600, kTimeoutMs, "5551234", kConnectTimeoutMs,
                               false);
        const auto start = std::chrono::steady_clock::now();
        uint8_t byte = 0;
        EXPECT_NE(driver.ReadArea(CV_AREA_DB, 1, 0, 1, &byte), CV_OK);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        // The bound, and a margin for a loaded machine far below a second dial.
        const int64_t bound = (kRetries + 1) * kTimeoutMs + kConnectTimeoutMs + 3 * kTimeoutMs;
        EXPECT_LE(took, bound + kConnectTimeoutMs / 2);
    }
    std::vector<std::string> commands;
    host.WithDevice([&](plcsim::TLineDevice& device) {
        commands = static_cast<THayesModem&>(device).Commands();
    });
    host.Stop();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.rfind("ATD", 0) == 0; }),
              1);
}

TEST(ModemRequestBoundTest, MpiRequestDialsOnceWithinItsBound) {
    ExpectOneBoundedDial<TPlexaMPI>(CV_LINK_MPI);
}

TEST(ModemRequestBoundTest, PpiRequestDialsOnceWithinItsBound) {
    ExpectOneBoundedDial<TPlexaPPI>(CV_LINK_PPI);
}

}  // namespace
}  // namespace corvane::testing
