// Calls that wait for the PLC (reads of modes 2 and 4, writes of mode 2): each
// judges the transfer that carried its own request, reports success only with
// what the PLC gave, and never keeps the item table from the calls that change it.
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "LinkSimFixture.h"

namespace corvane::testing {
namespace {

using TClock = std::chrono::steady_clock;

long MsSince(TClock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count());
}

class LinkItemWaitsTest : public LinkSimTest {};

// A reader and a writer on the same on-demand item: every write the PLC took is
// reported as done, and every read delivers a value that was in the PLC.
TEST_F(LinkItemWaitsTest, ReaderDoesNotSpoilTheWritersResult) {
    Configure(1000, 2);
    Sim->Memory().SetBytes(kSimDbArea, 1, 40, {0x00, 0x01});
    ASSERT_TRUE(Register(0, Item(1).At(1, 40).InMode(CV_MODE_ON_DEMAND).Refresh(kNoRefresh)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitState(1, CV_STATE_DONE));

    constexpr int kWrites = 60;
    std::atomic<bool> stop{false};
    std::atomic<int> readFailures{0};
    std::atomic<int> foreignValues{0};
    std::thread reader([&] {
        const auto until = TClock::now() + std::chrono::seconds(20);
        while (!stop && TClock::now() < until) {
            int16_t value = 0;
            if (ReadWord(1, &value) != 1) {
                ++readFailures;
            } else if (value != 1 && (value < 0x100 || value >= 0x100 + kWrites)) {
                ++foreignValues;
            }
        }
    });
    int writeFailures = 0;
    for (int k = 0; k < kWrites; ++k) {
        if (WriteWord(1, static_cast<int16_t>(0x100 + k)) != 1) ++writeFailures;
    }
    stop = true;
    reader.join();

    EXPECT_EQ(0, writeFailures) << "of " << kWrites << " writes";
    EXPECT_EQ(0, readFailures.load());
    EXPECT_EQ(0, foreignValues.load());
    const auto last = static_cast<uint8_t>(kWrites - 1);
    EXPECT_EQ((std::vector<uint8_t>{0x01, last}), SimBytes(1, 40, 2));
}

// A write that timed out on an offline link stays queued, but a read does not
// pass its value off as the PLC's; once the PLC is back the write lands.
TEST_F(LinkItemWaitsTest, ReadAfterATimedOutWriteWaitsForThePlc) {
    constexpr int kTimeoutMs = 300;
    Configure(kTimeoutMs, 2);
    Sim->Memory().SetBytes(kSimDbArea, 1, 50, {0x05, 0x05});
    ASSERT_TRUE(Register(0, Item(1).At(1, 50).InMode(CV_MODE_ON_DEMAND).Refresh(kNoRefresh)));
    ASSERT_EQ(1, OpenLink(0));
    int16_t value = 0;
    ASSERT_EQ(1u, ReadWord(1, &value));
    ASSERT_EQ(0x0505, value);

    Sim->Stop();
    EXPECT_EQ(0u, WriteWord(1, 0x7777));
    value = 1;
    const auto start = TClock::now();
    EXPECT_EQ(0u, ReadWord(1, &value)) << "delivered " << value;
    EXPECT_EQ(0, value);
    EXPECT_GE(MsSince(start), kTimeoutMs - 20);

    ASSERT_TRUE(RestartSimOnSamePort()) << Sim->LastError();
    EXPECT_TRUE(Eventually(
        [&] {
            return SimBytes(1, 50, 2) == std::vector<uint8_t>{0x77, 0x77};
        },
        kReconnectWaitMs));
    EXPECT_EQ(1u, ReadWord(1, &value));
    EXPECT_EQ(0x7777, value);
}

// Calls that change the item table or the link do not wait for on-demand
// calls that poll a link that is down: each returns within about TimeoutMs.
TEST_F(LinkItemWaitsTest, ExclusiveCallsDoNotWaitForPollingReaders) {
    constexpr int kTimeoutMs = 300;
    Sim->Faults().SetRefuseConnections(true);
    Configure(kTimeoutMs, 2);
    ASSERT_TRUE(Register(0, Item(1).At(1, 0).InMode(CV_MODE_ON_DEMAND_READ)));
    ASSERT_EQ(1, OpenLink(0));

    std::atomic<bool> stop{false};
    std::vector<std::thread> pollers;
    for (int t = 0; t < 2; ++t) {
        pollers.emplace_back([&] {
            const auto until = TClock::now() + std::chrono::seconds(30);
            while (!stop && TClock::now() < until) {
                int16_t value = 0;
                ReadWord(1, &value);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // both are waiting

    struct TCase {
        const char* Name;
        std::function<int32_t()> Call;
    };
    const std::vector<TCase> cases = {
        {"AddItem", [] { return Register(0, Item(2).At(1, 10)) ? 1 : 0; }},
        {"OpenLink", [] { return OpenLink(0); }},
        {"ClearItems", [] { return ClearItems(0); }},
    };
    std::vector<std::future<int32_t>> late;
    for (const TCase& c : cases) {
        auto call = std::async(std::launch::async, c.Call);
        if (call.wait_for(std::chrono::milliseconds(kTimeoutMs + 1000)) !=
            std::future_status::ready) {
            ADD_FAILURE() << c.Name << " still waits after TimeoutMs + 1 s";
            late.push_back(std::move(call));  // ends once the pollers stop
            continue;
        }
        EXPECT_EQ(1, call.get()) << c.Name;
    }
    stop = true;
    for (auto& poller : pollers) poller.join();
    for (auto& call : late) call.get();
    EXPECT_EQ(0, ItemsCount());
}

}  // namespace
}  // namespace corvane::testing
