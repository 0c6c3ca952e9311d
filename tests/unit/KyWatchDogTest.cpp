#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "net/KyWatchDog.h"
#include "support/TestHelpers.h"
#include "util/Generic.h"

namespace corvane::testing {
namespace {

std::atomic<uint32_t> FakeTick{0};
uint32_t ReadFakeTick() {
    return FakeTick.load();
}

// A watchdog on a fake clock. Its own thread keeps checking in the background;
// the tests also check directly, so a result never depends on thread timing.
class KyWatchDogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeTick.store(0);
        SetTickSource(ReadFakeTick);
        WatchDog = std::make_unique<TKyWatchDog>([this] { Expiries.fetch_add(1); });
    }
    void TearDown() override {
        WatchDog.reset();
        SetTickSource(nullptr);
    }

    // Sets the clock and runs one check; true when the handler has run by then.
    bool CheckAt(uint32_t tick) {
        FakeTick.store(tick);
        WatchDog->CheckDeadline();
        return Expiries.load() > 0;
    }

    std::atomic<int> Expiries{0};
    std::unique_ptr<TKyWatchDog> WatchDog;
};

TEST_F(KyWatchDogTest, DisarmBeforeDeadlineNeverFires) {
    WatchDog->Arm(4000);
    EXPECT_FALSE(CheckAt(3999));
    WatchDog->Disarm();
    EXPECT_FALSE(CheckAt(4000));
    EXPECT_FALSE(CheckAt(100000));
    EXPECT_FALSE(WatchDog->IsArmed());
}

TEST_F(KyWatchDogTest, ExpiresOnceAndDisarms) {
    FakeTick.store(1000);
    WatchDog->Arm(4000);
    EXPECT_FALSE(CheckAt(4999));
    CheckAt(5000);
    ASSERT_TRUE(Eventually([this] { return Expiries.load() == 1; }));
    EXPECT_FALSE(WatchDog->IsArmed());
    CheckAt(9000);
    CheckAt(100000);
    EXPECT_EQ(Expiries.load(), 1);
}

TEST_F(KyWatchDogTest, ArmingWhileArmedKeepsEarlierDeadline) {
    WatchDog->Arm(4000);
    FakeTick.store(3000);
    WatchDog->Arm(10000);
    EXPECT_FALSE(CheckAt(3999));
    CheckAt(4000);
    ASSERT_TRUE(Eventually([this] { return Expiries.load() == 1; }));
    // Disarmed now, so the next Arm starts a new deadline.
    WatchDog->Arm(500);
    EXPECT_EQ(Expiries.load(), 1);
    CheckAt(4500);
    EXPECT_TRUE(Eventually([this] { return Expiries.load() == 2; }));
}

TEST_F(KyWatchDogTest, TickWrapGivesTrueElapsedTime) {
    struct Step {
        uint32_t tick;
        bool fired;
    };
    // Armed at 0xFFFFF000 for 8000 ms: the deadline lies at 3904 after the wrap.
    const Step steps[] = {
        {0xFFFFF800u, false}, {0xFFFFFFFFu, false}, {0x00000010u, false},
        {3903, false},        {3904, true},
    };
    FakeTick.store(0xFFFFF000u);
    WatchDog->Arm(8000);
    for (const Step& step : steps) {
        CheckAt(step.tick);
        if (step.fired)
            EXPECT_TRUE(Eventually([this] { return Expiries.load() == 1; })) << step.tick;
        else
            EXPECT_EQ(Expiries.load(), 0) << step.tick;
    }
    EXPECT_FALSE(WatchDog->IsArmed());
}

// A watchdog that polled would pass about once a millisecond; this one wakes
// for Arm and for the deadline, and not at all while disarmed.
constexpr uint64_t kFewPasses = 10;
constexpr uint32_t kHourMs = 3600 * 1000;

TEST(KyWatchDogRealClockTest, SleepsUntilTheDeadlineAndFiresOnce) {
    std::atomic<int> expiries{0};
    TKyWatchDog watchDog([&] { expiries.fetch_add(1); });
    watchDog.Arm(300);
    ASSERT_TRUE(Eventually([&] { return expiries.load() == 1; }));
    EXPECT_FALSE(watchDog.IsArmed());
    EXPECT_LE(watchDog.PassCount(), kFewPasses);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1, expiries.load());
}

TEST(KyWatchDogRealClockTest, DisarmedWatchDogSleeps) {
    TKyWatchDog watchDog([] {});
    // Armed and disarmed around many calls, as the driver does around its socket calls.
    for (int call = 0; call < 1000; ++call) {
        watchDog.Arm(kHourMs);
        watchDog.Disarm();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LE(watchDog.PassCount(), kFewPasses);
}

// The thread sleeps towards the first deadline; a nearer one must wake it.
TEST(KyWatchDogRealClockTest, NearerDeadlineWakesTheSleepingThread) {
    std::atomic<int> expiries{0};
    TKyWatchDog watchDog([&] { expiries.fetch_add(1); });
    watchDog.Arm(kHourMs);
    ASSERT_TRUE(Eventually([&] { return watchDog.PassCount() >= 1; }));
    watchDog.Disarm();
    watchDog.Arm(50);
    EXPECT_TRUE(Eventually([&] { return expiries.load() == 1; }));
}

TEST(KyWatchDogRealClockTest, FiresOnItsOwnThread) {
    std::atomic<int> expiries{0};
    TKyWatchDog watchDog([&] { expiries.fetch_add(1); });
    watchDog.Arm(0);
    EXPECT_TRUE(Eventually([&] { return expiries.load() == 1; }));
    EXPECT_FALSE(watchDog.IsArmed());
}

}  // namespace
}  // namespace corvane::testing
