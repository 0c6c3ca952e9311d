// Connection settings as the application gives them: values out of range are
// replaced by usable ones at the setting call, and OpenLink on an open link
// makes every later connection use the settings of that moment.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "LinkSimFixture.h"

namespace corvane::testing {
namespace {

using TClock = std::chrono::steady_clock;
using plcsim::TReplyFault;

constexpr int kDefaultTimeoutMs = 1000;

long MsSince(TClock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count());
}

class LinkSettingsTest : public LinkSimTest {
  protected:
    std::string Host(const plcsim::TIsoTcpServer& sim) const {
        return "127.0.0.1:" + std::to_string(sim.Port());
    }
};

// OpenLink on a link whose exchange thread is busy reading: the new host is used
// from then on, also by the reconnection that the interrupted read makes itself.
TEST_F(LinkSettingsTest, ReopeningDuringTransfersTakesTheNewHost) {
    plcsim::TSimConfig config = Sim->Configuration();
    config.Port = 0;
    plcsim::TIsoTcpServer other(config);
    ASSERT_TRUE(other.Start()) << other.LastError();
    Sim->Memory().SetBytes(kSimDbArea, 1, 0, {0x11, 0x11});
    other.Memory().SetBytes(kSimDbArea, 1, 0, {0x22, 0x22});
    Configure(500, 2);
    ASSERT_TRUE(Register(0, Item(1).At(1, 0)));  // read at every scan
    ASSERT_EQ(1, OpenLink(0));
    int16_t value = 0;
    ASSERT_TRUE(Eventually([&] { return ReadWord(1, &value) == 1 && value == 0x1111; }));

    Sim->Faults().SetReplyFault(TReplyFault::Stall(30)
                                    .Times(TReplyFault::kUntilCleared)
                                    .OnlyFunction(plcsim::kFuncReadVar));
    Sim->Requests().Clear();
    ASSERT_TRUE(Sim->Requests().WaitForCount(2, 2000));  // reads keep the driver busy
    ASSERT_EQ(1, SetConnParamTCP(0, Host(other).c_str(), 500, 0));
    ASSERT_EQ(1, OpenLink(0));

    EXPECT_TRUE(Eventually([&] { return ReadWord(1, &value) == 1 && value == 0x2222; }, 8000))
        << "still reads " << value;
    EXPECT_TRUE(Eventually([&] { return Sim->ClientCount() == 0; }));
    Sim->Faults().Clear();
    other.Stop();
}

// Settings out of range, each with what the link does with it instead.
TEST_F(LinkSettingsTest, OutOfRangeSettingsAreReplaced) {
    struct TCase {
        const char* Name;
        std::function<void(const std::string& host)> Set;
        std::function<void()> Check;
    };

    // An on-demand read on a link that cannot connect waits the default time-out.
    const auto waitsDefaultTimeout = [this] {
        Sim->Faults().SetRefuseConnections(true);
        ASSERT_TRUE(Register(0, Item(1).At(1, 0).InMode(CV_MODE_ON_DEMAND_READ)));
        ASSERT_EQ(1, OpenLink(0));
        const auto start = TClock::now();
        auto read = std::async(std::launch::async, [] {
            int16_t value = 0;
            return ReadWord(1, &value);
        });
        const bool returned = read.wait_for(std::chrono::milliseconds(kDefaultTimeoutMs + 3000)) ==
                              std::future_status::ready;
        EXPECT_TRUE(returned) << "the read still waits";
        if (returned) {
            EXPECT_EQ(0u, read.get());
            EXPECT_GE(MsSince(start), kDefaultTimeoutMs - 50);
        }
        // Let a read that waits far too long end: the link connects and reads.
        Sim->Faults().SetRefuseConnections(false);
        if (!returned) read.wait_for(std::chrono::seconds(10));
    };
    // A direct request on a connected link gets its exchange.
    const auto directRequestWorks = [this] {
        ASSERT_TRUE(Register(0, Item(1).At(1, 0)));
        ASSERT_EQ(1, OpenLink(0));
        EXPECT_TRUE(Eventually([] { return IsConnected(0) == 1; }));
        uint8_t bytes[2] = {};
        EXPECT_EQ(0, ReadBytes(0, CV_AREA_DB, 1, 0, 2, bytes));
    };
    // A cyclic item keeps being refreshed.
    const auto refreshGoesOn = [this] {
        ASSERT_TRUE(Register(0, Item(1).At(1, 0)));
        ASSERT_EQ(1, OpenLink(0));
        ASSERT_TRUE(WaitUpdated(1));
        Sim->Memory().SetBytes(kSimDbArea, 1, 0, {0x12, 0x34});
        int16_t value = 0;
        EXPECT_TRUE(Eventually([&] { return ReadWord(1, &value) == 1 && value == 0x1234; }))
            << "reads " << value;
    };

    const std::vector<TCase> cases = {
        {"TCP time-out -1",
         [](const std::string& host) { SetConnParamTCP(0, host.c_str(), -1, 0); },
         waitsDefaultTimeout},
        {"TCP time-out 0", [](const std::string& host) { SetConnParamTCP(0, host.c_str(), 0, 0); },
         waitsDefaultTimeout},
        {"COM time-out -1",
         [](const std::string&) { SetConnParamCOM(0, "COM1", 115200, -1, "", 60000, 0); },
         waitsDefaultTimeout},
        {"retries -1",
         [](const std::string&) {
             SetLinkParam(0, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, -1, 10, "");
         },
         directRequestWorks},
        {"scan interval -1",
         [](const std::string&) {
             SetLinkParam(0, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, 2, -1, "");
         },
         refreshGoesOn},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(0, LinkCount(0));
        ASSERT_EQ(1, LinkCount(1));
        Sim->Faults().Clear();
        Configure(500, 2);
        c.Set(Host(*Sim));
        c.Check();
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace corvane::testing
