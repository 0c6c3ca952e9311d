// The link's connection attempt as direct requests share it: a request that
// meets one waits for it and takes its outcome, and the next attempt does not
// begin before such a request has had its turn.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "link/ConnectAttempt.h"
#include "support/TestHelpers.h"

namespace corvane::testing {
namespace {

using TOutcome = TConnectAttempt::TOutcome;

constexpr auto kWaitLimit = std::chrono::milliseconds(kEventuallyMs);
// A budget no test waits out: a waiter freed by it and not by the attempt's
// end shows as a future not ready within kWaitLimit.
constexpr uint32_t kLongBudgetMs = 60000;

bool Ready(const std::future<void>& future, std::chrono::milliseconds within = kWaitLimit) {
    return future.wait_for(within) == std::future_status::ready;
}

TEST(ConnectAttemptTest, NoAttemptUnderWayMeansNoWaitAndNoShare) {
    TConnectAttempt attempt;
    EXPECT_EQ(TOutcome::None, attempt.Await().Outcome());
    attempt.Begin(kLongBudgetMs);
    attempt.Conclude([] { return false; });
    EXPECT_EQ(TOutcome::None, attempt.Await().Outcome());  // it has ended
    EXPECT_EQ(0, attempt.SharesHeld());
}

TEST(ConnectAttemptTest, WaiterWakesAtTheEndAndTakesTheOutcome) {
    struct TCase {
        bool Connected;
        TOutcome Outcome;
    };
    const TCase cases[] = {{true, TOutcome::Connected}, {false, TOutcome::Failed}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Connected);
        TConnectAttempt attempt;
        attempt.Begin(kLongBudgetMs);
        TOutcome seen = TOutcome::None;
        std::future<void> waiter = std::async(std::launch::async, [&] {
            const TConnectAttempt::TShare share = attempt.Await();
            seen = share.Outcome();
        });
        ASSERT_TRUE(Eventually([&] { return attempt.SharesHeld() == 1; }));
        EXPECT_EQ(c.Connected, attempt.Conclude([&] { return c.Connected; }));
        ASSERT_TRUE(Ready(waiter));
        EXPECT_EQ(c.Outcome, seen);
        EXPECT_EQ(0, attempt.SharesHeld());
    }
}

// An attempt that overruns its budget lets the waiter go; the share still
// tells that attempt's outcome once it has ended.
TEST(ConnectAttemptTest, WaitEndsWithTheBudgetAndTheShareLearnsTheOutcomeLater) {
    TConnectAttempt attempt;
    attempt.Begin(20);
    std::promise<TOutcome> firstLook;
    std::promise<void> outcomeKnown;
    TOutcome later = TOutcome::None;
    std::future<void> waiter = std::async(std::launch::async, [&] {
        const TConnectAttempt::TShare share = attempt.Await();
        firstLook.set_value(share.Outcome());
        outcomeKnown.get_future().wait();
        later = share.Outcome();
    });
    std::future<TOutcome> first = firstLook.get_future();
    const bool waitEnded = first.wait_for(kWaitLimit) == std::future_status::ready;
    attempt.Conclude([] { return false; });  // frees the waiter in any case
    outcomeKnown.set_value();
    ASSERT_TRUE(Ready(waiter));
    ASSERT_TRUE(waitEnded) << "the wait outlasted the attempt's budget";
    EXPECT_EQ(TOutcome::Unknown, first.get());
    EXPECT_EQ(TOutcome::Failed, later);
}

// The next attempt would otherwise take the driver while the request that
// waited for the last one is still on its way to it.
TEST(ConnectAttemptTest, NextAttemptBeginsOnlyOnceTheSharesOfTheLastAreLetGo) {
    TConnectAttempt attempt;
    attempt.Begin(kLongBudgetMs);
    std::promise<void> letGo;
    std::future<void> waiter = std::async(std::launch::async, [&] {
        const TConnectAttempt::TShare share = attempt.Await();
        letGo.get_future().wait();
    });
    ASSERT_TRUE(Eventually([&] { return attempt.SharesHeld() == 1; }));
    attempt.Conclude([] { return false; });

    std::future<void> next = std::async(std::launch::async, [&] { attempt.Begin(kLongBudgetMs); });
    EXPECT_FALSE(Ready(next, std::chrono::milliseconds(100)));  // held back by the share
    letGo.set_value();
    ASSERT_TRUE(Ready(waiter));
    EXPECT_TRUE(Ready(next));
    attempt.Conclude([] { return true; });
}

}  // namespace
}  // namespace corvane::testing
